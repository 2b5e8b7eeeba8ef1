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

// Blanked in a text report, escaped in a message: every character that ends or alters a line.
TEST(Text, ControlCharactersAreBlankedOrEscaped) {
  struct Case {
    std::string in, blanked, escaped;
  };
  const Case cases[] = {
      {"plain Ü 零", "plain Ü 零", "plain Ü 零"},
      {std::string("a\0b", 3), "a b", "a\\x00b"},
      {"tab\there", "tab here", "tab\\there"},
      {"line\r\nend", "line  end", "line\\r\\nend"},
      {"\x1b[31mred", " [31mred", "\\x1b[31mred"},
      {"\x1f|\x20", " | ", "\\x1f| "},  // "|" is the report's business, not a control
      {"del\x7f", "del ", "del\\x7f"},
      {"\xC2\x80-\xC2\x85-\xC2\x9F", " - - ", "\\u0080-\\u0085-\\u009f"},  // C1
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp", "\xC2\xA0nbsp"},                    // past C1
      {"\xE2\x80\xA8|\xE2\x80\xA9", " | ", "\\u2028|\\u2029"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
      // Bytes that are no UTF-8 pass as they are, cut sequences too.
      {"\xFF\x85\xC2", "\xFF\x85\xC2", "\xFF\x85\xC2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlankControlCharacters(c.in), c.blanked) << c.escaped;
    EXPECT_EQ(EscapeControlCharacters(c.in), c.escaped) << c.escaped;
  }
}

TEST(Text, Utf16RoundTripIncludingPairsAndLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"Gimbal Ü 零 😀"), "Gimbal Ü 零 😀");
  EXPECT_EQ(Utf8ToUtf16("Gimbal Ü 零 😀"), u"Gimbal Ü 零 😀");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Stored bytes decode as the unit string does, wherever a non-ASCII unit or a surrogate falls
// against the runs of eight and four units taken at once.
TEST(Text, Utf16BytesDecodeAsTheirUnitsDoAtEveryPosition) {
  const char16_t specials[] = {u'\u00DC', u'\u96F6', 0xD800, 0xDC00, u'\0', 0x7F, 0x80, 0xFFFF};
  for (std::size_t length = 0; length <= 19; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const char16_t special : specials) {
        std::u16string units(length, u'a');
        for (std::size_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(u'A' + i);
        if (at < length) units[at] = special;
        // A pair split by the end and one whole pair, both at the position.
        std::u16string pair = units;
        if (at + 1 < length) pair[at] = 0xD83D, pair[at + 1] = 0xDE00;
        for (const std::u16string& u : {units, pair}) {
          std::string bytes;
          for (const char16_t c : u) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
          EXPECT_EQ(Utf16LeToUtf8(bytes.data(), u.size()), Utf16ToUtf8(u))
              << "length " << length << " at " << at << " unit " << int(special);
        }
      }
    }
  }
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
