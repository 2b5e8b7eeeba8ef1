// Case folding of program-defined ASCII names and of compound-file UTF-16 names.
#include "core/CaseFold.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(CaseFold, AsciiFoldingLeavesEveryOtherByteAlone) {
  EXPECT_EQ(AsciiLowered("Part.IPT Ü @[`{"), "part.ipt Ü @[`{");
  EXPECT_EQ(AsciiUppered("part.ipt ü @[`{"), "PART.IPT ü @[`{");
  EXPECT_TRUE(AsciiEqualFolded("Gear.IAM", "gear.iam"));
  EXPECT_FALSE(AsciiEqualFolded("Gear.iam", "Gear.ia"));
  // Bytes of UTF-8 letters are not ASCII letters: "Ä" and "ä" stay apart.
  EXPECT_FALSE(AsciiEqualFolded("Ä", "ä"));
  EXPECT_TRUE(AsciiEndsWithFolded("report.XLS", ".xls"));
  EXPECT_FALSE(AsciiEndsWithFolded("xls", ".xls"));
  EXPECT_TRUE(AsciiEndsWithFolded("x", ""));
}

TEST(CaseFold, UnitsUpperCaseAsCompoundFilesCompareNames) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'a', u'A'},           {u'z', u'Z'},           {u'A', u'A'},           {u'{', u'{'},
      {u'\u00E4', u'\u00C4'}, {u'\u00F7', u'\u00F7'}, {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'},
      {u'\u0100', u'\u0100'}, {u'\u013A', u'\u0139'}, {u'\u017E', u'\u017D'}, {u'\u0131', u'\u0131'},
      {u'\u03B1', u'\u0391'}, {u'\u03C2', u'\u03A3'}, {u'\u0434', u'\u0414'}, {u'\u0451', u'\u0401'},
      {u'\u96F6', u'\u96F6'},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(int(UpperUnit(in)), int(out)) << int(in);
}

TEST(CaseFold, SiblingOrderIsLengthThenUpperCasedUnits) {
  EXPECT_EQ(CompareUpperUnits(u"RSeDb", u"rsedb"), 0);
  EXPECT_EQ(CompareUpperUnits(u"Деталь", u"ДЕТАЛЬ"), 0);
  EXPECT_LT(CompareUpperUnits(u"Zz", u"aaa"), 0);  // shorter first, whatever the letters
  EXPECT_LT(CompareUpperUnits(u"abc", u"ABD"), 0);
  EXPECT_GT(CompareUpperUnits(u"_", u"a"), 0);  // '_' sorts after 'A' once upper-cased
}

}  // namespace
}  // namespace vellum
