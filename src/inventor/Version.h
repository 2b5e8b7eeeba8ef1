// Texts of the CAD system's version records and of internal names, from their stored bytes.
#pragma once

#include <cstdint>
#include <string>

namespace vellum {

// The 8-byte version record: minor and service pack, major release, flag and two u16 words.
struct VersionRecord {
  std::uint8_t minorAndServicePack = 0;  // 10 * minor + service pack
  std::uint8_t major = 0;
  std::uint8_t flag = 0;            // 0x80: the build is in buildOrLetter; else in build40
  std::uint16_t buildOrLetter = 0;  // bytes 4-5: the build, or under 0x40 from 12 on the letter
  std::uint16_t build40 = 0;        // bytes 6-7: the build when flag lacks 0x80

  static VersionRecord FromBytes(const unsigned char* bytes);  // 8 bytes
};

// "2016 SP1 (Build 200210100, 210)": the year (or release for releases before 12), ".minor",
// " SP<n>", then the build identifier and the build number with its update letter, if any
// ("2026.2 (Build 302298010, 298A)").
std::string VersionText(const VersionRecord& version);

// The words form of 16 stored bytes: four little-endian u32 printed as
// {w0:08X}-{w1>>16:04X}-{w1&FFFF:04X}-{w2>>16:04X}-{w2&FFFF:04X}{w3:08X}.
std::string InternalNameText(const unsigned char* bytes);

}  // namespace vellum
