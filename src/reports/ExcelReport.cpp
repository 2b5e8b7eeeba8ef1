// The spreadsheet report: the listing built in the workbook engine and saved as an .xls file.
#include "reports/ExcelReport.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "records/Files.h"
#include "reports/Workbook.h"

namespace vellum {

std::shared_ptr<WorkbookApplication> ExcelApp;

namespace {

// A worksheet holds 65,536 rows; the header takes one.
constexpr std::size_t MaxReportRecords = MaxSheetRows - 1;

constexpr std::array<const char*, File::FieldCount> HeaderTexts = {
    "Browsername",    "Filename",         "Path",        "Dirty", "HealthStatus", "Compacted",
    "VersionCreated", "VersionLastSaved", "InternalName"};

// 1900-03-01: spreadsheet applications count a 29 February 1900 before it.
constexpr double FirstSureDateSerial = 61;

// A property value into its cell: numbers and dates as such, the rest as its text.
void SetCell(Range cell, const PropertyCell& value) {
  switch (value.kind) {
    case PropertyCell::Kind::Number:
    case PropertyCell::Kind::Integer:
      cell.SetNumber(value.number);
      return;
    case PropertyCell::Kind::Date:
      // The 1900 date system shows no day before March 1900 right: such a date stays text.
      if (const double serial = DateSerial(value.number); serial >= FirstSureDateSerial) {
        cell.SetNumber(serial, NumberFormat::DateTime);
        return;
      }
      break;
    default:
      break;
  }
  cell.SetValue(value.text);
}

// Closes the report workbook when the writer fails on the way, so the hidden engine keeps
// no half-built workbook that nobody can reach.
class CloseOnFailure {
 public:
  explicit CloseOnFailure(std::shared_ptr<Workbook> workbook) : workbook_(std::move(workbook)) {}
  ~CloseOnFailure() {
    if (workbook_ && workbook_->IsOpen()) workbook_->Close();
  }
  void Release() { workbook_.reset(); }

 private:
  std::shared_ptr<Workbook> workbook_;
};

std::string WithGrouping(std::size_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

}  // namespace

std::int16_t ConnectExcel() {
  if (ExcelApp) return 0;
  try {
    if (auto app = CreateWorkbookApplication()) {
      ExcelApp = std::move(app);
      return 1;
    }
  } catch (...) {
    // Whatever the creation raised, the answer is "no connection".
  }
  return -1;
}

namespace {

// A workbook of one sheet with a header row and count rows below it, filtered and fitted, saved
// as fileName; fill writes the cells.
void SaveWorkbook(const std::string& fileName, const std::string& what, std::size_t count,
                  int columns, const std::function<void(Worksheet& sheet)>& fill) {
  if (ConnectExcel() == -1) throw Error(ErrorNumber::NoConnection, "OLE connection not possible");
  WorkbookApplication& app = *ExcelApp;
  app.SetVisible(false);

  if (count > MaxReportRecords) {
    throw Error(
        ErrorNumber::Overflow,
        "The " + what + " holds " + WithGrouping(count) +
            " records, but an Excel 97-2003 workbook holds at most " +
            WithGrouping(MaxReportRecords) +
            " (65,536 rows with the header). Save it in the Vellum format (*.vlm) instead.");
  }
  if (columns > MaxSheetColumns) {
    throw Error(ErrorNumber::Overflow,
                "The " + what + " has " + std::to_string(columns) +
                    " columns, but an Excel 97-2003 worksheet holds at most " +
                    std::to_string(MaxSheetColumns) +
                    ". Save it in the Vellum format (*.vlm) instead.");
  }

  const auto workbook = app.Workbooks().Add();
  CloseOnFailure guard(workbook);
  const int sheetCount = workbook->Sheets().Count();
  const auto lastSheet = app.Sheets().Item(sheetCount);
  workbook->Sheets().Add(lastSheet);
  const auto sheet = workbook->Worksheets().Item(workbook->Sheets().Count());
  fill(*sheet);

  app.Range("A1").Select();
  app.Selection().AutoFilter();
  for (int column = 1; column <= columns; ++column) {
    const std::string letters = ColumnLetters(column);
    app.Columns(letters + ":" + letters).EntireColumn().AutoFit();
  }

  workbook->SaveAs(fileName, 1);
  guard.Release();
  workbook->Close();
}

}  // namespace

void WriteExcelReport(const std::string& fileName) {
  const std::size_t count = AllFiles ? AllFiles->Count() : 0;
  const std::vector<std::string>& properties =
      AllFiles ? AllFiles->PropertyColumns() : std::vector<std::string>();
  const int columns = File::FieldCount + static_cast<int>(properties.size());
  SaveWorkbook(fileName, "listing", count, columns, [&](Worksheet& sheet) {
    for (int column = 1; column <= File::FieldCount; ++column) {
      sheet.Cells(1, column).SetValue(HeaderTexts[column - 1]);
    }
    for (std::size_t k = 0; k < properties.size(); ++k) {
      sheet.Cells(1, File::FieldCount + 1 + static_cast<int>(k)).SetValue(properties[k]);
    }
    int row = 2;
    for (std::size_t i = 1; i <= count; ++i) {
      const auto record = AllFiles->Item(i);
      for (int column = 1; column <= File::FieldCount; ++column) {
        sheet.Cells(row, column).SetValue(record->Field(column - 1));
      }
      const PropertyCells& cells = record->Properties();
      for (std::size_t k = 0; k < properties.size() && k < cells.size(); ++k) {
        if (cells[k])
          SetCell(sheet.Cells(row, File::FieldCount + 1 + static_cast<int>(k)), *cells[k]);
      }
      ++row;
    }
  });
}

void WriteExcelReport(const ReportTable& table, const std::string& fileName) {
  const int columns = static_cast<int>(table.captions.size());
  SaveWorkbook(fileName, "table", table.rows.size(), columns, [&](Worksheet& sheet) {
    for (int column = 1; column <= columns; ++column) {
      sheet.Cells(1, column).SetValue(table.captions[column - 1]);
    }
    int row = 2;
    for (const std::vector<ReportCell>& cells : table.rows) {
      for (int column = 1; column <= columns && column <= static_cast<int>(cells.size());
           ++column) {
        const ReportCell& cell = cells[column - 1];
        if (const auto* text = std::get_if<std::string>(&cell)) {
          sheet.Cells(row, column).SetValue(*text);
        } else if (const auto* number = std::get_if<double>(&cell);
                   number && std::isfinite(*number)) {
          sheet.Cells(row, column).SetNumber(*number);
        }
      }
      ++row;
    }
  });
}

}  // namespace vellum
