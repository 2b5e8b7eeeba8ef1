// Version texts and internal-name texts.
#include "inventor/Version.h"

#include <charconv>

#include "core/LittleEndian.h"

namespace vellum {

namespace {

std::uint32_t U32(const unsigned char* p) { return LoadU32(p); }

}  // namespace

VersionRecord VersionRecord::FromBytes(const unsigned char* p) {
  VersionRecord v;
  v.minorAndServicePack = p[0];
  v.major = p[2];
  v.flag = p[3];
  v.buildOrLetter = LoadU16(p + 4);
  v.build40 = LoadU16(p + 6);
  return v;
}

std::string VersionText(const VersionRecord& v) {
  const unsigned minor = v.minorAndServicePack / 10;
  const unsigned servicePack = v.minorAndServicePack % 10;
  const unsigned major = v.major;
  const unsigned build = ((v.flag & 0x80) != 0 ? v.buildOrLetter : v.build40) / 100u;
  const unsigned year = major >= 12 ? major + 1996 : major;
  // Under flag 0x40 the first word is an update letter only from release 12 on and only for 1..26:
  // releases 6 to 9 store other words there, and 2008 to 2018.3 store 9000, none of them a letter.
  const unsigned letter =
      v.flag == 0x40 && major >= 12 && v.buildOrLetter >= 1 && v.buildOrLetter <= 26
          ? v.buildOrLetter
          : 0;
  const std::uint64_t ident = major * 10000000ull + minor * 1000000ull + build * 1000ull +
                              servicePack * 100ull + letter * 10ull;
  // std::to_chars rather than streams or printf: this runs twice for every file a scan lists.
  std::string text;
  text.reserve(48);
  auto number = [&text](std::uint64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  number(year);
  if (minor > 0) {
    text += '.';
    number(minor);
  }
  if (servicePack > 0) {
    text += " SP";
    number(servicePack);
  }
  text += " (Build ";
  number(ident);
  text += ", ";
  number(build);
  if (letter > 0) text += static_cast<char>('A' + letter - 1);
  text += ')';
  return text;
}

std::string InternalNameText(const unsigned char* bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text = "{00000000-0000-0000-0000-000000000000}";
  auto put = [&](std::size_t at, std::uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
      text[at + static_cast<std::size_t>(i)] = Hex[value & 0xF];
  };
  const std::uint32_t w1 = U32(bytes + 4);
  const std::uint32_t w2 = U32(bytes + 8);
  put(1, U32(bytes), 8);
  put(10, w1 >> 16, 4);
  put(15, w1 & 0xFFFFu, 4);
  put(20, w2 >> 16, 4);
  put(25, w2 & 0xFFFFu, 4);
  put(29, U32(bytes + 12), 8);
  return text;
}

}  // namespace vellum
