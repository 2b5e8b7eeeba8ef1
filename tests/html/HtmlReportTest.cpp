// The HTML report's page: every text escaped, pictures only where given, nothing fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "records/Files.h"
#include "reports/HtmlReport.h"

namespace vellum {
namespace {

// Checks the HTML report by writing small listings into a string and counting exact pieces of
// markup in the page. Each test builds Files from these minimal records, passes them to
// WriteHtmlReport with or without a source of pictures, and reads the sink afterwards. The picture
// sources follow the report's contract: rows are asked for by a first number counted from 1 and a
// count, and an answer may be shorter than the request. The expected pieces are spelled out with
// their tags, so a change to the markup breaks them as surely as a change to the content.
File Record(const std::string& browserName, const std::string& name) {
  File record;
  record.SetBrowserName(browserName);
  record.SetName(name);
  record.SetPath("/work/");
  return record;
}

// The pictures of the rows from 1 on, fewer than the rows when the list is short.
RowPictureSource Pictures(std::vector<std::string> pngs) {
  return [pngs](const Files&, std::size_t first, std::size_t count) {
    std::vector<std::string> block;
    // Row i takes pngs[i - 1]. With two pictures and a request for rows 1 to 3, the block has two
    // entries and row 3 goes without.
    for (std::size_t i = first; i < first + count && i <= pngs.size(); ++i)
      block.push_back(pngs[i - 1]);
    return block;
  };
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlReport, EveryTextIsEscaped) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Tom & \"Jerry\" 'Co'", "Tom &amp; &quot;Jerry&quot; &#39;Co&#39;"},
      {"bell\x07 and nul", "bell\xEF\xBF\xBD and nul"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"Zahnrad \xC3\xA4 \xE2\x80\x94 fine", "Zahnrad \xC3\xA4 \xE2\x80\x94 fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Files files;
    files.Add(Record(c.stored, "a.ipt"));
    // The same text is also a column heading, so one page tests the escaping in both cells and
    // headings.
    files.SetPropertyColumns({c.stored});
    StringSink sink;
    WriteHtmlReport(files, nullptr, sink);
    const std::string& page = sink.Bytes();
    EXPECT_EQ(Count(page, "<td>" + c.shown + "</td>"), 1u);
    EXPECT_EQ(Count(page, "<th title=\"Click to sort\">" + c.shown + "</th>"), 1u);
    EXPECT_EQ(Count(page, "<script>"), 1u);  // the page's own, and no other
  }
}

TEST(HtmlReport, PicturesOnlyWhereGivenAndNothingFetched) {
  Files files;
  files.Add(Record("with", "with.ipt"));
  files.Add(Record("without", "without.ipt"));
  files.Add(Record("beyond", "beyond.ipt"));
  files.SetPropertyColumns({"Mass"});
  PropertyCell mass;
  mass.kind = PropertyCell::Kind::Number;
  mass.number = 1250.5;
  // Only the first record gets a value, so the other two must show an empty last cell.
  files.Item(1)->SetProperties({mass});
  StringSink sink;
  // "PNG" as base64 is "UE5H"; the third row has no entry at all.
  WriteHtmlReport(files, Pictures({"PNG", ""}), sink);
  const std::string& page = sink.Bytes();
  // An empty picture and a missing entry both leave the row without an image, though each row
  // keeps its picture cell.
  EXPECT_EQ(Count(page, "<img "), 1u);
  EXPECT_EQ(Count(page, "src=\"data:image/png;base64,UE5H\""), 1u);
  EXPECT_EQ(Count(page, "<tr><td class=\"picture\""), 3u);
  EXPECT_EQ(Count(page, "<td>1250.5</td></tr>"), 1u);
  EXPECT_EQ(Count(page, "<td></td></tr>"), 2u);  // no Mass stored
  EXPECT_EQ(Count(page, "http:"), 0u);
  EXPECT_EQ(Count(page, "https:"), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

TEST(HtmlReport, Base64OfEveryLengthRemainder) {
  // One byte over a multiple of three ends in "==", two in "=", and none needs no padding. The
  // last entry gives its length because its zero byte would otherwise end the string.
  for (const auto& [bytes, encoded] :
       std::vector<std::pair<std::string, std::string>>{{"M", "TQ=="},
                                                        {"Ma", "TWE="},
                                                        {"Man", "TWFu"},
                                                        {std::string("\xFF\x00\x10", 3), "/wAQ"}}) {
    Files files;
    files.Add(Record("a", "a.ipt"));
    StringSink sink;
    WriteHtmlReport(files, Pictures({bytes}), sink);
    EXPECT_NE(sink.Bytes().find("base64," + encoded + "\""), std::string::npos) << encoded;
  }
  // Every 12-bit value, against the digits taken six bits at a time.
  std::string bytes;
  for (unsigned v = 0; v < 4096; v += 2) {
    // Packs two neighbouring 12-bit values into three bytes: v = 2 gives 0x002003, so the bytes 00
    // 20 03. The 2048 pairs make 6144 bytes, a multiple of three, so no padding appears.
    const unsigned two = v << 12 | (v + 1);
    bytes += {static_cast<char>(two >> 16), static_cast<char>(two >> 8 & 255),
              static_cast<char>(two & 255)};
  }
  static constexpr char Digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t bit = 0; bit < bytes.size() * 8; bit += 6) {
    unsigned digit = 0;
    for (std::size_t b = bit; b < bit + 6; ++b) {
      // Takes bits from the highest down: bit 0 is the top bit of byte 0, bit 8 the top bit of
      // byte 1.
      digit = digit << 1 | (static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8) & 1);
    }
    encoded += Digits[digit];
  }
  Files files;
  files.Add(Record("a", "a.ipt"));
  StringSink sink;
  WriteHtmlReport(files, Pictures({bytes}), sink);
  EXPECT_NE(sink.Bytes().find("base64," + encoded + "\""), std::string::npos);
}

TEST(HtmlReport, ALongListingIsPicturedABlockAtATime) {
  Files files;
  for (int i = 0; i < 600; ++i) files.Add(Record("r", "r.ipt"));
  std::size_t next = 1;
  std::size_t blocks = 0;
  const RowPictureSource pictures = [&](const Files& rows, std::size_t first, std::size_t count) {
    // In order, one after the other, never more than a block at a time.
    EXPECT_EQ(first, next);
    EXPECT_LE(count, 256u);
    ++blocks;
    next = first + count;
    // Answers only for rows that exist: a request for 256 rows from 513 on gets 600 - 513 + 1 = 88
    // pictures.
    return std::vector<std::string>(std::min(count, rows.Count() - first + 1), "P");
  };
  StringSink sink;
  WriteHtmlReport(files, pictures, sink);
  // At least, not exactly, since the last request may reach past row 600.
  EXPECT_GE(next, 601u);
  // 600 rows at no more than 256 a block need three blocks or more.
  EXPECT_GE(blocks, 3u);
  EXPECT_EQ(Count(sink.Bytes(), "<img "), 600u);
}

}  // namespace
}  // namespace vellum
