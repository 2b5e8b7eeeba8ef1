// The nine columns of every listing: how each is headed in the reports and in the list, how wide
// the list shows it, and which text of a record it holds.
#pragma once

#include <array>
#include <string_view>

#include "records/File.h"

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

}  // namespace vellum
