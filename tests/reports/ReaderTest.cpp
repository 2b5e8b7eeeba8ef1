// Our workbooks read back by independent readers: xlrd and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestGlobals.h"
#include "XlsTestSupport.h"
#include "reports/ExcelReport.h"
#include "reports/Workbook.h"

namespace vellum::test {
namespace {

struct ReportCase {
  std::string name;
  Rows records;
};

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

std::vector<ReportCase> Cases() {
  return {
      {"empty", {}},
      {"three",
       {{"Camera", "Camera.ipt", "/cad/project/", "False", "UpToDateHealth", "False",
         "2016 (Build 200138000, 138)", "2016 (Build 200138000, 138)",
         "{A08AB238-4807-6655-27AE-C481B6B7DCA5}"},
        {"Bracket:1", "Bracket.ipt", "/cad/project/parts/", "False", "UpToDateHealth", "True",
         "2014 (Build 180200000, 200)", "2017 (Build 210000000, 100)",
         "{11111111-2222-3333-4444-555555555555}"},
        {"Missing", "Missing.ipt", "/cad/elsewhere/", "False", "DeletedHealth", "", "", "",
         "{99999999-8888-7777-6666-555555555555}"}}},
      {"texts",
       {{"a|b|c", "with \"quotes\".ipt", "/cad/one, two/", "False", "  blanks around  ", "=SUM(A1)",
         "0012", "1e5", "'apostrophe"},
        {"Деталь", "部品.ipt", "/home/ユーザー/図面/", "Ελληνικά", "עברית", "العربية", "😀 𝄞 astral",
         "ß é ñ ü €", Repeat("0123456789", 30)},
        {"", "only some", "", "fields", "", "", "", "", ""}}},
  };
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }

  fs::path Write(const ReportCase& c) {
    AllFiles = Collection(c.records);
    const fs::path file = fs::path(dir_.Root()) / (c.name + ".xls");
    WriteExcelReport(file);
    return file;
  }

  TempTree dir_;
};

std::size_t CodePoints(const std::string& utf8) {
  return std::count_if(utf8.begin(), utf8.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

TEST_F(ReaderTest, XlrdReadsSheetsCellsFilterNameAndWidths) {
  if (const auto why = XlrdMissing(); !why.empty()) GTEST_SKIP() << why;
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto expected = ExpectedSheet(c.records);
    const auto report = ReadWithXlrd(Write(c), expected);
    EXPECT_EQ(report.Value("sheets"), "2") << report.raw;
    EXPECT_EQ(report.Value("names"), "Sheet1,Sheet2");
    EXPECT_EQ(report.Value("selected"), "1");
    EXPECT_EQ(report.Value("rows"), std::to_string(expected.size()));
    EXPECT_EQ(report.Value("cells"), "equal") << report.raw;
    // Every value is a text: "0012", "1e5" and "=SUM(A1)" included.
    EXPECT_EQ(report.Value("types").find("number"), std::string::npos) << report.Value("types");
    // hidden, sheet-local to the report sheet, over header and records, columns A to I
    EXPECT_EQ(report.Value("filter"), "1 1 1 0 " + std::to_string(expected.size()) + " 0 9");
    EXPECT_EQ(report.Value("name"), "");

    for (int column = 0; column < 9; ++column) {
      std::size_t widest = 0;
      for (const auto& row : expected) widest = std::max(widest, CodePoints(row[column]));
      const int width = std::stoi(report.Value("width" + std::to_string(column)));
      // the widest text and the filter button fit; at most 255 characters
      EXPECT_GE(width, static_cast<int>(std::min<std::size_t>(widest + 2, 255) * 256))
          << "column " << column;
      EXPECT_LE(width, 255 * 256) << "column " << column;
    }
  }
}

TEST_F(ReaderTest, LibreOfficeReadsTheCellsAndTheAutoFilter) {
  if (const auto why = SofficeMissing(); !why.empty()) GTEST_SKIP() << why;
  std::vector<fs::path> files;
  for (const auto& c : Cases()) files.push_back(Write(c));
  const fs::path out = fs::path(dir_.Root()) / "out";
  fs::create_directory(out);

  // Sheet 2 (the report sheet) as UTF-8 CSV; then the whole workbook as xlsx.
  const auto csv = ConvertWithSoffice(
      files, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2", out);
  const auto xlsx = ConvertWithSoffice(files, "xlsx", out);

  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path csvFile = out / (c.name + "-Sheet2.csv");
    ASSERT_TRUE(fs::exists(csvFile)) << csv.output;
    Rows rows = ParseCsv(ReadAll(csvFile));
    for (auto& row : rows) row.resize(9);
    EXPECT_EQ(rows, ExpectedSheet(c.records));

    const fs::path xlsxFile = out / (c.name + ".xlsx");
    ASSERT_TRUE(fs::exists(xlsxFile)) << xlsx.output;
    // The filter's drop-down buttons are read as the filter's, not as shapes or controls.
    EXPECT_EQ(XlsxFacts(xlsxFile), "activeTab 1\nautoFilter xl/worksheets/sheet2.xml A1:I" +
                                       std::to_string(c.records.size() + 1) +
                                       "\nshapes 0 controls 0\n");
  }
}

// 65,535 records fill every row; the shared strings span many CONTINUE records.
TEST_F(ReaderTest, XlrdReadsAFullSheet) {
  if (const auto why = XlrdMissing(); !why.empty()) GTEST_SKIP() << why;
  ReportCase full{"full", {}};
  for (int i = 0; i < 65535; ++i) {
    const std::string n = std::to_string(i);
    full.records.push_back(
        {i % 7 == 0 ? "Трубка " + n + " 😀" : "Bracket " + n, "Bracket" + n + ".ipt",
         "/cad/projects/site " + std::to_string(i / 1000) + "/parts/", "False", "UpToDateHealth",
         i % 2 ? "True" : "False", "2016 (Build 200138000, 138)", "2017 (Build 210000000, 100)",
         "{A08AB238-4807-6655-27AE-" + Repeat("0", 12 - static_cast<int>(n.size())) + n + "}"});
  }
  const auto expected = ExpectedSheet(full.records);
  const auto report = ReadWithXlrd(Write(full), expected);
  EXPECT_EQ(report.Value("rows"), "65536") << report.raw;
  EXPECT_EQ(report.Value("cells"), "equal") << report.raw;
  EXPECT_EQ(report.Value("filter"), "1 1 1 0 65536 0 9");
}

// Long texts cross record boundaries: a compressed one, and a UTF-16 one whose split point
// falls between the two halves of a surrogate pair.
TEST_F(ReaderTest, XlrdReadsTextsSplitAcrossRecords) {
  if (const auto why = XlrdMissing(); !why.empty()) GTEST_SKIP() << why;
  // The first record leaves room for 4,106 UTF-16 units of the first string.
  std::string split = Repeat("Ж", 4105) + "😀" + "end";
  const Rows expected{{split}, {Repeat("x", 20000)}, {Repeat("ü", 9000) + "😀"}, {"tail"}};
  auto app = std::make_shared<WorkbookApplication>();
  const auto workbook = app->Workbooks().Add();
  const auto sheet = workbook->Worksheets().Item(1);
  for (std::size_t r = 0; r < expected.size(); ++r) {
    sheet->Cells(static_cast<int>(r) + 1, 1).SetValue(expected[r][0]);
  }
  const fs::path file = fs::path(dir_.Root()) / "split.xls";
  workbook->SaveAs(file);
  const auto report = ReadWithXlrd(file, expected, 0);
  EXPECT_EQ(report.Value("cells"), "equal") << report.raw;
  EXPECT_EQ(report.Value("sheets"), "1");
  EXPECT_EQ(report.Value("filter"), "");  // no AutoFilter, no name
}

}  // namespace
}  // namespace vellum::test
