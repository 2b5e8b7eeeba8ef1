// Version texts and internal-name texts.
#include "inventor/Version.h"

#include <cstdio>

namespace vellum {

namespace {

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

VersionRecord VersionRecord::FromBytes(const unsigned char* p) {
  VersionRecord v;
  v.minorAndServicePack = p[0];
  v.major = p[2];
  v.flag = p[3];
  v.a = static_cast<std::uint16_t>(p[4] | p[5] << 8);
  v.b = static_cast<std::uint16_t>(p[6] | p[7] << 8);
  return v;
}

std::string VersionText(const VersionRecord& v) {
  const unsigned minor = v.minorAndServicePack / 10;
  const unsigned servicePack = v.minorAndServicePack % 10;
  const unsigned major = v.major;
  const unsigned build = ((v.flag & 0x80) != 0 ? v.a : v.b) / 100u;
  const unsigned year = major >= 12 ? major + 1996 : major;
  std::string text = std::to_string(year);
  if (minor > 0) text += "." + std::to_string(minor);
  if (servicePack > 0) text += " SP" + std::to_string(servicePack);
  const std::uint64_t ident = major * 10000000ull + minor * 1000000ull + build * 1000ull +
                              servicePack * 100ull;
  return text + " (Build " + std::to_string(ident) + ", " + std::to_string(build) + ")";
}

std::string InternalNameText(const unsigned char* bytes) {
  const std::uint32_t w0 = U32(bytes);
  const std::uint32_t w1 = U32(bytes + 4);
  const std::uint32_t w2 = U32(bytes + 8);
  const std::uint32_t w3 = U32(bytes + 12);
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", w0, w1 >> 16, w1 & 0xFFFFu,
                w2 >> 16, w2 & 0xFFFFu, w3);
  return text;
}

}  // namespace vellum
