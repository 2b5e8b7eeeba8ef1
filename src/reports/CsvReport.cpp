// The CSV report writer.
#include "reports/CsvReport.h"

#include <string>
#include <vector>

#include "core/Text.h"
#include "records/Columns.h"

namespace vellum {
namespace {

// Writes a header line and then one line per row, ended by CRLF. The overloads for a listing and a
// table wrap their argument as TableRows and pass it to the one that does the work, which hands
// each line to the sink before it reads the next row. Texts are quoted only when they hold a
// comma, a quote or a line break, with inner quotes doubled: a"b becomes "a""b".
void AppendField(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void AppendCell(std::string& line, const CellView& cell) {
  switch (cell.kind) {
    case CellView::Kind::None:
      // The caller has already written the comma, so an empty cell between a and 2 gives a,,2.
      return;
    case CellView::Kind::Number:
      // Formatted from the value, not from cell.text; a number that is not finite leaves the field
      // empty.
      line += NumberText(cell.number);
      return;
    default:
      // UTF-8 whatever the locale; a stray invalid byte becomes U+FFFD as everywhere else.
      AppendField(line, SanitizeUtf8(cell.text));
  }
}

void WriteHeader(const std::vector<std::string>& captions, ByteSink& sink) {
  std::string line;
  for (std::size_t k = 0; k < captions.size(); ++k) {
    if (k > 0) line += ',';
    AppendField(line, SanitizeUtf8(captions[k]));
  }
  line += "\r\n";
  sink.Write(line);
}

}  // namespace

void WriteCsvReport(TableRows& rows, ByteSink& sink) {
  WriteHeader(rows.Captions(), sink);
  std::string line;
  const std::size_t count = rows.Count();
  for (std::size_t i = 0; i < count; ++i) {
    line.clear();
    const std::vector<CellView>& cells = rows.Row(i);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) line += ',';
      AppendCell(line, cells[k]);
    }
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteCsvReport(const Files& files, ByteSink& sink) {
  ListingRows rows(files);
  WriteCsvReport(rows, sink);
}

void WriteCsvReport(const ReportTable& table, ByteSink& sink) {
  ReportTableRows rows(table);
  WriteCsvReport(rows, sink);
}

}  // namespace vellum
