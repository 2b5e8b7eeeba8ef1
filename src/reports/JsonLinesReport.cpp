// The JSON Lines report writer, on nlohmann/json.
#include "reports/JsonLinesReport.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "records/Files.h"

namespace vellum {
namespace {

using Json = nlohmann::ordered_json;  // keeps the column order

Json CellValue(const ReportCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return SanitizeUtf8(*text);
  const double value = std::get<double>(cell);
  // Whole numbers without ".0", as the CSV report writes them.
  if (std::trunc(value) == value && std::fabs(value) <= 0x1p53) {
    return static_cast<std::int64_t>(value);
  }
  return value;  // NaN and infinities dump as null
}

void AddCell(Json& object, const std::string& caption, const ReportCell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) return;  // no value: no key
  object[SanitizeUtf8(caption)] = CellValue(cell);
}

void WriteObject(const Json& object, ByteSink& sink) {
  // Texts are sanitized above; "replace" only makes sure a dump can never throw.
  std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  sink.Write(line);
}

}  // namespace

void WriteJsonLinesReport(const Files& files, const ReportColumns& columns, ByteSink& sink) {
  const std::size_t count = files.Count();
  for (std::size_t i = 1; i <= count; ++i) {
    const auto record = files.Item(i);
    Json object = Json::object();
    for (const auto& column : columns) AddCell(object, column.caption, column.cell(*record));
    WriteObject(object, sink);
  }
}

void WriteJsonLinesReport(const ReportTable& table, ByteSink& sink) {
  for (const std::vector<ReportCell>& row : table.rows) {
    Json object = Json::object();
    for (std::size_t k = 0; k < row.size() && k < table.captions.size(); ++k) {
      AddCell(object, table.captions[k], row[k]);
    }
    WriteObject(object, sink);
  }
}

void WriteJsonLinesReport(const Files& files, ByteSink& sink) {
  WriteJsonLinesReport(files, ListingColumns(files), sink);
}

}  // namespace vellum
