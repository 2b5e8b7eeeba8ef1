// The table of report formats.
#include "reports/Formats.h"

#include <vector>

#include "core/CaseFold.h"
#include "reports/CsvReport.h"
#include "reports/JsonLinesReport.h"
#include "reports/TextReport.h"

namespace vellum {
namespace {

// Into the output's sink, or into its file once the report is complete.
template <typename Write>
void ToOutput(const ReportOutput& output, const Write& write) {
  // A sink set by the caller gets the bytes directly, and finishing it stays with the caller:
  // Commit is called only on the file sink made below.
  if (output.sink) return write(*output.sink);
  AtomicFileSink sink(output.fileName);
  write(sink);
  // Reached only when write returns. An exception from the writer passes this line by, so a
  // half-written report is never committed over fileName.
  sink.Commit();
}

// The writer is a template argument, not a captured value, so each instance is a plain function
// that fits the listing or table pointer of ReportFormat. Rows also picks the overload:
// Streamed<Files, WriteCsvReport> takes the one for const Files&.
template <typename Rows, void (*Write)(const Rows&, ByteSink&)>
void Streamed(const Rows& rows, const ReportOutput& output) {
  ToOutput(output, [&](ByteSink& sink) { Write(rows, sink); });
}

template <typename Rows>
void Workbook(const Rows& rows, const ReportOutput& output) {
  // The workbook is saved by file name, so output.sink is not looked at; the xls entry therefore
  // sets needsFile.
  WriteExcelReport(rows, output.fileName, output.notice);
}

void Page(const Files& files, const ReportOutput& output) {
  ToOutput(output, [&](ByteSink& sink) { WriteHtmlReport(files, output.pictures, sink); });
}

// The order matters twice: VellumFormat takes entry 1 by position, and the dialogs number their
// entries in this order. The listing dialog offers xls, vlm and html as 1 to 3, the table dialog
// xls, vlm, csv and json as 1 to 4.
constexpr ReportFormat Formats[] = {
    {"xls", "", {".xls"}, "Excel 2002 Format (*.xls)", "Excel Workbook (*.xls)", true, false,
     Workbook<Files>, Workbook<ReportTable>},
    {"vlm", "", {".vlm"}, "Vellum Format (*.vlm)", "Vellum Report (*.vlm)", false, false,
     Streamed<Files, WriteTextReport>, Streamed<ReportTable, WriteTextReport>},
    {"html", "htm", {".html", ".htm"}, "HTML Report (*.html)", "", false, true, Page, nullptr},
    {"csv", "", {".csv"}, "", "CSV (*.csv)", false, false, Streamed<Files, WriteCsvReport>,
     Streamed<ReportTable, WriteCsvReport>},
    {"json", "", {".jsonl", ".json"}, "", "JSON Lines (*.jsonl)", false, false,
     Streamed<Files, WriteJsonLinesReport>, Streamed<ReportTable, WriteJsonLinesReport>},
};

std::string_view CaptionIn(const ReportFormat& format, SaveDialog dialog) {
  return dialog == SaveDialog::Listing ? format.listingCaption : format.tableCaption;
}

std::vector<const ReportFormat*> Offered(SaveDialog dialog) {
  std::vector<const ReportFormat*> offered;
  for (const ReportFormat& format : Formats) {
    // The pointers lead into the constant table, so they stay valid for the whole run.
    if (!CaptionIn(format, dialog).empty()) offered.push_back(&format);
  }
  return offered;
}

}  // namespace

std::span<const ReportFormat> ReportFormats() { return Formats; }

const ReportFormat& VellumFormat() { return Formats[1]; }

const ReportFormat* FormatNamed(std::string_view name) {
  for (const ReportFormat& format : Formats) {
    // Without the test for an empty alias, an empty name would match the first format that has
    // none.
    if (name == format.name || (!format.alias.empty() && name == format.alias)) return &format;
  }
  return nullptr;
}

const ReportFormat* FormatOfFileName(std::string_view fileName) {
  for (const ReportFormat& format : Formats) {
    for (const std::string_view ending : format.endings) {
      // A format with one ending leaves the second array element empty, and every file name ends
      // with an empty text, so it must be skipped.
      if (!ending.empty() && AsciiEndsWithFolded(fileName, ending)) return &format;
    }
  }
  return nullptr;
}

std::span<const ReportFormat* const> SaveFormats(SaveDialog dialog) {
  // Static, because the returned span only refers to the vector; each is built once, on the first
  // call.
  static const std::vector<const ReportFormat*> listing = Offered(SaveDialog::Listing);
  static const std::vector<const ReportFormat*> table = Offered(SaveDialog::Table);
  return dialog == SaveDialog::Listing ? listing : table;
}

const ReportFormat* SaveFormat(SaveDialog dialog, int filterIndex) {
  const auto offered = SaveFormats(dialog);
  // The test for less than 1 comes first, so the cast never sees a negative number. For the
  // listing dialog 3 gives html, 4 gives none.
  if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > offered.size()) return nullptr;
  return offered[static_cast<std::size_t>(filterIndex) - 1];
}

std::string SaveFilter(SaveDialog dialog) {
  std::string filter;
  // Walks the same list as SaveFormat, so the n-th pair belongs to filter index n. The listing's
  // filter begins "Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm".
  for (const ReportFormat* format : SaveFormats(dialog)) {
    if (!filter.empty()) filter += '|';
    filter += CaptionIn(*format, dialog);
    filter += "|*";
    filter += format->endings[0];
  }
  return filter;
}

}  // namespace vellum
