// The CSV and JSON Lines reports: exact bytes of small cases, and read-back by Python's parsers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "Fakes.h"
#include "TempTree.h"
#include "core/Text.h"
#include "records/Columns.h"
#include "records/Files.h"
#include "reports/CsvReport.h"
#include "reports/JsonLinesReport.h"

namespace vellum {
namespace {

using test::TempTree;
using test::WriteAll;

using test::MakeRecord;
constexpr auto Record = MakeRecord;

// Writes into memory through the sink overload, so the tests compare exact bytes without a file.
std::string Csv(const Files& files) {
  StringSink sink;
  WriteCsvReport(files, sink);
  return sink.Bytes();
}

std::string JsonLines(const Files& files) {
  StringSink sink;
  WriteJsonLinesReport(files, sink);
  return sink.Bytes();
}

// One record whose BrowserName is `text`, the other fields empty.
Files OneName(const std::string& text) {
  // With only the first of nine fields filled, a CSV row is that field and eight commas, and a
  // JSON line starts with the "Browsername" pair. The quoting and escaping tests count on this.
  Files files;
  files.Add(Record({text, "", "", "", "", "", "", "", ""}));
  return files;
}

// Written out by hand, so a changed caption or column order makes the CSV tests fail instead of
// changing the expected text along with the result.
const char* const CsvHeader =
    "Browsername,Filename,Path,Dirty,HealthStatus,Compacted,VersionCreated,VersionLastSaved,"
    "InternalName\r\n";

TEST(CsvReport, HeaderThenOneRowPerRecordWithQuotedCommas) {
  Files files;
  // No records still give the header line, unlike JSON Lines, where an empty collection gives zero
  // bytes.
  EXPECT_EQ(Csv(files), CsvHeader);
  files.Add(Record({"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False",
                    "2016 (Build 200138000, 138)", "2016 (Build 200138000, 138)",
                    "{A08AB238-4807-6655-27AE-C481B6B7DCA5}"}));
  // A record of nine empty fields is not skipped: it becomes a row of eight commas.
  files.Add(Record({"", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Csv(files), std::string(CsvHeader) +
                            "Camera,Camera.ipt,/cad/,False,UpToDateHealth,False,"
                            "\"2016 (Build 200138000, 138)\",\"2016 (Build 200138000, 138)\","
                            "{A08AB238-4807-6655-27AE-C481B6B7DCA5}\r\n"
                            ",,,,,,,,\r\n");
}

// A comma, a quote, a CR or an LF puts a field in quotes; blanks, bars and tabs do not. Inner
// quotes are doubled, so a lone quote becomes four: two around it and two for itself. Line breaks
// inside a field stay as they are and are not turned into CR LF.
TEST(CsvReport, QuotesExactlyTheFieldsThatNeedIt) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"plain", "plain"},
      {" spaced ", " spaced "},
      {"a|b", "a|b"},
      {"tab\there", "tab\there"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"lone\rcr", "\"lone\rcr\""},
      {"cr\rlf\r\n", "\"cr\rlf\r\n\""},
      {"Деталь 😀", "Деталь 😀"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},  // never invalid UTF-8 out
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Csv(OneName(c.text)), std::string(CsvHeader) + c.field + ",,,,,,,,\r\n") << c.text;
  }
}

// Lines end in a bare LF, and empty fields are written as "" and not left out, so each object has
// the same nine keys in the same order.
TEST(JsonLinesReport, OneObjectPerLineKeyedByCaptionsInColumnOrder) {
  Files files;
  EXPECT_EQ(JsonLines(files), "");
  files.Add(Record({"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False",
                    "2016 (Build 200138000, 138)", "2016 (Build 200138000, 138)",
                    "{A08AB238-4807-6655-27AE-C481B6B7DCA5}"}));
  files.Add(Record({"", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(JsonLines(files),
            "{\"Browsername\":\"Camera\",\"Filename\":\"Camera.ipt\",\"Path\":\"/cad/\","
            "\"Dirty\":\"False\",\"HealthStatus\":\"UpToDateHealth\",\"Compacted\":\"False\","
            "\"VersionCreated\":\"2016 (Build 200138000, 138)\","
            "\"VersionLastSaved\":\"2016 (Build 200138000, 138)\","
            "\"InternalName\":\"{A08AB238-4807-6655-27AE-C481B6B7DCA5}\"}\n"
            "{\"Browsername\":\"\",\"Filename\":\"\",\"Path\":\"\",\"Dirty\":\"\","
            "\"HealthStatus\":\"\",\"Compacted\":\"\",\"VersionCreated\":\"\","
            "\"VersionLastSaved\":\"\",\"InternalName\":\"\"}\n");
}

TEST(JsonLinesReport, EscapesPerRfc8259AndLeavesOtherCharactersRaw) {
  std::string allControls, escapedControls;
  // Starts at NUL, which a std::string holds like any other character. A C string literal passed
  // on its own would end there.
  for (int c = 0; c < 0x20; ++c) allControls += static_cast<char>(c);
  escapedControls =
      "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e"
      "\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a"
      "\\u001b\\u001c\\u001d\\u001e\\u001f";
  // DEL and the separators U+2028 and U+2029 stay raw, since JSON demands escapes only for
  // controls below 0x20, the quote and the backslash. In the last case FF gives one replacement
  // character and the cut sequence E2 82 gives two, one for each byte, so three in all.
  const struct {
    std::string text, json;
  } cases[] = {
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\cad\\", "C:\\\\cad\\\\"},
      {"a/b|c,d", "a/b|c,d"},
      {allControls, escapedControls},
      {"del\x7F", "del\x7F"},
      {"\u2028\u2029", "\u2028\u2029"},
      {"Деталь 零件", "Деталь 零件"},
      {"😀 𝔘", "😀 𝔘"},
      {"bad\xFF\xE2\x82", "bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // as SanitizeUtf8 does
  };
  for (const auto& c : cases) {
    const std::string line = JsonLines(OneName(c.text));
    // The prefix runs into the next pair, so it also shows where the text ends; the remaining
    // empty fields need no repeating.
    const std::string prefix = "{\"Browsername\":\"" + c.json + "\",\"Filename\":\"\"";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix) << c.text;
  }
}

// Both formats write a finite number with the same digits, and negative zero loses its sign. JSON
// has no NaN or infinity, so these become null there and an empty field in CSV.
TEST(TableReports, NumberCellsAreBareNumbersWithOneRendering) {
  const struct {
    double value;
    const char *csv, *json;
  } cases[] = {
      {3.0, "3", "3"},
      {-0.0, "0", "0"},
      {2.5, "2.5", "2.5"},
      {0.1, "0.1", "0.1"},
      {-1e300, "-1e+300", "-1e+300"},
      {std::nan(""), "", "null"},
      {std::numeric_limits<double>::infinity(), "", "null"},
  };
  for (const auto& c : cases) {
    // A table built directly, with captions first and then rows. The explicit std::string makes
    // the first cell a text, while the double stays a number and so is written without quotes.
    const ReportTable table{{"Name", "Size"}, {{std::string("a"), c.value}}};
    StringSink csv, json;
    WriteCsvReport(table, csv);
    WriteJsonLinesReport(table, json);
    EXPECT_EQ(csv.Bytes(), std::string("Name,Size\r\na,") + c.csv + "\r\n") << c.value;
    EXPECT_EQ(json.Bytes(), std::string("{\"Name\":\"a\",\"Size\":") + c.json + "}\n") << c.value;
  }
}

// Python's own csv and json modules parse the reports; each text comes back as hex UTF-8.
constexpr const char* ReadBackScript = R"(import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
def show(v):
    return 's' + v.encode('utf-8').hex() if isinstance(v, str) else 'n' + repr(v)
if kind == 'csv':
    with open(path, newline='', encoding='utf-8', errors='strict') as f:
        for row in csv.reader(f, strict=True):
            print(' '.join(show(v) for v in row))
else:
    with open(path, 'rb') as f:
        data = f.read().decode('utf-8', errors='strict')
    assert data.endswith('\n')
    for line in data[:-1].split('\n'):
        obj = json.loads(line)
        print(' '.join(show(k) + '=' + show(v) for k, v in obj.items()))
)";

constexpr const char* Python = "/usr/bin/python3";

// Matches the script's show(): "s" marks a text, then two hex digits follow for each byte, so "a,"
// gives "s612c" and an empty text gives just "s". A line break inside a field becomes "0a" and
// cannot split the one line per row.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "s";
  // The byte must be unsigned: with a signed char, one from 0x80 up would be negative and index
  // before the digits.
  for (const unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Python's reading of `bytes`, one line per row or object.
std::string ReadBack(const char* kind, const std::string& bytes) {
  // The folder has to last until Python has ended; it is a local, so it goes after pclose has
  // waited for the child.
  TempTree dir;
  WriteAll(dir / "read.py", ReadBackScript);
  WriteAll(dir / "report", bytes);
  // Standard error is joined to the output, so a Python traceback shows up in the failed
  // comparison.
  const std::string command =
      std::string(Python) + " " + dir / "read.py" + " " + kind + " " + dir / "report" + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  // Reads until the pipe is empty before closing it; closing earlier would cut off the child's
  // output.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // The added status makes the result differ from the expected text even if the output before the
  // failure was right.
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

TEST(TableReports, PythonReadsBackEveryNameAsTheRecordHoldsIt) {
  if (access(Python, X_OK) != 0) GTEST_SKIP() << Python << " is missing: no read-back";
  // A folder whose name held bytes that are no UTF-8, as the scan converts it.
  const std::string convertedFolder = LocaleToUtf8("/cad/Teil\xFC\xFE/");
  // Makes sure that the conversion really put in a replacement character (EF BF BD); without one
  // the first row would not cover this case.
  ASSERT_NE(convertedFolder.find("\xEF\xBF\xBD"), std::string::npos);
  // Each row needs all nine fields, because the loop below reads row[k] up to File::FieldCount
  // without a check.
  const std::vector<std::vector<std::string>> rows = {
      {"a,b", "say \"hi\".ipt", convertedFolder, "False", "", "", "", "", ""},
      {"two\nlines", "cr\rlf\r\n.ipt", "/x|y/", "", "", "", "", "", "\""},
      {"Деталь", "零件.ipt", "/😀/𝔘/", "\t tab \x01\x1F\x7F", "\u2028\u2029", "C:\\cad\\", "", "",
       ""},
      {"", " lead and trail ", "lone\rcr", "", "", "", "", "", ""},
  };
  Files files;
  for (const auto& row : rows) files.Add(Record(row));

  std::string expectedCsv, expectedJson;
  // Python's csv reader returns the header as an ordinary row, so the expected text starts with
  // the captions.
  for (const auto& column : FieldColumns()) {
    expectedCsv += (expectedCsv.empty() ? "" : " ") + Hex(std::string(column.caption));
  }
  expectedCsv += "\n";
  for (const auto& row : rows) {
    std::string csvLine, jsonLine;
    for (int k = 0; k < File::FieldCount; ++k) {
      csvLine += (k ? " " : "") + Hex(row[k]);
      // Column k of the captions belongs to field k of the record. Python's dict keeps the order
      // of the keys as read, so this comparison checks the column order too.
      jsonLine += (k ? " " : "") + Hex(std::string(FieldColumns()[k].caption)) + "=" + Hex(row[k]);
    }
    expectedCsv += csvLine + "\n";
    expectedJson += jsonLine + "\n";
  }
  EXPECT_EQ(ReadBack("csv", Csv(files)), expectedCsv);
  EXPECT_EQ(ReadBack("json", JsonLines(files)), expectedJson);
}

}  // namespace
}  // namespace vellum
