// The columns of the CSV and JSON Lines reports: a caption and the cell each record shows.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "records/File.h"

namespace vellum {

// A text (UTF-8) or a number. Dates go in as ISO 8601 text, so every reader agrees on them.
using ReportCell = std::variant<std::string, double>;

struct ReportColumn {
  std::string caption;  // the CSV header and the JSON key; distinct within one table
  std::function<ReportCell(const File&)> cell;
};

using ReportColumns = std::vector<ReportColumn>;

// The nine record fields in record order, captioned as the workbook's header row.
const ReportColumns& RecordColumns();

}  // namespace vellum
