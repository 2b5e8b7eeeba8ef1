// The in-process workbook engine: application, workbooks, sheets, cells, ranges, AutoFilter,
// AutoFit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellum {

class Workbook;
class Worksheet;
class WorkbookApplication;

// The number the engine raises for a method that cannot do what it was asked (as Excel does).
constexpr std::int32_t ApplicationDefinedError = 1004;

// The grid limits of an Excel 97-2003 worksheet.
constexpr int MaxSheetRows = 65536;
constexpr int MaxSheetColumns = 256;

// A rectangle of cells, 1-based and inclusive.
struct CellArea {
  int firstRow = 1;
  int firstColumn = 1;
  int lastRow = 1;
  int lastColumn = 1;

  bool operator==(const CellArea&) const = default;
};

// How a number cell shows its value.
enum class NumberFormat : std::uint8_t {
  General,   // the shortest decimal that reads back the same
  DateTime,  // a date serial (days since 1899-12-30) as yyyy-mm-dd hh:mm:ss
};

struct NumberCell {
  double value = 0;
  NumberFormat format = NumberFormat::General;
};

// A date serial for seconds since 1970-01-01 UTC.
double DateSerial(double unixSeconds);

// A worksheet's column letters: 1 -> "A", 27 -> "AA".
std::string ColumnLetters(int column);

// "A1", "A1:I4", "A:A", "B:D" as an area; nullopt for anything else or beyond the grid.
std::optional<CellArea> ParseAddress(std::string_view address);

// A view on an area of one sheet; cheap to copy.
class Range {
 public:
  Range(std::shared_ptr<Worksheet> sheet, CellArea area);

  const CellArea& Area() const { return area_; }
  Worksheet& Sheet() const { return *sheet_; }
  std::string Address() const;  // "$A$1", "$A$1:$I$4"

  // Every cell of the area gets the text; an empty text leaves the cell empty.
  void SetValue(const std::string& text);
  // Every cell of the area gets the number (finite), shown in that format.
  void SetNumber(double value, NumberFormat format = NumberFormat::General);
  // The text of the area's first cell.
  const std::string& Value() const;

  // Makes the area the selection of its sheet, which must be the active sheet.
  void Select();
  // Switches the sheet's AutoFilter on for the current region around the area's first cell.
  void AutoFilter();
  // The whole columns of the area (all rows).
  Range EntireColumn() const;
  // Fits the width of each column of an entire-column range to its widest text.
  void AutoFit();

 private:
  std::shared_ptr<Worksheet> sheet_;
  CellArea area_;
};

class Worksheet : public std::enable_shared_from_this<Worksheet> {
 public:
  explicit Worksheet(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // The cell at row 1..65536, column 1..256; outside that it raises the error type.
  Range Cells(int row, int column);
  // An area of this sheet by its address ("A1", "A:A").
  Range Area(std::string_view address);

  // The stored text of a cell, for a number cell the text it shows; empty for a cell never set
  // (or outside the grid).
  const std::string& Text(int row, int column) const;
  void SetText(int row, int column, const std::string& text);
  // A number cell's value; its shown text counts as the cell's text everywhere else (regions,
  // widths).
  void SetNumber(int row, int column, double value, NumberFormat format);
  // The number of a number cell; null for a text or empty cell.
  const NumberCell* Number(int row, int column) const;
  bool HasNumbers() const { return !numbers_.empty(); }
  bool HasDates() const { return dates_ > 0; }

  // The rows and columns holding texts: 0 when the sheet is empty.
  int UsedRows() const { return static_cast<int>(rows_.size()); }
  int UsedColumns() const { return usedColumns_; }
  const std::vector<std::string>& Row(int row) const;  // row 1..UsedRows(); may be shorter

  // The block of non-empty cells around a cell, bounded by empty rows and columns.
  CellArea CurrentRegion(int row, int column) const;

  const CellArea& Selection() const { return selection_; }
  void SetSelection(const CellArea& area) { selection_ = area; }

  const std::optional<CellArea>& AutoFilterArea() const { return autoFilter_; }
  void SetAutoFilterArea(std::optional<CellArea> area) { autoFilter_ = area; }

  // Column width in 1/256 of the default font's character width; nullopt: the standard width.
  std::optional<int> ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width256);
  // Width of the widest text of a column in character units, 0 when the column holds none.
  double WidestText(int column) const;

 private:
  friend class Workbook;
  friend class Range;
  std::string name_;
  std::vector<std::vector<std::string>> rows_;
  int usedColumns_ = 0;
  CellArea selection_;
  std::optional<CellArea> autoFilter_;
  std::vector<int> columnWidths_;  // 0: not set
  // Number cells by (row - 1) * 256 + column - 1; the few there are, beside the texts.
  std::unordered_map<std::uint32_t, NumberCell> numbers_;
  int dates_ = 0;
  Workbook* workbook_ = nullptr;
};

// The sheets of one workbook, 1-based (all of them worksheets).
class SheetCollection {
 public:
  explicit SheetCollection(Workbook& workbook) : workbook_(&workbook) {}
  int Count() const;
  std::shared_ptr<Worksheet> Item(int index) const;
  // A new worksheet after `after` (a sheet of this workbook); it becomes the active sheet.
  std::shared_ptr<Worksheet> Add(const std::shared_ptr<Worksheet>& after);

 private:
  Workbook* workbook_;
};

class Workbook {
 public:
  explicit Workbook(WorkbookApplication& app);
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  SheetCollection Sheets() { return SheetCollection(*this); }
  SheetCollection Worksheets() { return SheetCollection(*this); }
  const std::vector<std::shared_ptr<Worksheet>>& AllSheets() const { return sheets_; }
  std::shared_ptr<Worksheet> ActiveSheet() const { return activeSheet_.lock(); }
  int ActiveSheetIndex() const;  // 1-based

  const std::string& FullName() const { return fullName_; }
  bool IsOpen() const { return app_ != nullptr; }

  // Writes the workbook as an Excel 97-2003 file; the target is replaced only once complete.
  // accessMode 1 keeps the sharing mode (the only one the engine knows).
  void SaveAs(const std::string& fileName, int accessMode = 1);
  // Takes the workbook out of the application; its sheets go with it.
  void Close();

 private:
  friend class SheetCollection;
  friend class WorkbookCollection;
  friend class WorkbookApplication;
  std::shared_ptr<Worksheet> NewSheet();

  WorkbookApplication* app_;
  std::vector<std::shared_ptr<Worksheet>> sheets_;
  std::weak_ptr<Worksheet> activeSheet_;
  int sheetsCreated_ = 0;
  std::string fullName_;
};

// The open workbooks of the application, 1-based.
class WorkbookCollection {
 public:
  explicit WorkbookCollection(WorkbookApplication& app) : app_(&app) {}
  int Count() const;
  std::shared_ptr<Workbook> Item(int index) const;
  // A new workbook with one empty sheet; it becomes the active workbook.
  std::shared_ptr<Workbook> Add();

 private:
  WorkbookApplication* app_;
};

// The stand-in for the spreadsheet application; the unqualified members (Sheets, Range,
// Selection, Columns) work on the active workbook and its active sheet.
class WorkbookApplication {
 public:
  WorkbookApplication() = default;
  ~WorkbookApplication();
  WorkbookApplication(const WorkbookApplication&) = delete;
  WorkbookApplication& operator=(const WorkbookApplication&) = delete;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }

  WorkbookCollection Workbooks() { return WorkbookCollection(*this); }
  std::shared_ptr<Workbook> ActiveWorkbook() const;
  std::shared_ptr<Worksheet> ActiveSheet() const;

  SheetCollection Sheets();
  vellum::Range Range(std::string_view address);
  vellum::Range Selection();
  vellum::Range Columns(std::string_view columns);

 private:
  friend class Workbook;
  friend class WorkbookCollection;
  std::shared_ptr<Worksheet> RequireActiveSheet(const char* member) const;

  bool visible_ = false;
  std::vector<std::shared_ptr<Workbook>> workbooks_;
  std::weak_ptr<Workbook> activeWorkbook_;
};

// Creates the application for ConnectExcel; tests replace it (one that throws stands for a
// spreadsheet application that cannot be started).
using WorkbookApplicationFactory = std::function<std::shared_ptr<WorkbookApplication>()>;
void SetWorkbookApplicationFactory(WorkbookApplicationFactory factory);  // empty: the default
std::shared_ptr<WorkbookApplication> CreateWorkbookApplication();

}  // namespace vellum
