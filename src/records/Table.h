// A table of its own, not of document records: what the project answers list and reports save;
// and the rows of any table as the report writers read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A cell as a writer reads it; its text points into the table or the record it comes from.
struct CellView {
  // Field: one of a record's nine texts, which the Vellum format writes as it always has.
  enum class Kind : std::uint8_t { None, Field, Text, Number, Date };
  Kind kind = Kind::None;
  std::string_view text;  // every kind but None; a number or date as a user reads it
  double number = 0;      // Number: the value; Date: seconds since 1970 UTC
};

// What a report writes: captions, then rows of as many cells, read one row at a time.
class TableRows {
 public:
  virtual ~TableRows() = default;
  virtual const std::vector<std::string>& Captions() const = 0;
  virtual std::size_t Count() const = 0;
  // The cells of row i (0-based), good until the next call.
  virtual const std::vector<CellView>& Row(std::size_t i) = 0;
  // What messages about row i name: its document; none when the row names none.
  virtual std::optional<std::string> Subject(std::size_t i) const = 0;
  // What messages call the whole: "listing", "table".
  virtual std::string_view Noun() const = 0;
};

// The rows of a table of its own. A row's subject is its first cell when that is a text.
class ReportTableRows final : public TableRows {
 public:
  explicit ReportTableRows(const ReportTable& table) : table_(table) {}
  const std::vector<std::string>& Captions() const override { return table_.captions; }
  std::size_t Count() const override { return table_.rows.size(); }
  const std::vector<CellView>& Row(std::size_t i) override;
  std::optional<std::string> Subject(std::size_t i) const override;
  std::string_view Noun() const override { return "table"; }

 private:
  const ReportTable& table_;
  std::vector<CellView> cells_;
  std::vector<std::string> numbers_;  // the texts of the row's numbers
};

// A number as the reports write it: whole numbers as plain digits (no "-0", no exponent) while a
// double holds them exactly, else the shortest round-trip form; nothing when not finite.
std::string NumberText(double value);

}  // namespace vellum
