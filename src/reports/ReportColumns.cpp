// The nine record columns of the table reports.
#include "reports/ReportColumns.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {

std::string NumberText(double value) {
  if (!std::isfinite(value)) return {};
  char buffer[32];
  const auto [end, ec] =
      std::trunc(value) == value && std::fabs(value) <= 0x1p53
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

ReportTable ListingTable(const Files& files, std::vector<std::string> leadingCaptions,
                         const std::vector<std::vector<ReportCell>>& leading) {
  const ReportColumns columns = ListingColumns(files);
  ReportTable table{std::move(leadingCaptions), {}};
  for (const ReportColumn& column : columns) table.captions.push_back(column.caption);
  for (std::size_t i = 1; i <= files.Count() && i <= leading.size(); ++i) {
    std::vector<ReportCell> row = leading[i - 1];
    for (const ReportColumn& column : columns) row.push_back(column.cell(*files.Item(i)));
    table.rows.push_back(std::move(row));
  }
  return table;
}

const ReportColumns& RecordColumns() {
  static const ReportColumns columns = [] {
    ReportColumns list;
    for (const FieldColumn& column : FieldColumns()) {
      list.push_back(
          {std::string(column.caption),
           [text = column.text](const File& f) -> ReportCell { return std::string(text(f)); }});
    }
    return list;
  }();
  return columns;
}

ReportColumns ListingColumns(const Files& files) {
  ReportColumns list;
  const auto& names = files.PropertyColumns();
  for (const ColumnRef column : ColumnOrder(files)) {
    if (column.field) {
      list.push_back(RecordColumns()[column.index]);
      continue;
    }
    const std::size_t k = column.index;
    list.push_back({names[k], [k](const File& f) -> ReportCell {
                      const PropertyCells& cells = f.Properties();
                      if (k >= cells.size() || !cells[k]) return std::monostate();
                      const PropertyCell& cell = *cells[k];
                      if (cell.kind == PropertyCell::Kind::Number ||
                          cell.kind == PropertyCell::Kind::Integer) {
                        return cell.number;
                      }
                      return cell.text;
                    }});
  }
  return list;
}

}  // namespace vellum
