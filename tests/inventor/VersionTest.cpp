// Version texts and internal-name texts from their stored bytes.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "inventor/Version.h"

namespace vellum {
namespace {

// Packs version fields into stored bytes, reads them back through VersionRecord and compares the
// text made from them; a last test does the same for the 16 bytes of an internal name. The first
// table gives varied releases with their full texts, and the second varies only release, flag and
// first word around the limits where the first word becomes a letter. Both tables go through
// test::Ver8, so its argument order is the order of the fields here.
struct VersionCase {
  std::uint8_t minorAndSp, major, flag;
  std::uint16_t buildOrLetter, build40;
  const char* text;
};

TEST(VersionTextTest, FollowsTheReleaseRules) {
  // Taking {20, 30, 0x40, 1, 0x7469}: 20 means minor 2 and service pack 0, release 30 is year 1996
  // + 30 = 2026, and 0x7469 is 29801, of which the hundreds give build 298. Word 1 is the letter
  // A. The long number joins 30, 2 and 298 with 010, which is service pack × 100 + letter × 10; so
  // {31, 23, ...} with service pack 1 ends in 100.
  const VersionCase cases[] = {
      {0, 20, 0x80, 13800, 0, "2016 (Build 200138000, 138)"},
      {1, 20, 0x80, 21010, 0, "2016 SP1 (Build 200210100, 210)"},
      // Flag 0x40: the build is in the second word.
      {0, 20, 0x40, 0, 21010, "2016 (Build 200210000, 210)"},
      // ... and a non-zero first word is the update letter, from release 12 on.
      {20, 30, 0x40, 1, 0x7469, "2026.2 (Build 302298010, 298A)"},
      {30, 29, 0x40, 3, 0x8b11, "2025.3 (Build 293356030, 356C)"},
      {20, 27, 0x40, 3, 0x69dd, "2023.2 (Build 272271030, 271C)"},
      {20, 27, 0x40, 1, 0x69dd, "2023.2 (Build 272271010, 271A)"},
      {0, 12, 0x40, 2, 1000, "2008 (Build 120010020, 10B)"},
      {0, 29, 0x40, 26, 35601, "2025 (Build 290356260, 356Z)"},
      // Past Z the word is no letter: 2008 to 2018.3 store 9000 there.
      {0, 29, 0x40, 27, 35601, "2025 (Build 290356000, 356)"},
      {0, 29, 0x40, 65535, 35601, "2025 (Build 290356000, 356)"},
      {30, 22, 0x40, 9000, 0x7404, "2018.3 (Build 223297000, 297)"},
      // Under flag 0x80 the first word is the build; releases 6, 8 and 9 store one that counts
      // for nothing.
      {0, 29, 0x80, 35601, 3, "2025 (Build 290356000, 356)"},
      {0, 6, 0x40, 9000, 15000, "6 (Build 60150000, 150)"},
      {0, 8, 0x40, 7, 15000, "8 (Build 80150000, 150)"},
      {0, 9, 0x40, 5, 15000, "9 (Build 90150000, 150)"},
      {0, 11, 0x40, 5, 15000, "11 (Build 110150000, 150)"},
      {2, 24, 0x40, 0, 16000, "2020 SP2 (Build 240160200, 160)"},
      {20, 21, 0x80, 30500, 0, "2017.2 (Build 212305000, 305)"},
      {31, 23, 0x80, 45001, 0, "2019.3 SP1 (Build 233450100, 450)"},
      {0, 28, 0x80, 22099, 0, "2024 (Build 280220000, 220)"},
      // Releases before 12 keep their number.
      {0, 11, 0x80, 29000, 0, "11 (Build 110290000, 290)"},
      {0, 6, 0x80, 15000, 0, "6 (Build 60150000, 150)"},
      {1, 6, 0x40, 0, 21005, "6 SP1 (Build 60210100, 210)"},
      // Year 12 is the first counted as a year.
      {0, 12, 0x80, 1000, 0, "2008 (Build 120010000, 10)"},
  };
  for (const VersionCase& c : cases) {
    const std::string bytes =
        test::Ver8(c.minorAndSp, c.major, c.flag, c.buildOrLetter, c.build40);
    // The record is read from raw bytes, so the test covers the byte layout as well as the text.
    const VersionRecord record =
        VersionRecord::FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(VersionText(record), c.text);
  }
}

TEST(VersionTextTest, TheFirstWordIsALetterOnlyFrom1To26UnderFlag40FromRelease12) {
  // The second word holds build 297; under flag 0x80 the first word is the build itself.
  const struct {
    std::uint8_t major, flag;
    std::uint16_t first;
    const char* text;
  } cases[] = {
      {11, 0x40, 0, "11 (Build 110297000, 297)"},
      {11, 0x40, 1, "11 (Build 110297000, 297)"},
      {11, 0x40, 26, "11 (Build 110297000, 297)"},
      {11, 0x40, 27, "11 (Build 110297000, 297)"},
      {11, 0x40, 9000, "11 (Build 110297000, 297)"},
      {11, 0x80, 26, "11 (Build 110000000, 0)"},
      {11, 0x80, 9000, "11 (Build 110090000, 90)"},
      {12, 0x40, 0, "2008 (Build 120297000, 297)"},
      {12, 0x40, 1, "2008 (Build 120297010, 297A)"},
      {12, 0x40, 26, "2008 (Build 120297260, 297Z)"},
      {12, 0x40, 27, "2008 (Build 120297000, 297)"},
      {12, 0x40, 9000, "2008 (Build 120297000, 297)"},
      {12, 0x80, 26, "2008 (Build 120000000, 0)"},
      {12, 0x80, 9000, "2008 (Build 120090000, 90)"},
      {22, 0x40, 0, "2018 (Build 220297000, 297)"},
      {22, 0x40, 1, "2018 (Build 220297010, 297A)"},
      {22, 0x40, 26, "2018 (Build 220297260, 297Z)"},
      {22, 0x40, 27, "2018 (Build 220297000, 297)"},
      {22, 0x40, 9000, "2018 (Build 220297000, 297)"},
      {22, 0x80, 26, "2018 (Build 220000000, 0)"},
      {22, 0x80, 9000, "2018 (Build 220090000, 90)"},
      {30, 0x40, 0, "2026 (Build 300297000, 297)"},
      {30, 0x40, 1, "2026 (Build 300297010, 297A)"},
      {30, 0x40, 26, "2026 (Build 300297260, 297Z)"},
      {30, 0x40, 27, "2026 (Build 300297000, 297)"},
      {30, 0x40, 9000, "2026 (Build 300297000, 297)"},
      {30, 0x80, 26, "2026 (Build 300000000, 0)"},
      {30, 0x80, 9000, "2026 (Build 300090000, 90)"},
  };
  for (const auto& c : cases) {
    // Minor version and service pack stay 0, so the texts differ only through the three varied
    // fields. 29700 / 100 is the 297 expected under flag 0x40.
    const std::string bytes = test::Ver8(0, c.major, c.flag, c.first, 29700);
    EXPECT_EQ(VersionText(VersionRecord::FromBytes(
                  reinterpret_cast<const unsigned char*>(bytes.data()))),
              c.text)
        << "major " << int{c.major} << " flag " << int{c.flag} << " word " << c.first;
  }
}

TEST(InternalNameTextTest, IsTheWordsFormNotTheGuidText) {
  // The bytes are taken as four little-endian 32-bit words: 929990CB, 4C5B202B, 1A2C01B0 and
  // 0545830A, whose digits are written in order with dashes between. The usual GUID text would
  // have 202B before 4C5B and keep the last eight bytes in stored order.
  const unsigned char bytes[16] = {0xcb, 0x90, 0x99, 0x92, 0x2b, 0x20, 0x5b, 0x4c,
                                   0xb0, 0x01, 0x2c, 0x1a, 0x0a, 0x83, 0x45, 0x05};
  EXPECT_EQ(InternalNameText(bytes), "{929990CB-4C5B-202B-1A2C-01B00545830A}");
  // Zero words must keep all their digits.
  const unsigned char zeros[16] = {};
  EXPECT_EQ(InternalNameText(zeros), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace vellum
