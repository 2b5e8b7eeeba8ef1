// The CSV report writer.
#include "reports/CsvReport.h"

#include <charconv>
#include <cmath>
#include <cstdint>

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

void AppendNumber(std::string& line, double value) {
  if (!std::isfinite(value)) return;
  char buffer[32];
  // Whole numbers as plain digits (no "-0", no exponent) while a double holds them exactly.
  const auto [end, ec] =
      std::trunc(value) == value && std::fabs(value) <= 0x1p53
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  line.append(buffer, end);
}

}  // namespace

void WriteCsvReport(const Files& files, const ReportColumns& columns, ByteSink& sink) {
  std::string line;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) line += ',';
    AppendField(line, SanitizeUtf8(columns[k].caption));
  }
  line += "\r\n";
  sink.Write(line);

  const std::size_t count = files.Count();
  for (std::size_t i = 1; i <= count; ++i) {
    const auto record = files.Item(i);
    line.clear();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) line += ',';
      const ReportCell cell = columns[k].cell(*record);
      if (const auto* text = std::get_if<std::string>(&cell)) {
        // UTF-8 whatever the locale; a stray invalid byte becomes U+FFFD as everywhere else.
        AppendField(line, SanitizeUtf8(*text));
      } else if (const auto* number = std::get_if<double>(&cell)) {
        AppendNumber(line, *number);
      }
    }
    line += "\r\n";
    sink.Write(line);
  }
}

void WriteCsvReport(const Files& files, ByteSink& sink) {
  WriteCsvReport(files, ListingColumns(files), sink);
}

}  // namespace vellum
