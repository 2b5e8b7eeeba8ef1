// The spreadsheet report: the listing built in the workbook engine and saved as an .xls file.
#include "reports/ExcelReport.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Text.h"
#include "records/Columns.h"
#include "records/Files.h"
#include "reports/Workbook.h"
#include "reports/XlsWriter.h"

namespace vellum {

std::shared_ptr<WorkbookApplication> ExcelApp;

namespace {

// A worksheet holds 65,536 rows; the header takes one.
constexpr std::size_t MaxReportRecords = MaxSheetRows - 1;

// 1900-03-01: spreadsheet applications count a 29 February 1900 before it.
constexpr double FirstSureDateSerial = 61;

// The texts of a workbook, each cut to what a cell holds; the first cut is told once, after the
// workbook is written, naming its document (the row's first text) and column.
class CellTexts {
 public:
  void Set(Range cell, std::string_view text, const std::string& document,
           const std::string& column) {
    std::size_t units = 0, at = 0;
    while (at < text.size()) {
      std::size_t next = at;
      units += NextCodePoint(text, next) >= 0x10000 ? 2 : 1;
      if (units > MaxCellTextLength) break;
      at = next;
    }
    if (at == text.size()) return cell.SetValue(std::string(text));
    if (cuts_++ == 0) {
      first_ =
          "The text of the column \"" + column + "\" of \"" + document +
          "\" is longer than an Excel 97-2003 cell holds (32,767 characters) and was cut there";
    }
    cell.SetValue(std::string(text.substr(0, at)));
  }

  void Tell(const ReportNotice& notice) const {
    if (cuts_ == 0 || !notice) return;
    std::string told = first_;
    if (cuts_ > 1) {
      told += "; ";
      told += std::to_string(cuts_ - 1);
      told += cuts_ == 2 ? " more text was cut too" : " more texts were cut too";
    }
    told += '.';
    notice(told);
  }

 private:
  std::size_t cuts_ = 0;
  std::string first_;
};

// A cell of the rows into its cell: numbers and dates as such, the rest as its text.
void SetCell(Range cell, const CellView& value, CellTexts& texts, const std::string& document,
             const std::string& column) {
  switch (value.kind) {
    case CellView::Kind::None:
      return;
    case CellView::Kind::Number:
      if (std::isfinite(value.number)) cell.SetNumber(value.number);
      return;
    case CellView::Kind::Date:
      // The 1900 date system shows no day before March 1900 right: such a date stays text.
      if (const double serial = DateSerial(value.number); serial >= FirstSureDateSerial) {
        cell.SetNumber(serial, NumberFormat::DateTime);
        return;
      }
      break;
    default:
      break;
  }
  texts.Set(cell, value.text, document, column);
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
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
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
                  int columns, const std::function<void(Worksheet& sheet, CellTexts& texts)>& fill,
                  const ReportNotice& notice) {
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
  CellTexts texts;
  fill(*sheet, texts);

  app.Range("A1").Select();
  app.Selection().AutoFilter();
  for (int column = 1; column <= columns; ++column) {
    const std::string letters = ColumnLetters(column);
    app.Columns(letters + ":" + letters).EntireColumn().AutoFit();
  }

  workbook->SaveAs(fileName, 1);
  guard.Release();
  workbook->Close();
  texts.Tell(notice);
}

}  // namespace

void WriteExcelReport(TableRows& rows, const std::string& fileName, const ReportNotice& notice) {
  const std::vector<std::string>& captions = rows.Captions();
  const int columns = static_cast<int>(captions.size());
  const std::size_t count = rows.Count();
  SaveWorkbook(
      fileName, std::string(rows.Noun()), count, columns,
      [&](Worksheet& sheet, CellTexts& texts) {
        for (int column = 1; column <= columns; ++column) {
          texts.Set(sheet.Cells(1, column), captions[column - 1], "the header",
                    captions[column - 1]);
        }
        for (std::size_t i = 0; i < count; ++i) {
          const int row = static_cast<int>(i) + 2;
          const std::string document = rows.Subject(i).value_or("row " + std::to_string(row));
          const std::vector<CellView>& cells = rows.Row(i);
          for (int column = 1; column <= columns && column <= static_cast<int>(cells.size());
               ++column) {
            SetCell(sheet.Cells(row, column), cells[column - 1], texts, document,
                    captions[column - 1]);
          }
        }
      },
      notice);
}

void WriteExcelReport(const Files& files, const std::string& fileName, const ReportNotice& notice) {
  ListingRows rows(files);
  WriteExcelReport(rows, fileName, notice);
}

void WriteExcelReport(const ReportTable& table, const std::string& fileName,
                      const ReportNotice& notice) {
  ReportTableRows rows(table);
  WriteExcelReport(rows, fileName, notice);
}

}  // namespace vellum
