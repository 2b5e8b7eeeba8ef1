// The JSON Lines report writer, on nlohmann/json.
#include "reports/JsonLinesReport.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/Text.h"
#include "records/Columns.h"

namespace vellum {
namespace {

using Json = nlohmann::ordered_json;  // keeps the column order

Json CellValue(const CellView& cell) {
  if (cell.kind != CellView::Kind::Number) return SanitizeUtf8(cell.text);
  const double value = cell.number;
  // Whole numbers without ".0", as the CSV report writes them.
  if (std::trunc(value) == value && std::fabs(value) <= 0x1p53) {
    return static_cast<std::int64_t>(value);
  }
  return value;  // NaN and infinities dump as null
}

void WriteObject(const Json& object, ByteSink& sink) {
  // Texts are sanitized above; "replace" only makes sure a dump can never throw.
  std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  sink.Write(line);
}

}  // namespace

void WriteJsonLinesReport(TableRows& rows, ByteSink& sink) {
  const std::vector<std::string>& captions = rows.Captions();
  std::vector<std::string> keys;
  for (const std::string& caption : captions) keys.push_back(SanitizeUtf8(caption));
  const std::size_t count = rows.Count();
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<CellView>& cells = rows.Row(i);
    Json object = Json::object();
    for (std::size_t k = 0; k < cells.size() && k < keys.size(); ++k) {
      if (cells[k].kind == CellView::Kind::None) continue;  // no value: no key
      object[keys[k]] = CellValue(cells[k]);
    }
    WriteObject(object, sink);
  }
}

void WriteJsonLinesReport(const Files& files, ByteSink& sink) {
  ListingRows rows(files);
  WriteJsonLinesReport(rows, sink);
}

void WriteJsonLinesReport(const ReportTable& table, ByteSink& sink) {
  ReportTableRows rows(table);
  WriteJsonLinesReport(rows, sink);
}

}  // namespace vellum
