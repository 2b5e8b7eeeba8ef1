// The workbook engine's object model.
#include "reports/Workbook.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/CaseFold.h"
#include "core/Error.h"
#include "core/Text.h"
#include "reports/ByteSink.h"
#include "reports/XlsWriter.h"

namespace vellum {
namespace {

// Text and Row return references, so they need lasting empty objects to refer to for cells and
// rows that hold nothing.
const std::string EmptyText;
const std::vector<std::string> EmptyRow;

// Builds the error without throwing it; the callers write the throw themselves, as they do with
// the two helpers below.
Error MethodFailed(const std::string& method, const std::string& object) {
  return Error(ApplicationDefinedError, method + " method of " + object + " class failed");
}

Error GlobalFailed(const std::string& member) {
  return Error(ApplicationDefinedError, "Method '" + member + "' of object '_Global' failed");
}

Error SubscriptOutOfRange() {
  return Error(ErrorNumber::SubscriptOutOfRange, "Subscript out of range");
}

// Letters "A".."IV" as a column number; 0 when they are not one.
int ParseColumn(std::string_view letters) {
  // Two letters at most also keep the sum below small, so it cannot overflow.
  if (letters.empty() || letters.size() > 2) return 0;
  int column = 0;
  for (char c : letters) {
    c = AsciiUpper(c);
    if (c < 'A' || c > 'Z') return 0;
    // Base 26 with digits from 1 to 26 and no zero: "IV" is 9 * 26 + 22 = 256.
    column = column * 26 + (c - 'A' + 1);
  }
  return column <= MaxSheetColumns ? column : 0;
}

// "A1", "$A$1" or (columnsOnly) "A", "$A"; row 0 stands for "no row given".
bool ParseReference(std::string_view text, int* row, int* column) {
  // The "$" signs are accepted and dropped, as absolute and relative references mean the same
  // here. On failure column may already be overwritten, so callers must not use the outputs then.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  const std::size_t lettersStart = i;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  *column = ParseColumn(text.substr(lettersStart, i - lettersStart));
  if (*column == 0) return false;
  // Letters alone name a whole column; row 0 tells ParseAddress so, since a written row 0 is
  // refused further down.
  if (i == text.size()) {
    *row = 0;
    return true;
  }
  if (text[i] == '$') ++i;
  // Refuses "A$" without digits, and more than five digits, which keeps value at 99999 or less
  // before the range check.
  if (i == text.size() || text.size() - i > 5) return false;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value < 1 || value > MaxSheetRows) return false;
  *row = value;
  return true;
}

// Display width of one code point in character cells: East Asian wide forms take two,
// combining marks none.
int CharacterCells(char32_t cp) {
  // Zero-width characters and direction marks (U+200B to U+200F) take no cell either.
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F)) return 0;
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
      (cp >= 0x20000 && cp <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// NextCodePoint moves i past the code point it reads, which is why the loop has no step of its
// own.
int TextCells(const std::string& text) {
  int cells = 0;
  for (std::size_t i = 0; i < text.size();) cells += CharacterCells(NextCodePoint(text, i));
  return cells;
}

// AutoFit's margin around the text, and the filter's drop-down button, in character units.
constexpr double CellPadding = 0.75;
// AutoFit adds this only for columns inside the filter area, so the filter has to be set before
// the columns are fitted.
constexpr double FilterButton = 2.5;
constexpr int MaxColumnWidthCharacters = 255;

// 1970-01-01 as a date serial of the 1900 date system.
constexpr double UnixEpochSerial = 25569;

// Numbers the cells row by row from 0; with 256 columns, row 2, column 3 gets 256 + 2 = 258. Row
// and column must be in range, or two cells would share a key.
std::uint32_t CellKey(int row, int column) {
  return static_cast<std::uint32_t>(row - 1) * MaxSheetColumns +
         static_cast<std::uint32_t>(column - 1);
}

// What a number cell shows, as a spreadsheet application shows it in that format.
std::string ShownNumber(double value, NumberFormat format) {
  char buffer[64];
  if (format == NumberFormat::General) {
    // Gives the shortest digits that read back as the same double, whatever the locale, so 0.1
    // shows as "0.1".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
  }
  // Days to the civil calendar, after H. Hinnant's algorithm; the time to the nearest second.
  const auto seconds = static_cast<long long>(std::llround((value - UnixEpochSerial) * 86400));
  long long days = seconds / 86400, rest = seconds % 86400;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest. For 25568.75 the
  // seconds are -21600: days 0 and rest -21600 become -1 and 64800, which is 1969-12-31 18:00:00.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts days from 0000-03-01. With years starting in March the leap day comes last and the
  // month lengths follow one formula.
  const long long z = days + 719468;
  // An era is 400 years, or 146097 days; the correction for negative z makes the division round
  // down, so doe stays between 0 and 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March as 0. For serial 25569.5, doe is 135080, yoe 369 and doy 306, so mp
  // is 10 and day 1.
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1: 369 + 4 * 400 +
  // 1 = 1970, shown as "1970-01-01 12:00:00".
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month,
                day, rest / 3600, rest / 60 % 60, rest % 60);
  return buffer;
}

}  // namespace

// One day is 1.0 and the time of day its fraction, so 129600 seconds give 25570.5. No time zone is
// applied.
double DateSerial(double unixSeconds) { return unixSeconds / 86400 + UnixEpochSerial; }

// The reverse of ParseColumn. Taking 1 off before each division makes up for the missing zero
// digit: 28 gives B, then 1 gives A, so "AB"; 26 gives "Z" alone. Zero or less gives an empty
// string.
std::string ColumnLetters(int column) {
  std::string letters;
  while (column > 0) {
    const int digit = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + digit));
    column = (column - 1) / 26;
  }
  return letters;
}

// Corners may come in any order: "C5:A2" gives rows 2 to 5 and columns 1 to 3. "A:C" covers those
// columns at full height, while "A1:B" mixes the two forms and is refused. A second colon fails in
// ParseReference.
std::optional<CellArea> ParseAddress(std::string_view address) {
  const auto colon = address.find(':');
  const std::string_view first = address.substr(0, colon);
  const std::string_view second =
      colon == std::string_view::npos ? first : address.substr(colon + 1);
  int row1 = 0, column1 = 0, row2 = 0, column2 = 0;
  if (!ParseReference(first, &row1, &column1) || !ParseReference(second, &row2, &column2)) {
    return std::nullopt;
  }
  // Either two cells or two whole columns ("A:A"); a lone letter is no address.
  if ((row1 == 0) != (row2 == 0)) return std::nullopt;
  if (row1 == 0) {
    if (colon == std::string_view::npos) return std::nullopt;
    row1 = 1;
    row2 = MaxSheetRows;
  }
  CellArea area{std::min(row1, row2), std::min(column1, column2), std::max(row1, row2),
                std::max(column1, column2)};
  return area;
}

// Range

Range::Range(std::shared_ptr<Worksheet> sheet, CellArea area)
    : sheet_(std::move(sheet)), area_(area) {}

// Whole columns are written with their row numbers too, from row 1 to the last row, not as
// "$A:$A".
std::string Range::Address() const {
  std::string text = "$" + ColumnLetters(area_.firstColumn) + "$" + std::to_string(area_.firstRow);
  if (area_.lastRow != area_.firstRow || area_.lastColumn != area_.firstColumn) {
    text += ":$" + ColumnLetters(area_.lastColumn) + "$" + std::to_string(area_.lastRow);
  }
  return text;
}

// Writes the text into every cell of the area, one by one. On whole columns that visits every row
// of the sheet.
void Range::SetValue(const std::string& text) {
  for (int row = area_.firstRow; row <= area_.lastRow; ++row) {
    for (int column = area_.firstColumn; column <= area_.lastColumn; ++column) {
      sheet_->SetText(row, column, text);
    }
  }
}

void Range::SetNumber(double value, NumberFormat format) {
  for (int row = area_.firstRow; row <= area_.lastRow; ++row) {
    for (int column = area_.firstColumn; column <= area_.lastColumn; ++column) {
      sheet_->SetNumber(row, column, value, format);
    }
  }
}

// For an area of several cells this is the text of its top left one.
const std::string& Range::Value() const { return sheet_->Text(area_.firstRow, area_.firstColumn); }

// A selection can be made only on the active sheet of an open workbook; a sheet in the background
// has to be activated first.
void Range::Select() {
  Workbook* workbook = sheet_->workbook_;
  if (workbook == nullptr || !workbook->IsOpen() || workbook->ActiveSheet() != sheet_) {
    throw MethodFailed("Select", "Range");
  }
  sheet_->SetSelection(area_);
}

void Range::AutoFilter() {
  // A single cell filters the block around it; a larger area filters itself.
  CellArea area = area_;
  // CurrentRegion can give back the same single cell. If that holds a text it becomes the filter
  // area by itself; if it is empty there is nothing to filter.
  if (area.firstRow == area.lastRow && area.firstColumn == area.lastColumn) {
    area = sheet_->CurrentRegion(area.firstRow, area.firstColumn);
    if (area.firstRow == area.lastRow && area.firstColumn == area.lastColumn &&
        sheet_->Text(area.firstRow, area.firstColumn).empty()) {
      throw MethodFailed("AutoFilter", "Range");
    }
  }
  sheet_->SetAutoFilterArea(area);
}

// Keeps the columns and widens the rows to the full sheet, which is the form AutoFit requires.
Range Range::EntireColumn() const {
  return Range(sheet_, CellArea{1, area_.firstColumn, MaxSheetRows, area_.lastColumn});
}

// Works only on whole columns, as EntireColumn and Columns give them. A widest text of 10 cells
// makes 10.75 characters, stored as 2752 in units of 1/256; under a filter button it is 13.25,
// stored as 3392.
void Range::AutoFit() {
  if (area_.firstRow != 1 || area_.lastRow != MaxSheetRows) throw MethodFailed("AutoFit", "Range");
  const auto& filter = sheet_->AutoFilterArea();
  for (int column = area_.firstColumn; column <= area_.lastColumn; ++column) {
    const double text = sheet_->WidestText(column);
    if (text == 0) continue;  // an empty column keeps its width
    double width = text + CellPadding;
    if (filter && column >= filter->firstColumn && column <= filter->lastColumn) {
      width += FilterButton;
    }
    // Capped after both additions, so the stored width is 65280 at most.
    width = std::min(width, static_cast<double>(MaxColumnWidthCharacters));
    sheet_->SetColumnWidth(column, static_cast<int>(std::lround(width * 256)));
  }
}

// Worksheet

Range Worksheet::Cells(int row, int column) {
  // shared_from_this needs a sheet owned by a shared pointer, as NewSheet makes it. The Range
  // holds that pointer and so keeps the sheet alive.
  if (row < 1 || row > MaxSheetRows || column < 1 || column > MaxSheetColumns) {
    throw Error(ApplicationDefinedError, "Application-defined or object-defined error");
  }
  return Range(shared_from_this(), CellArea{row, column, row, column});
}

Range Worksheet::Area(std::string_view address) {
  const auto area = ParseAddress(address);
  if (!area) throw Error(ApplicationDefinedError, "Method 'Range' of object '_Worksheet' failed");
  return Range(shared_from_this(), *area);
}

// Positions outside the stored rows read as empty instead of failing. The reference is into the
// sheet itself, so a later SetText can change or invalidate it.
const std::string& Worksheet::Text(int row, int column) const {
  if (row < 1 || row > UsedRows() || column < 1) return EmptyText;
  const auto& cells = rows_[row - 1];
  return static_cast<std::size_t>(column) <= cells.size() ? cells[column - 1] : EmptyText;
}

void Worksheet::SetText(int row, int column, const std::string& text) {
  if (row < 1 || row > MaxSheetRows || column < 1 || column > MaxSheetColumns) {
    throw Error(ApplicationDefinedError, "Application-defined or object-defined error");
  }
  // A text replaces a number, so the old number goes first, together with its share in dates_, the
  // count of date cells. This also holds when the new text is empty.
  if (!numbers_.empty()) {
    if (auto number = numbers_.find(CellKey(row, column)); number != numbers_.end()) {
      if (number->second.format == NumberFormat::DateTime) --dates_;
      numbers_.erase(number);
    }
  }
  // Blanking a cell that is already empty must not enlarge the stored rows or usedColumns_.
  if (text.empty() && Text(row, column).empty()) return;
  if (row > UsedRows()) rows_.resize(row);
  auto& cells = rows_[row - 1];
  // Rows are stored only as long as their last written column, so their lengths differ and readers
  // must check the size.
  if (static_cast<std::size_t>(column) > cells.size()) cells.resize(column);
  cells[column - 1] = text;
  usedColumns_ = std::max(usedColumns_, column);
}

// A number is kept twice: as its shown text, which Text and WidestText use, and as the value with
// its format, which Number gives. NaN and infinity are refused before anything changes.
void Worksheet::SetNumber(int row, int column, double value, NumberFormat format) {
  if (!std::isfinite(value)) {
    throw Error(ApplicationDefinedError, "Application-defined or object-defined error");
  }
  SetText(row, column, ShownNumber(value, format));
  // Has to follow SetText, which erases any number of the cell. That also takes a replaced date
  // off dates_, so the increment below does not count the cell twice.
  numbers_[CellKey(row, column)] = NumberCell{value, format};
  if (format == NumberFormat::DateTime) ++dates_;
}

const NumberCell* Worksheet::Number(int row, int column) const {
  // The range check comes before the key, because a column past the end would give the key of a
  // cell in the next row.
  if (numbers_.empty() || row < 1 || row > MaxSheetRows || column < 1 || column > MaxSheetColumns) {
    return nullptr;
  }
  const auto number = numbers_.find(CellKey(row, column));
  return number == numbers_.end() ? nullptr : &number->second;
}

const std::vector<std::string>& Worksheet::Row(int row) const {
  if (row < 1 || row > UsedRows()) return EmptyRow;
  return rows_[row - 1];
}

// With texts in A1:B3 and D1, starting at A1 gives A1:B3: the empty column C stops the growth
// before D.
CellArea Worksheet::CurrentRegion(int row, int column) const {
  auto rowHasText = [this](int r, int c1, int c2) {
    const auto& cells = Row(r);
    // Bounds the scan to the cells the row holds; the callers pass columns one beyond the area,
    // which may not exist.
    const int last = std::min(c2, static_cast<int>(cells.size()));
    for (int c = std::max(c1, 1); c <= last; ++c) {
      if (!cells[c - 1].empty()) return true;
    }
    return false;
  };
  auto columnHasText = [this](int c, int r1, int r2) {
    const int last = std::min(r2, UsedRows());
    for (int r = std::max(r1, 1); r <= last; ++r) {
      if (!Text(r, c).empty()) return true;
    }
    return false;
  };
  // Grow side by side while a neighbouring row or column (corners included) holds a text.
  CellArea a{row, column, row, column};
  bool grown = true;
  // Another round is needed after any growth, since a wider area can touch rows that were out of
  // reach before. Each side stops at the sheet's edge or at the used area, so the loop ends.
  while (grown) {
    grown = false;
    while (a.lastRow < UsedRows() &&
           rowHasText(a.lastRow + 1, a.firstColumn - 1, a.lastColumn + 1)) {
      ++a.lastRow;
      grown = true;
    }
    while (a.firstRow > 1 && rowHasText(a.firstRow - 1, a.firstColumn - 1, a.lastColumn + 1)) {
      --a.firstRow;
      grown = true;
    }
    while (a.lastColumn < usedColumns_ &&
           columnHasText(a.lastColumn + 1, a.firstRow - 1, a.lastRow + 1)) {
      ++a.lastColumn;
      grown = true;
    }
    while (a.firstColumn > 1 && columnHasText(a.firstColumn - 1, a.firstRow - 1, a.lastRow + 1)) {
      --a.firstColumn;
      grown = true;
    }
  }
  return a;
}

// A stored 0 stands for no width set, which is what the resize in SetColumnWidth leaves in the
// columns it skips.
std::optional<int> Worksheet::ColumnWidth(int column) const {
  if (column < 1 || static_cast<std::size_t>(column) > columnWidths_.size() ||
      columnWidths_[column - 1] == 0) {
    return std::nullopt;
  }
  return columnWidths_[column - 1];
}

void Worksheet::SetColumnWidth(int column, int width256) {
  // A column out of range is ignored here, where SetText raises an error.
  if (column < 1 || column > MaxSheetColumns) return;
  if (static_cast<std::size_t>(column) > columnWidths_.size()) columnWidths_.resize(column);
  columnWidths_[column - 1] = width256;
}

// The result is in character cells, not bytes, and 0 for a column without text. Numbers count by
// their shown text. The column must be 1 or more.
double Worksheet::WidestText(int column) const {
  int widest = 0;
  for (const auto& cells : rows_) {
    if (static_cast<std::size_t>(column) <= cells.size()) {
      const std::string& text = cells[column - 1];
      // A text cannot take more cells than twice its bytes; skip the count when it cannot win.
      if (!text.empty() && static_cast<int>(text.size()) * 2 > widest) {
        widest = std::max(widest, TextCells(text));
      }
    }
  }
  return widest;
}

// SheetCollection

int SheetCollection::Count() const { return static_cast<int>(workbook_->sheets_.size()); }

std::shared_ptr<Worksheet> SheetCollection::Item(int index) const {
  // Indexes start at 1, so 0 is out of range like Count() + 1.
  if (index < 1 || index > Count()) throw SubscriptOutOfRange();
  return workbook_->sheets_[index - 1];
}

// The new sheet goes right behind after and becomes the active one. after must belong to this
// workbook; a null pointer is not found in the list and raises the error.
std::shared_ptr<Worksheet> SheetCollection::Add(const std::shared_ptr<Worksheet>& after) {
  auto& sheets = workbook_->sheets_;
  const auto at = std::find(sheets.begin(), sheets.end(), after);
  if (!workbook_->IsOpen() || at == sheets.end()) throw MethodFailed("Add", "Sheets");
  // NewSheet leaves the sheet list alone, so the position found above is still valid for the
  // insert.
  auto sheet = workbook_->NewSheet();
  sheets.insert(at + 1, sheet);
  workbook_->activeSheet_ = sheet;
  return sheet;
}

// Workbook

Workbook::Workbook(WorkbookApplication& app) : app_(&app) {}

// Only makes the sheet; the caller puts it into sheets_. The number in the name counts the sheets
// created, not those in the list.
std::shared_ptr<Worksheet> Workbook::NewSheet() {
  auto sheet = std::make_shared<Worksheet>("Sheet" + std::to_string(++sheetsCreated_));
  sheet->workbook_ = this;
  return sheet;
}

// Counts from 1; 0 means that the active sheet is not in the list.
int Workbook::ActiveSheetIndex() const {
  const auto active = ActiveSheet();
  const auto at = std::find(sheets_.begin(), sheets_.end(), active);
  return at == sheets_.end() ? 0 : static_cast<int>(at - sheets_.begin()) + 1;
}

void Workbook::SaveAs(const std::string& fileName, int accessMode) {
  if (!IsOpen() || accessMode != 1) throw MethodFailed("SaveAs", "Workbook");
  // The whole file is built first, so a failure on the way touches no file.
  const std::string bytes = XlsFileBytes(*this);
  AtomicFileSink sink(fileName);
  sink.Write(bytes);
  sink.Commit();
  // Set only after Commit has returned, so a failed save keeps the earlier name.
  fullName_ = fileName;
}

void Workbook::Close() {
  if (!IsOpen()) throw MethodFailed("Close", "Workbook");
  auto& open = app_->workbooks_;
  const auto at =
      std::find_if(open.begin(), open.end(), [this](const auto& w) { return w.get() == this; });
  // Asked before the list changes and while app_ is still set, as both are needed for the answer.
  const bool wasActive = app_->ActiveWorkbook().get() == this;
  std::shared_ptr<Workbook> keep;  // the caller may hold the last reference only through the list
  if (at != open.end()) {
    // Without this copy, erasing the last reference would destroy the workbook while its own
    // method is still running.
    keep = *at;
    open.erase(at);
  }
  if (wasActive) {
    // The workbook last in the list takes over, or none when the list is empty.
    app_->activeWorkbook_ = open.empty() ? std::weak_ptr<Workbook>() : open.back();
  }
  app_ = nullptr;
}

// WorkbookCollection

int WorkbookCollection::Count() const { return static_cast<int>(app_->workbooks_.size()); }

std::shared_ptr<Workbook> WorkbookCollection::Item(int index) const {
  if (index < 1 || index > Count()) throw SubscriptOutOfRange();
  return app_->workbooks_[index - 1];
}

// A new workbook starts with one sheet, so its active sheet is set from the beginning. The list
// owns the workbook; activeWorkbook_ is only a weak reference to it.
std::shared_ptr<Workbook> WorkbookCollection::Add() {
  auto workbook = std::make_shared<Workbook>(*app_);
  auto sheet = workbook->NewSheet();
  workbook->sheets_.push_back(sheet);
  workbook->activeSheet_ = sheet;
  app_->workbooks_.push_back(workbook);
  app_->activeWorkbook_ = workbook;
  return workbook;
}

// WorkbookApplication

WorkbookApplication::~WorkbookApplication() {
  // Callers may still hold workbooks after the application is gone; clearing the plain back
  // pointer keeps it from dangling.
  for (auto& workbook : workbooks_) workbook->app_ = nullptr;
}

std::shared_ptr<Workbook> WorkbookApplication::ActiveWorkbook() const {
  return activeWorkbook_.lock();
}

std::shared_ptr<Worksheet> WorkbookApplication::ActiveSheet() const {
  const auto workbook = ActiveWorkbook();
  return workbook ? workbook->ActiveSheet() : nullptr;
}

// The shared check of the global members; member is the name that appears in the error text.
std::shared_ptr<Worksheet> WorkbookApplication::RequireActiveSheet(const char* member) const {
  auto sheet = ActiveSheet();
  if (!sheet) throw GlobalFailed(member);
  return sheet;
}

SheetCollection WorkbookApplication::Sheets() {
  const auto workbook = ActiveWorkbook();
  if (!workbook) throw GlobalFailed("Sheets");
  return workbook->Sheets();
}

Range WorkbookApplication::Range(std::string_view address) {
  auto sheet = RequireActiveSheet("Range");
  const auto area = ParseAddress(address);
  if (!area) throw GlobalFailed("Range");
  // Qualified because inside this class Range alone names the member function.
  return vellum::Range(std::move(sheet), *area);
}

Range WorkbookApplication::Selection() {
  auto sheet = RequireActiveSheet("Selection");
  // Copied before the call below, since the order in which arguments are evaluated is not fixed
  // and sheet may already be moved from.
  const CellArea area = sheet->Selection();
  return vellum::Range(std::move(sheet), area);
}

Range WorkbookApplication::Columns(std::string_view columns) {
  auto sheet = RequireActiveSheet("Columns");
  std::string text(columns);
  // ParseAddress refuses a lone letter, so "B" is passed as "B:B".
  if (text.find(':') == std::string::npos) text += ":" + text;
  const auto area = ParseAddress(text);
  // "A1" becomes "A1:A1" and parses, but does not span the full height and is refused here.
  if (!area || area->firstRow != 1 || area->lastRow != MaxSheetRows) throw GlobalFailed("Columns");
  return vellum::Range(std::move(sheet), *area);
}

// Creation

namespace {
WorkbookApplicationFactory& Factory() {
  // Created on first use, so a factory can be set even while other static objects are being
  // initialised.
  static WorkbookApplicationFactory factory;
  return factory;
}
}  // namespace

void SetWorkbookApplicationFactory(WorkbookApplicationFactory factory) {
  Factory() = std::move(factory);
}

std::shared_ptr<WorkbookApplication> CreateWorkbookApplication() {
  // An empty factory, the initial state, falls through to the built-in engine; setting an empty
  // one brings that back.
  if (Factory()) return Factory()();
  return std::make_shared<WorkbookApplication>();
}

}  // namespace vellum
