// Conversions between UTF-8, UTF-16 and the locale's charset.
#include <gtest/gtest.h>

#include <clocale>

#include "core/Text.h"

namespace vellum {
namespace {

TEST(Text, InvalidUtf8BytesBecomeReplacementCharacters) {
  const std::string bad = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"ok", "ok"},
      {"a\xFF"
       "b",
       "a" + bad + "b"},
      {"\xC3", bad},  // cut sequence
      // Encoded surrogates, high and low, at both ends of their ranges: each byte is replaced.
      {"\xED\xA0\x80", bad + bad + bad},
      {"\xED\xAF\xBF", bad + bad + bad},
      {"\xED\xB0\x80", bad + bad + bad},
      {"\xED\xBF\xBF", bad + bad + bad},
      {"x\xED\xB3\x81y", "x" + bad + bad + bad + "y"},
      // Their neighbours are valid.
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xEE\x80\x80", "\xEE\x80\x80"},
      {"Ü", "Ü"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeUtf8(in), out) << in;
}

TEST(Text, Utf16RoundTripIncludingPairsAndLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"Gimbal Ü 零 😀"), "Gimbal Ü 零 😀");
  EXPECT_EQ(Utf8ToUtf16("Gimbal Ü 零 😀"), u"Gimbal Ü 零 😀");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, LatinOneLocaleWritesQuestionMarksForWhatItCannotHold) {
  if (!std::setlocale(LC_ALL, "de_DE.ISO-8859-1") && !std::setlocale(LC_ALL, "en_US.ISO-8859-1")) {
    GTEST_SKIP() << "no ISO-8859-1 locale installed";
  }
  EXPECT_FALSE(LocaleIsUtf8());
  EXPECT_EQ(Utf8ToLocale("Grüße 零"),
            "Gr\xFC\xDF"
            "e ?");
  EXPECT_EQ(LocaleToUtf8("Gr\xFC\xDF"
                         "e"),
            "Grüße");
  std::setlocale(LC_ALL, "C");
}

TEST(Text, PlainCLocaleCountsAsUtf8) {
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(LocaleIsUtf8());
  EXPECT_EQ(Utf8ToLocale("零"), "零");
}

}  // namespace
}  // namespace vellum
