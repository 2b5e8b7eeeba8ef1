// The spreadsheet report's flow: connection, limits, replacing and keeping files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestGlobals.h"
#include "XlsTestSupport.h"
#include "core/Error.h"
#include "reports/ExcelReport.h"
#include "reports/Workbook.h"
#include "reports/XlsWriter.h"

namespace vellum::test {
namespace {

// One record's nine values in the order of the report's first nine columns: the browser name, the
// file name, the folder, and so on. The same list feeds both the report and, through
// ExpectedSheet, the cells it is compared with.
const std::vector<std::string> OneRecord{"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth",
                                         "False",  "2016",       "2016",  "{A}"};

class ExcelReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  // The factory goes back to empty first, so that a failing one installed by a test does not reach
  // the next test.
  void TearDown() override {
    SetWorkbookApplicationFactory({});
    ResetGlobals();
  }
  TempTree dir_;
};

// ConnectExcel returns 1 when it had to create the engine and 0 when ExcelApp already held one.
// The second call must keep the same object, or workbooks open in the first would be lost to the
// report.
TEST_F(ExcelReportTest, ConnectCreatesTheEngineOnceThenAttachesToIt) {
  EXPECT_EQ(ConnectExcel(), 1);
  const auto first = ExcelApp;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ConnectExcel(), 0);
  EXPECT_EQ(ExcelApp, first);
}

TEST_F(ExcelReportTest, ConnectFailsWhenTheEngineCannotBeCreated) {
  // The two ways a factory can fail, by throwing and by returning a null pointer. Both must end in
  // -1 with ExcelApp still null, and the exception must not leave ConnectExcel.
  const std::vector<WorkbookApplicationFactory> failing{
      []() -> std::shared_ptr<WorkbookApplication> { throw std::runtime_error("cannot start"); },
      [] { return std::shared_ptr<WorkbookApplication>(); },
  };
  for (const auto& factory : failing) {
    SetWorkbookApplicationFactory(factory);
    EXPECT_EQ(ConnectExcel(), -1);
    EXPECT_EQ(ExcelApp, nullptr);
  }
}

TEST_F(ExcelReportTest, NoConnectionRaisesTheOleErrorAndCreatesNothing) {
  SetWorkbookApplicationFactory([]() -> std::shared_ptr<WorkbookApplication> { return nullptr; });
  AllFiles = Collection({OneRecord});
  const fs::path target = fs::path(dir_.Root()) / "report.xls";
  try {
    WriteExcelReport(target);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The same number written in two ways: 0x80040004 is 2147745796 unsigned, and as a signed
    // 32-bit value 2147745796 - 4294967296 = -2147221500.
    EXPECT_EQ(e.Number(), static_cast<std::int32_t>(0x80040004u));
    EXPECT_EQ(e.Number(), -2147221500);
    EXPECT_EQ(e.Description(), "OLE connection not possible");
  }
  EXPECT_EQ(ExcelApp, nullptr);
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(ExcelReportTest, BuildsInTheRunningEngineHidesItAndLeavesOtherWorkbooksOpen) {
  ASSERT_EQ(ConnectExcel(), 1);
  // Made visible beforehand, so that the check after the report shows that the report itself hid
  // the engine.
  ExcelApp->SetVisible(true);
  // Stands for a workbook that was already open. Afterwards it must be the one workbook left,
  // active again and with its cell unchanged, which means the report closed its own.
  const auto users = ExcelApp->Workbooks().Add();
  users->Worksheets().Item(1)->Cells(1, 1).SetValue("mine");
  AllFiles = Collection({OneRecord});

  WriteExcelReport(fs::path(dir_.Root()) / "report.xls");

  EXPECT_FALSE(ExcelApp->Visible());
  ASSERT_EQ(ExcelApp->Workbooks().Count(), 1);
  EXPECT_EQ(ExcelApp->Workbooks().Item(1), users);
  EXPECT_EQ(ExcelApp->ActiveWorkbook(), users);
  EXPECT_EQ(users->Worksheets().Item(1)->Text(1, 1), "mine");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"report.xls"});
}

TEST_F(ExcelReportTest, TooManyRecordsAreRefusedAndNothingIsWritten) {
  AllFiles = std::make_shared<Files>();
  const auto record = Record(OneRecord);
  // One record too many: a sheet of this format has 65,536 rows and the header takes the first,
  // which leaves 65,535. The same record serves for all of them, since the count alone is tested.
  for (int i = 0; i < 65536; ++i) AllFiles->Add(record);
  const fs::path target = fs::path(dir_.Root()) / "report.xls";
  try {
    WriteExcelReport(target);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::Overflow);
    EXPECT_NE(e.Description().find("65,536 records"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("at most 65,535"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("Vellum format"), std::string::npos) << e.Description();
  }
  EXPECT_TRUE(dir_.Entries().empty());
  EXPECT_EQ(ExcelApp->Workbooks().Count(), 0);
}

TEST_F(ExcelReportTest, AnExistingFileIsReplacedWhole) {
  const fs::path target = fs::path(dir_.Root()) / "report.xls";
  // The old file is far larger than a one-record report. Had the new bytes been laid over the old
  // ones, the size would stay at 100,000 and the check below would fail.
  WriteAll(target, std::string(100000, 'o'));
  AllFiles = Collection({OneRecord});
  WriteExcelReport(target);
  const std::string bytes = ReadAll(target);
  // The signature that opens an OLE compound file, the container of the .xls format.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  EXPECT_LT(bytes.size(), 100000u);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"report.xls"});
  // The comparison of cells needs Python's xlrd; the byte checks above also run where it is not
  // installed.
  if (XlrdMissing().empty()) {
    EXPECT_EQ(ReadWithXlrd(target, ExpectedSheet({OneRecord})).Value("cells"), "equal");
  }
}

TEST_F(ExcelReportTest, AReadOnlyFileIsKeptAsItWas) {
  const fs::path target = fs::path(dir_.Root()) / "report.xls";
  WriteAll(target, "old report");
  chmod(target.c_str(), 0444);
  AllFiles = Collection({OneRecord});
  try {
    WriteExcelReport(target);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("read-only"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(ReadAll(target), "old report");
  // The failed save must not leave a second file, such as a partly written one, beside the old
  // report.
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"report.xls"});
  // The half-built report does not linger in the engine.
  EXPECT_EQ(ExcelApp->Workbooks().Count(), 0);
}

// Both saves share one engine and one set of records, so anything the failed save left behind
// would show in the second.
TEST_F(ExcelReportTest, AMissingFolderGivesAnErrorAndTheNextSaveWorks) {
  AllFiles = Collection({OneRecord});
  EXPECT_THROW(WriteExcelReport(fs::path(dir_.Root()) / "no such folder" / "report.xls"), Error);
  WriteExcelReport(fs::path(dir_.Root()) / "report.xls");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"report.xls"});
}

// A cell holds 32,767 UTF-16 units: longer texts are cut there (never inside a surrogate pair),
// the workbook is written, and the first cut is told once with its document and column.
TEST_F(ExcelReportTest, ATextTooLongForACellIsCutThereAndToldOnce) {
  // The cut lengths are read back through xlrd, so without it the whole test is skipped.
  if (const auto why = XlrdMissing(); !why.empty()) GTEST_SKIP() << why;
  AllFiles = Collection({{std::string(40000, 'x'), "long.ipt", "/cad/", "", "", "", "", "", ""},
                         {"b", "b.ipt", "/cad/", "", "", "", "", "", ""},
                         {"c", "c.ipt", "/cad/", "", "", "", "", "", ""}});
  // Adds a tenth column after the nine fixed ones; xlrd, which counts from 0, finds it at index 9.
  AllFiles->SetPropertyColumns({"Notes"});
  // The pair would take units 32,767 and 32,768.
  AllFiles->Item(2)->SetProperties(
      {PropertyCell{PropertyCell::Kind::Text, std::string(32766, 'a') + "\xF0\x9F\x98\x80z", 0}});
  AllFiles->Item(3)->SetProperties(
      {PropertyCell{PropertyCell::Kind::Text, std::string(32767, 'k'), 0}});  // fits exactly
  std::vector<std::string> notices;
  const ReportNotice notice = [&](const std::string& told) { notices.push_back(told); };

  const fs::path target = fs::path(dir_.Root()) / "report.xls";
  WriteExcelReport(target, notice);
  // Two texts are cut, the name of record 1 and the note of record 2. The first is described in
  // full and the other is merely counted; the note of record 3 fits and does not count.
  EXPECT_EQ(notices, std::vector<std::string>{
                         "The text of the column \"Browsername\" of \"/cad/long.ipt\" is longer "
                         "than an Excel 97-2003 cell holds (32,767 characters) and was cut there; "
                         "1 more text was cut too."});
  // Sheet index 1 is the second sheet, where the report lies. Row 0 holds the headings, so rows 1
  // to 3 are the three records.
  const CommandResult read = RunCommand(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(1)\n"
      "print(len(s.cell_value(1, 0)), len(s.cell_value(2, 9)), s.cell_value(2, 9)[-1], "
      "len(s.cell_value(3, 9)))\" " +
      Quote(target.string()));
  // The 40,000 characters end at 32,767. In record 2 the pair would straddle the limit, so the
  // text stops before it, at 32,766 units with an "a" last.
  EXPECT_EQ(read.output, "32767 32766 a 32767\n");
}

// Reads a little-endian 16-bit value: the bytes 09 08 give 0x0809. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended into the upper half, and at() throws when the
// position is past the end.
std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// The low half comes first. The high half is widened to 32 bits before the shift, which could
// otherwise overflow a signed int.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  return U16At(bytes, at) | static_cast<std::uint32_t>(U16At(bytes, at + 2)) << 16;
}

// The records of the stream, walked by their headers.
struct StreamRecord {
  // Position of the record's 4-byte header in the whole stream; its data begins 4 bytes later.
  std::size_t offset;
  std::uint16_t type;
  std::string data;
};

// Started at 0, the walk ends with the globals. Started at a sheet, it does not stop at that
// sheet's end but runs on through later sheets until the padding or the end of the stream.
std::vector<StreamRecord> Records(const std::string& stream, std::size_t from) {
  std::vector<StreamRecord> records;
  for (std::size_t at = from; at + 4 <= stream.size();) {
    const std::uint16_t type = U16At(stream, at), size = U16At(stream, at + 2);
    if (type == 0 && size == 0) break;  // padding
    records.push_back({at, type, stream.substr(at + 4, size)});
    at += 4 + size;
    if (type == 0x000A && from == 0) break;  // end of the globals
  }
  return records;
}

TEST_F(ExcelReportTest, StreamRecordsStayWithinTheLimitAndTheirOffsetsPointWhereTheySay) {
  WorkbookApplication app;
  const auto workbook = app.Workbooks().Add();
  auto sheet = workbook->Sheets().Add(workbook->Sheets().Item(1));
  // Gives each cell a different text, so the 27,000 cells need 27,000 shared strings. The Cyrillic
  // letter does not fit an 8-bit string, which forces two bytes per character.
  auto text = [](int row, int column) {
    return "text " + std::to_string(row) + "/" + std::to_string(column) + " ü Ж";
  };
  // Filled row by row, so that string number n belongs to row n / 9 + 1 and column n % 9 + 1. The
  // bucket check below relies on this order.
  for (int row = 1; row <= 3000; ++row) {
    for (int column = 1; column <= 9; ++column)
      sheet->Cells(row, column).SetValue(text(row, column));
  }
  const std::string stream = WorkbookStream(*workbook);
  const auto globals = Records(stream, 0);
  int continues = 0;
  std::vector<std::uint32_t> sheetOffsets;
  std::string extsst;
  for (const auto& r : globals) {
    EXPECT_LE(r.data.size(), 8224u) << "record " << std::hex << r.type;
    if (r.type == 0x003C) ++continues;
    // A sheet's entry in the globals begins with the 32-bit stream position of that sheet's first
    // record.
    if (r.type == 0x0085) sheetOffsets.push_back(U32At(r.data, 0));
    if (r.type == 0x00FF) extsst = r.data;
  }
  // At about 30 bytes each the strings come to over 800,000 bytes, so the table must spread over
  // many continuation records of at most 8224 bytes.
  EXPECT_GT(continues, 10);

  ASSERT_EQ(sheetOffsets.size(), 2u);
  for (const auto offset : sheetOffsets) {
    const auto records = Records(stream, offset);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().type, 0x0809);
    EXPECT_EQ(U16At(records.front().data, 2), 0x0010);  // a worksheet
    for (const auto& r : records) EXPECT_LE(r.data.size(), 8224u);
  }

  // Each EXTSST bucket names where its first string starts: in the stream, and inside the
  // SST or CONTINUE record that holds it.
  ASSERT_GE(extsst.size(), 10u);
  const unsigned perBucket = U16At(extsst, 0);
  const std::size_t buckets = (extsst.size() - 2) / 8;
  // Rounded up, as the last bucket may be partly filled: 211 strings per bucket would give 27000 /
  // 211 = 127.96, hence 128 buckets.
  EXPECT_EQ(buckets, (27000 + perBucket - 1) / perBucket);
  for (std::size_t k = 0; k < buckets; ++k) {
    const std::uint32_t at = U32At(extsst, 2 + 8 * k);
    const std::uint16_t inRecord = U16At(extsst, 6 + 8 * k);
    const std::size_t index = k * perBucket;
    // For example, string 10 is row 10 / 9 + 1 = 2 and column 10 % 9 + 1 = 2, "text 2/2 ü Ж": 14
    // bytes in UTF-8 but 12 units.
    const auto expected = text(static_cast<int>(index / 9) + 1, static_cast<int>(index % 9) + 1);
    const std::size_t units = expected.size() - 2;  // "ü" and "Ж" take two bytes, one unit
    ASSERT_GE(at, inRecord);
    // The offset inside the record counts from its header, so subtracting it from the stream
    // position must land on the record's type.
    const std::uint16_t recordType = U16At(stream, at - inRecord);
    EXPECT_TRUE(recordType == 0x00FC || recordType == 0x003C) << "bucket " << k;
    // A string starts with its 16-bit length in units, so a wrong position would hardly match
    // here.
    EXPECT_EQ(U16At(stream, at), units) << "bucket " << k;
  }
}

}  // namespace
}  // namespace vellum::test
