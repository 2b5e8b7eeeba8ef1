// The text report writer.
#include "reports/TextReport.h"

#include "core/Text.h"
#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {

namespace {

// A field's text on the line: no control character may end or alter it. A value's "|" goes too;
// the nine fields keep theirs, as the format has always written them.
void AppendField(std::string& line, std::string_view text) { line += BlankControlCharacters(text); }

void AppendValue(std::string& line, std::string_view text) {
  const std::size_t start = line.size();
  AppendField(line, text);
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '|') line[i] = ' ';
  }
}

}  // namespace

void WriteTextReport(TableRows& rows, ByteSink& sink) {
  const std::size_t count = rows.Count();
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    line.clear();
    const std::vector<CellView>& cells = rows.Row(i);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k > 0) line += '|';
      if (cells[k].kind == CellView::Kind::Field) {
        AppendField(line, cells[k].text);
      } else {
        AppendValue(line, cells[k].text);
      }
    }
    line = Utf8ToLocale(line);
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteTextReport(const Files& files, ByteSink& sink) {
  ListingRows rows(files);
  WriteTextReport(rows, sink);
}

void WriteTextReport(const ReportTable& table, ByteSink& sink) {
  ReportTableRows rows(table);
  WriteTextReport(rows, sink);
}

}  // namespace vellum
