// The workbook engine: addresses, sheets, selection, the AutoFilter's region, AutoFit widths.
#include <gtest/gtest.h>

#include "core/Error.h"
#include "reports/Workbook.h"

namespace vellum {
namespace {

// An area is top row, left column, bottom row, right column. Dollar signs and the case of letters
// do not matter, and swapped corners are put in order: "i4:a1" gives rows 1 to 4 and columns 1 to
// 9. Whole columns span all 65,536 rows. The last column is IV, 9 * 26 + 22 = 256, so IW is
// refused, as is a cell mixed with a column.
TEST(WorkbookAddress, ParsesCellsAreasAndColumns) {
  struct Case {
    const char* text;
    std::optional<CellArea> area;
  };
  const Case cases[] = {
      {"A1", CellArea{1, 1, 1, 1}},
      {"$B$3", CellArea{3, 2, 3, 2}},
      {"i4:a1", CellArea{1, 1, 4, 9}},
      {"A:A", CellArea{1, 1, 65536, 1}},
      {"B:D", CellArea{1, 2, 65536, 4}},
      {"IV65536", CellArea{65536, 256, 65536, 256}},
      {"IW1", std::nullopt},
      {"A65537", std::nullopt},
      {"A0", std::nullopt},
      {"A", std::nullopt},
      {"A1:B", std::nullopt},
      {"", std::nullopt},
      {"1A", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAddress(c.text), c.area) << c.text;
  EXPECT_EQ(ColumnLetters(1), "A");
  EXPECT_EQ(ColumnLetters(26), "Z");
  // Letters have no zero digit, so after Z (26) comes AA, 1 * 26 + 1 = 27.
  EXPECT_EQ(ColumnLetters(27), "AA");
  EXPECT_EQ(ColumnLetters(256), "IV");
}

TEST(WorkbookSheets, NewWorkbookHasOneSheetAndAddedSheetsGoAfterTheGivenOne) {
  WorkbookApplication app;
  const auto book = app.Workbooks().Add();
  EXPECT_EQ(app.ActiveWorkbook(), book);
  ASSERT_EQ(book->Sheets().Count(), 1);
  const auto first = book->Sheets().Item(1);
  EXPECT_EQ(first->Name(), "Sheet1");
  EXPECT_EQ(app.ActiveSheet(), first);

  // Passing the last sheet of the active workbook appends at the end. The new sheet also becomes
  // the active one.
  const auto second = book->Sheets().Add(app.Sheets().Item(book->Sheets().Count()));
  EXPECT_EQ(second->Name(), "Sheet2");
  EXPECT_EQ(book->Worksheets().Item(2), second);
  EXPECT_EQ(app.ActiveSheet(), second);
  const auto middle = book->Sheets().Add(first);
  EXPECT_EQ(book->Sheets().Item(2), middle);
  EXPECT_EQ(book->Sheets().Item(3), second);
  // The number in a name follows the order of creation, not the position: the third sheet made
  // stands second but is called "Sheet3".
  EXPECT_EQ(middle->Name(), "Sheet3");

  try {
    book->Sheets().Item(4);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::SubscriptOutOfRange);
  }
  const auto other = app.Workbooks().Add();
  EXPECT_THROW(other->Sheets().Add(first), Error);  // a sheet of another workbook
  EXPECT_EQ(app.Sheets().Count(), 1);               // the global Sheets follow the active workbook
}

TEST(WorkbookSheets, CellsOutsideTheGridAndClosedWorkbooksRaise) {
  WorkbookApplication app;
  const auto book = app.Workbooks().Add();
  const auto sheet = book->Sheets().Item(1);
  EXPECT_THROW(sheet->Cells(0, 1), Error);
  EXPECT_THROW(sheet->Cells(65537, 1), Error);
  EXPECT_THROW(sheet->Cells(1, 257), Error);
  // The last cell of the grid is still valid; the calls above go just past its edges or below 1.
  sheet->Cells(65536, 256).SetValue("corner");
  EXPECT_EQ(sheet->Text(65536, 256), "corner");

  book->Close();
  EXPECT_EQ(app.Workbooks().Count(), 0);
  EXPECT_EQ(app.ActiveWorkbook(), nullptr);
  // The test still holds the workbook object after Close, so using it again must raise an Error,
  // not act on a book the application has dropped.
  EXPECT_THROW(book->Close(), Error);
  EXPECT_THROW(book->SaveAs("/tmp/never.xls"), Error);
  EXPECT_THROW(app.Range("A1"), Error);  // no active sheet
}

TEST(WorkbookSelection, SelectWorksOnTheActiveSheetOnly) {
  WorkbookApplication app;
  const auto book = app.Workbooks().Add();
  const auto first = book->Sheets().Item(1);
  const auto second = book->Sheets().Add(first);
  // The sheet added last is active, so selecting on the first one raises and leaves its selection
  // at A1, as the final check shows. app.Range goes to the active sheet instead.
  EXPECT_THROW(first->Area("B2").Select(), Error);
  app.Range("B2:C3").Select();
  EXPECT_EQ(second->Selection(), (CellArea{2, 2, 3, 3}));
  EXPECT_EQ(app.Selection().Address(), "$B$2:$C$3");
  EXPECT_EQ(first->Selection(), (CellArea{1, 1, 1, 1}));
}

// Grids of texts as lines; '.' is an empty cell.
void Fill(Worksheet& sheet, const std::vector<std::string>& lines) {
  for (std::size_t r = 0; r < lines.size(); ++r) {
    for (std::size_t c = 0; c < lines[r].size(); ++c) {
      if (lines[r][c] != '.') {
        sheet.SetText(static_cast<int>(r) + 1, static_cast<int>(c) + 1,
                      std::string(1, lines[r][c]));
      }
    }
  }
}

// From one cell the region grows over touching texts, diagonals included, and becomes the box
// around them. In "header and records" the gap in row 2 splits nothing, and the single text in row
// 4, column 9 stretches the box to {1, 1, 4, 9}. In the last case the empty B2 touches A1 and so
// belongs to the box.
TEST(WorkbookAutoFilter, CoversTheRegionAroundTheSelectedCell) {
  struct Case {
    const char* name;
    std::vector<std::string> grid;
    const char* from;
    CellArea expected;
  };
  const Case cases[] = {
      {"header only", {"xxxxxxxxx"}, "A1", {1, 1, 1, 9}},
      {"header and records",
       {"xxxxxxxxx", "xxxx.xxxx", "x........", "........x"},
       "A1",
       {1, 1, 4, 9}},
      {"an empty row ends it", {"xxx", "xxx", "...", "xxx"}, "A1", {1, 1, 2, 3}},
      {"an empty column ends it", {"xx.x", "xx.x"}, "A1", {1, 1, 2, 2}},
      {"diagonal neighbours join", {"x..", ".x.", "..x"}, "A1", {1, 1, 3, 3}},
      {"grows up and left too", {"xxx", "xxx", "xxx"}, "C3", {1, 1, 3, 3}},
      {"an empty cell beside texts", {"x.", ".."}, "B2", {1, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, so no text or filter from the case before can widen the
    // region.
    WorkbookApplication app;
    const auto sheet = app.Workbooks().Add()->Sheets().Item(1);
    Fill(*sheet, c.grid);
    app.Range(c.from).Select();
    app.Selection().AutoFilter();
    ASSERT_TRUE(sheet->AutoFilterArea().has_value());
    EXPECT_EQ(*sheet->AutoFilterArea(), c.expected);
  }
}

TEST(WorkbookAutoFilter, AnAreaFiltersItselfAndAnIsolatedEmptyCellFails) {
  WorkbookApplication app;
  const auto sheet = app.Workbooks().Add()->Sheets().Item(1);
  Fill(*sheet, {"xxx", "xxx"});
  // Two cells count as an explicit area and are taken as given, though the texts around them reach
  // to C2. Only a single cell is grown into its region.
  app.Range("A1:B1").AutoFilter();
  EXPECT_EQ(*sheet->AutoFilterArea(), (CellArea{1, 1, 1, 2}));
  try {
    // E5 is empty and has no text beside it, so there is no region to filter and the call raises.
    app.Range("E5").AutoFilter();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ApplicationDefinedError);
  }
}

TEST(WorkbookAutoFit, FitsTheWidestTextWithRoomForTheFilterButton) {
  WorkbookApplication app;
  const auto sheet = app.Workbooks().Add()->Sheets().Item(1);
  sheet->Cells(1, 1).SetValue("Dirty");
  sheet->Cells(2, 1).SetValue("False");
  sheet->Cells(1, 2).SetValue("Browsername");
  sheet->Cells(2, 2).SetValue("ab");
  sheet->Cells(1, 3).SetValue("部品部品部品");  // six wide characters take twelve cells
  sheet->Cells(1, 4).SetValue(std::string(300, 'x'));
  // Column E is empty, so the filter's region from A1 ends at D and this text lies outside it.
  sheet->Cells(5, 6).SetValue("outside the filter");
  app.Range("A1").Select();
  app.Selection().AutoFilter();
  for (const char* columns : {"A:A", "B:B", "C:C", "D:D", "E:E", "F:F"}) {
    app.Columns(columns).EntireColumn().AutoFit();
  }
  // Gives -1 where no width was set, so a column left at the standard width can be told from a
  // fitted one.
  const auto width = [&](int column) { return sheet->ColumnWidth(column).value_or(-1); };
  // Widths count in 1/256 of a character. The longest text has 5 characters, 0.75 is margin and
  // 2.5 is room for the filter button: 8.25 * 256 = 2112.
  EXPECT_EQ(width(1), static_cast<int>((5 + 0.75 + 2.5) * 256));
  EXPECT_EQ(width(2), static_cast<int>((11 + 0.75 + 2.5) * 256));
  EXPECT_EQ(width(3), static_cast<int>((12 + 0.75 + 2.5) * 256));
  // 300 characters would need more than the widest column allows, so the width stops at 255
  // characters.
  EXPECT_EQ(width(4), 255 * 256);
  EXPECT_EQ(width(5), -1);  // an empty column keeps the standard width
  EXPECT_EQ(width(6), static_cast<int>((18 + 0.75) * 256));  // no button outside the filter
  EXPECT_THROW(app.Range("A1").AutoFit(), Error);            // only whole columns fit
}

}  // namespace
}  // namespace vellum
