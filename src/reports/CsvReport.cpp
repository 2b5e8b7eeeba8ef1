// The CSV report writer.
#include "reports/CsvReport.h"

#include <string>
#include <vector>

#include "core/Text.h"
#include "records/Files.h"

namespace vellum {
namespace {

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

void AppendCell(std::string& line, const ReportCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    // UTF-8 whatever the locale; a stray invalid byte becomes U+FFFD as everywhere else.
    AppendField(line, SanitizeUtf8(*text));
  } else if (const auto* number = std::get_if<double>(&cell)) {
    line += NumberText(*number);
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

void WriteCsvReport(const Files& files, const ReportColumns& columns, ByteSink& sink) {
  std::vector<std::string> captions;
  for (const ReportColumn& column : columns) captions.push_back(column.caption);
  WriteHeader(captions, sink);
  std::string line;
  const std::size_t count = files.Count();
  for (std::size_t i = 1; i <= count; ++i) {
    const auto record = files.Item(i);
    line.clear();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) line += ',';
      AppendCell(line, columns[k].cell(*record));
    }
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteCsvReport(const ReportTable& table, ByteSink& sink) {
  WriteHeader(table.captions, sink);
  std::string line;
  for (const std::vector<ReportCell>& row : table.rows) {
    line.clear();
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k > 0) line += ',';
      AppendCell(line, row[k]);
    }
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteCsvReport(const Files& files, ByteSink& sink) {
  WriteCsvReport(files, ListingColumns(files), sink);
}

}  // namespace vellum
