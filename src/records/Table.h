// A table of its own, not of document records: what the project answers list and reports save.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace vellum {

// No value, a text (UTF-8) or a number. Dates go in as ISO 8601 text, so every reader agrees on
// them.
using ReportCell = std::variant<std::monostate, std::string, double>;

// Captions, then rows of as many cells.
struct ReportTable {
  std::vector<std::string> captions;
  std::vector<std::vector<ReportCell>> rows;
};

}  // namespace vellum
