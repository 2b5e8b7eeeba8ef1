// Version texts and internal-name texts from their stored bytes.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "inventor/Version.h"

namespace vellum {
namespace {

struct VersionCase {
  std::uint8_t minorAndSp, major, flag;
  std::uint16_t a, b;
  const char* text;
};

TEST(VersionTextTest, FollowsTheReleaseRules) {
  const VersionCase cases[] = {
      {0, 20, 0x80, 13800, 0, "2016 (Build 200138000, 138)"},
      {1, 20, 0x80, 21010, 0, "2016 SP1 (Build 200210100, 210)"},
      // Flag 0x40: the build is in the second word.
      {0, 20, 0x40, 999, 21010, "2016 (Build 200210000, 210)"},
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
    const std::string bytes = fixtures::Ver8(c.minorAndSp, c.major, c.flag, c.a, c.b);
    const VersionRecord record =
        VersionRecord::FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(VersionText(record), c.text);
  }
}

TEST(InternalNameTextTest, IsTheWordsFormNotTheGuidText) {
  const unsigned char bytes[16] = {0xcb, 0x90, 0x99, 0x92, 0x2b, 0x20, 0x5b, 0x4c,
                                   0xb0, 0x01, 0x2c, 0x1a, 0x0a, 0x83, 0x45, 0x05};
  EXPECT_EQ(InternalNameText(bytes), "{929990CB-4C5B-202B-1A2C-01B00545830A}");
  const unsigned char zeros[16] = {};
  EXPECT_EQ(InternalNameText(zeros), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace vellum
