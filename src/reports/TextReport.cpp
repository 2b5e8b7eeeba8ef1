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

void WriteTextReport(const Files& files, ByteSink& sink) {
  const std::size_t count = files.Count();
  const std::vector<ColumnRef> order = ColumnOrder(files);
  std::string line;
  for (std::size_t i = 1; i <= count; ++i) {
    const auto record = files.Item(i);
    const PropertyCells& cells = record->Properties();
    line.clear();
    for (std::size_t c = 0; c < order.size(); ++c) {
      if (c > 0) line += '|';
      const ColumnRef column = order[c];
      if (column.field) {
        AppendField(line, FieldColumns()[column.index].text(*record));
      } else if (column.index < cells.size() && cells[column.index]) {
        AppendValue(line, cells[column.index]->text);
      }
    }
    line = Utf8ToLocale(line);
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteTextReport(const ReportTable& table, ByteSink& sink) {
  std::string line;
  for (const std::vector<ReportCell>& row : table.rows) {
    line.clear();
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) line += '|';
      if (const auto* text = std::get_if<std::string>(&row[k])) AppendValue(line, *text);
      if (const auto* number = std::get_if<double>(&row[k])) line += NumberText(*number);
    }
    line = Utf8ToLocale(line);
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteTextReport(const std::string& fileName) {
  AtomicFileSink sink(fileName);
  if (AllFiles) WriteTextReport(*AllFiles, sink);
  sink.Commit();
}

}  // namespace vellum
