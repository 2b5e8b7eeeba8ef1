// Tables of their own as rows of cells, and the one way numbers are written.
#include "records/Table.h"

#include <charconv>
#include <cmath>

namespace vellum {

// Turns numbers into text and presents a table's rows as cell views, one row at a time. Row
// formats each number with NumberText and keeps the text in numbers_, because a view only points
// at its characters.
std::string NumberText(double value) {
  if (!std::isfinite(value)) return {};
  char buffer[32];
  const auto [end, ec] =
      std::trunc(value) == value && std::fabs(value) <= 0x1p53
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

const std::vector<CellView>& ReportTableRows::Row(std::size_t i) {
  const std::vector<ReportCell>& row = table_.rows[i];
  // Resets every cell to None, so a cell without a value needs no branch and nothing remains of
  // the previous row.
  cells_.assign(row.size(), {});
  // Sized before the loop: growing later would move the strings that earlier cells point into.
  numbers_.resize(row.size());
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (const auto* text = std::get_if<std::string>(&row[k])) {
      cells_[k] = {CellView::Kind::Text, *text, 0};
    } else if (const auto* number = std::get_if<double>(&row[k])) {
      numbers_[k] = NumberText(*number);
      cells_[k] = {CellView::Kind::Number, numbers_[k], *number};
    }
  }
  return cells_;
}

std::optional<std::string> ReportTableRows::Subject(std::size_t i) const {
  const std::vector<ReportCell>& row = table_.rows[i];
  const auto* first = row.empty() ? nullptr : std::get_if<std::string>(&row[0]);
  if (!first) return std::nullopt;
  return *first;
}

}  // namespace vellum
