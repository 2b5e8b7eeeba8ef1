// The nine columns of every listing: how each is headed in the reports and in the list, how wide
// the list shows it, and which text of a record it holds.
#pragma once

#include <array>
#include <string_view>

#include "records/File.h"
#include "records/Table.h"

namespace vellum {

// The fields in record order: the order of the list, of every report and of the workbook.
enum class Field : int {
  BrowserName,
  Name,
  Path,
  Dirty,
  HealthStatus,
  Compacted,
  VersionCreated,
  VersionLastSaved,
  InternalName,
};

struct FieldColumn {
  Field field;
  std::string_view caption;        // the reports': header row, CSV header, JSON key
  std::string_view windowCaption;  // the list's header
  int width;                       // in the list, pixels at 96 dots per inch
  std::string_view (*text)(const File& record);
};

using FieldColumnTable = std::array<FieldColumn, File::FieldCount>;

// The nine in record order.
const FieldColumnTable& FieldColumns();

inline const FieldColumn& ColumnOf(Field field) {
  return FieldColumns()[static_cast<std::size_t>(field)];
}

inline std::string_view CaptionOf(Field field) { return ColumnOf(field).caption; }

class Files;

// The rows of a listing in its column order (ColumnOrder): the nine headed by their captions,
// its property columns by their names. A property's number is a number, its date a date, every
// other value its text; no value, no cell. A row's subject is its document: folder and name.
class ListingRows final : public TableRows {
 public:
  explicit ListingRows(const Files& files);
  const std::vector<std::string>& Captions() const override { return captions_; }
  std::size_t Count() const override;
  const std::vector<CellView>& Row(std::size_t i) override;
  std::optional<std::string> Subject(std::size_t i) const override;
  std::string_view Noun() const override { return "listing"; }

 private:
  struct Column {
    const FieldColumn* field;  // none: the property column of that index
    std::size_t property;
  };
  const Files& files_;
  std::vector<Column> columns_;
  std::vector<std::string> captions_;
  std::vector<CellView> cells_;
};

}  // namespace vellum
