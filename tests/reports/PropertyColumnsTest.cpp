// Document-property columns in every report, and the workbook engine's number and date cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestGlobals.h"
#include "XlsTestSupport.h"
#include "core/Error.h"
#include "reports/CsvReport.h"
#include "reports/ExcelReport.h"
#include "reports/JsonLinesReport.h"
#include "reports/TextReport.h"
#include "reports/Workbook.h"

namespace vellum::test {
namespace {

using Kind = PropertyCell::Kind;

// Gathers a report in memory. Write appends, so the result is the same however the writer splits
// its output, and a second report needs its own sink.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

// The nine fixed columns of a record. NineVlm, NineCsv and NineJson spell out the same values for
// each format, so the four must change together. No value holds a separator or a quote, so the CSV
// form needs no quoting.
const std::vector<std::string> Nine = {"B",    "b.ipt",  "/cad/",  "False", "UpToDateHealth",
                                       "True", "2016 x", "2017 y", "{I}"};
const std::string NineVlm = "B|b.ipt|/cad/|False|UpToDateHealth|True|2016 x|2017 y|{I}";
const std::string NineCsv = "B,b.ipt,/cad/,False,UpToDateHealth,True,2016 x,2017 y,{I}";
const std::string NineJson =
    R"("Browsername":"B","Filename":"b.ipt","Path":"/cad/","Dirty":"False",)"
    R"("HealthStatus":"UpToDateHealth","Compacted":"True","VersionCreated":"2016 x",)"
    R"("VersionLastSaved":"2017 y","InternalName":"{I}")";

// Three records over four columns: every kind of value, no value, and a stored empty text.
void UseListing() {
  // All three records share the nine fixed values, so the expected rows differ in the property
  // columns alone. The lists given to SetProperties match these column names by position, four
  // entries each, and Item counts from 1.
  AllFiles = Collection({Nine, Nine, Nine});
  AllFiles->SetPropertyColumns({"Description", "Mass", "Creation Date", "Count"});
  // A cell carries its text and its number. The text reports show the text, and the workbook
  // stores the number: 1389954125 seconds after 1970 is the same moment as the date text beside
  // it.
  AllFiles->Item(1)->SetProperties(
      {PropertyCell{Kind::Text, "a|b\r\nc", 0},
       PropertyCell{Kind::Number, "82.7209779575672", 82.7209779575672},
       PropertyCell{Kind::Date, "2014-01-17T10:22:05Z", 1389954125},
       PropertyCell{Kind::Integer, "11", 11}});
  AllFiles->Item(2)->SetProperties(
      {std::nullopt, std::nullopt, std::nullopt, PropertyCell{Kind::Bool, "True", 1}});
  // A date before March 1900, which a workbook cannot show as a date.
  AllFiles->Item(3)->SetProperties({PropertyCell{Kind::Text, "", 0}, std::nullopt,
                                    PropertyCell{Kind::Date, "1800-01-01T00:00:00Z", -5364662400},
                                    std::nullopt});
}

class PropertyColumnsTest : public ::testing::Test {
 protected:
  // The records live in the global AllFiles, so it is cleared before filling and again in
  // TearDown. Otherwise one test's listing would reach the next.
  void SetUp() override {
    ResetGlobals();
    UseListing();
  }
  void TearDown() override { ResetGlobals(); }
  TempTree dir_;
};

TEST_F(PropertyColumnsTest, TextReportBlanksWhatWouldBreakItsLinesAndFields) {
  StringSink sink;
  WriteTextReport(*AllFiles, sink);
  // Each breaking character becomes one blank: the bar gives one and the CR LF pair gives two,
  // hence "a b  c". A missing value and a stored empty text look alike here, both an empty field
  // between bars.
  EXPECT_EQ(sink.text, NineVlm + "|a b  c|82.7209779575672|2014-01-17T10:22:05Z|11\r\n" + NineVlm +
                           "||||True\r\n" + NineVlm + "|||1800-01-01T00:00:00Z|\r\n");
}

TEST_F(PropertyColumnsTest, CsvAndJsonKeepEveryValueAndLeaveOutMissingOnes) {
  StringSink csv, json;
  WriteCsvReport(*AllFiles, csv);
  WriteJsonLinesReport(*AllFiles, json);
  // The line break puts the first Description in quotes, while the bar needs none in CSV. Missing
  // values still keep their commas, so each row has thirteen fields.
  EXPECT_EQ(csv.text,
            "Browsername,Filename,Path,Dirty,HealthStatus,Compacted,VersionCreated,"
            "VersionLastSaved,InternalName,Description,Mass,Creation Date,Count\r\n" +
                NineCsv + ",\"a|b\r\nc\",82.7209779575672,2014-01-17T10:22:05Z,11\r\n" + NineCsv +
                ",,,,True\r\n" + NineCsv + ",,,1800-01-01T00:00:00Z,\r\n");
  // Here a missing value drops its key, while the stored empty text of the third record stays as
  // "Description":"". Numbers stand bare, but the Bool is the text "True". The line break is
  // escaped, which keeps each record on one line.
  EXPECT_EQ(json.text, "{" + NineJson +
                           R"(,"Description":"a|b\r\nc","Mass":82.7209779575672,)"
                           R"("Creation Date":"2014-01-17T10:22:05Z","Count":11})"
                           "\n{" +
                           NineJson + R"(,"Count":"True"})" + "\n{" + NineJson +
                           R"(,"Description":"","Creation Date":"1800-01-01T00:00:00Z"})" + "\n");
}

// Cell types, the date cell's format, the filter and the property columns' widths as xlrd reads
// them.
constexpr const char* XlrdCells = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(1)
for r in range(s.nrows):
    cells = []
    for c in range(9, s.ncols):
        cell = s.cell(r, c)
        kind = xlrd.sheet.ctype_text[cell.ctype]
        if cell.ctype == xlrd.XL_CELL_DATE:
            fmt = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
            cells.append("%s %s [%s]" % (kind, xlrd.xldate_as_datetime(cell.value, 0).isoformat(), fmt))
        else:
            cells.append("%s %r" % (kind, cell.value))
    print(" | ".join(cells))
for n in b.name_obj_list:
    if n.name == "_FilterDatabase":
        print("filter", n.area2d()[1:])
print("widths", *(s.colinfo_map[c].width if c in s.colinfo_map else 0 for c in range(9, 13)))
)";

TEST_F(PropertyColumnsTest, WorkbookHoldsTextNumberAndDateCellsUnderTheFilter) {
  if (const auto why = XlrdMissing(); !why.empty()) GTEST_SKIP() << why;
  const fs::path file = fs::path(dir_.Root()) / "report.xls";
  // The records are not passed in: the writer takes them from AllFiles, which SetUp filled.
  WriteExcelReport(file);
  const fs::path script = fs::path(dir_.Root()) / "cells.py";
  WriteAll(script, XlrdCells);
  // Python's error stream joins the output, so a failing script shows its traceback in the
  // assertion below.
  const CommandResult read =
      RunCommand("/usr/bin/python3 " + Quote(script) + " " + Quote(file.string()) + " 2>&1");
  ASSERT_EQ(read.status, 0) << read.output;
  // The integer reads back as 11.0 because xlrd gives cell numbers as floats. The filter range
  // excludes its ends: rows 0 to 3 are the header and three records, columns 0 to 12 the nine
  // fixed and four property columns. Widths are in 1/256 of a character, the longest text plus 832
  // units: "Description" has 11, so 11 * 256 + 832 = 3648. The third column follows the 1800 date,
  // whose 20 characters as text beat the 19 of the formatted date.
  EXPECT_EQ(read.output,
            "text 'Description' | text 'Mass' | text 'Creation Date' | text 'Count'\n"
            "text 'a|b\\r\\nc' | number 82.7209779575672 | "
            "xldate 2014-01-17T10:22:05 [yyyy-mm-dd hh:mm:ss] | number 11.0\n"
            "empty '' | empty '' | empty '' | text 'True'\n"
            "empty '' | empty '' | text '1800-01-01T00:00:00Z' | empty ''\n"
            "filter (0, 4, 0, 13)\n"
            // The widest shown text, the margin and the button: the date as it shows.
            "widths 3648 4928 5952 2112\n");
}

TEST_F(PropertyColumnsTest, LibreOfficeShowsTheDateAndFiltersEveryColumn) {
  if (const auto why = SofficeMissing(); !why.empty()) GTEST_SKIP() << why;
  const fs::path file = fs::path(dir_.Root()) / "report.xls";
  WriteExcelReport(file);
  const fs::path out = fs::path(dir_.Root()) / "out";
  fs::create_directory(out);
  // The closing 2 picks the second sheet, the one with the report, and the output file is then
  // named after it.
  const auto csv = ConvertWithSoffice(
      {file}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2", out);
  const auto xlsx = ConvertWithSoffice({file}, "xlsx", out);
  ASSERT_TRUE(fs::exists(out / "report-Sheet2.csv")) << csv.output;
  const Rows rows = ParseCsv(ReadAll(out / "report-Sheet2.csv"));
  ASSERT_EQ(rows.size(), 4u);
  // Guards the step past the nine fixed columns below, which needs all thirteen fields.
  ASSERT_EQ(rows[1].size(), 13u);
  // By this route the CR LF inside the text comes back as a lone line feed, and the date appears
  // in the cell's format instead of the ISO text.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 9, rows[1].end()),
            (std::vector<std::string>{"a|b\nc", "82.7209779575672", "2014-01-17 10:22:05", "11"}));
  ASSERT_TRUE(fs::exists(out / "report.xlsx")) << xlsx.output;
  EXPECT_NE(XlsxFacts(out / "report.xlsx").find("autoFilter xl/worksheets/sheet2.xml A1:M4"),
            std::string::npos);
}

TEST(WorkbookNumbers, ANumberCellShowsItsTextAndATextReplacesIt) {
  WorkbookApplication app;
  const auto sheet = app.Workbooks().Add()->Worksheets().Item(1);
  // The sum is not exactly 0.3, and the shown text keeps all 17 digits needed to read the same
  // double back.
  sheet->Cells(2, 3).SetNumber(0.1 + 0.2);
  sheet->Cells(2, 4).SetNumber(DateSerial(1389954125), NumberFormat::DateTime);
  // One second before 1970 must land on the previous day, so negative times count backwards across
  // midnight.
  sheet->Cells(2, 5).SetNumber(DateSerial(-1), NumberFormat::DateTime);
  EXPECT_EQ(sheet->Text(2, 3), "0.30000000000000004");
  EXPECT_EQ(sheet->Text(2, 4), "2014-01-17 10:22:05");
  EXPECT_EQ(sheet->Text(2, 5), "1969-12-31 23:59:59");
  ASSERT_TRUE(sheet->Number(2, 4));
  // The serial counts days: 1970-01-01 is day 25569, 1389954125 seconds are 16087 days and 37325
  // seconds, and 37325 / 86400 is about 0.432, so 41656.432.
  EXPECT_DOUBLE_EQ(sheet->Number(2, 4)->value, 41656.43200231482);
  EXPECT_TRUE(sheet->HasDates());
  // The numbers count as cells of the block around them.
  EXPECT_EQ(sheet->CurrentRegion(2, 3), (CellArea{2, 3, 2, 5}));

  // Setting a text drops the number, and an empty text empties the cell. With both dates gone
  // HasDates turns false, and the block shrinks from column 5 to column 4.
  sheet->Cells(2, 4).SetValue("text");
  sheet->Cells(2, 5).SetValue("");
  EXPECT_FALSE(sheet->Number(2, 4));
  EXPECT_FALSE(sheet->Number(2, 5));
  EXPECT_FALSE(sheet->HasDates());
  EXPECT_EQ(sheet->Text(2, 4), "text");
  EXPECT_EQ(sheet->CurrentRegion(2, 3), (CellArea{2, 3, 2, 4}));

  // NaN and infinity are refused with an Error instead of being stored in the cell.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    EXPECT_THROW(sheet->Cells(3, 1).SetNumber(bad), Error);
  }
}

}  // namespace
}  // namespace vellum::test
