// The nine record columns of the table reports.
#include "reports/ReportColumns.h"

#include <array>

namespace vellum {

const ReportColumns& RecordColumns() {
  static const ReportColumns columns = [] {
    // The same captions as the .xls header row.
    constexpr std::array<const char*, File::FieldCount> captions = {
        "Browsername",    "Filename",         "Path",        "Dirty", "HealthStatus", "Compacted",
        "VersionCreated", "VersionLastSaved", "InternalName"};
    ReportColumns list;
    for (int k = 0; k < File::FieldCount; ++k) {
      list.push_back({captions[k], [k](const File& f) -> ReportCell { return f.Field(k); }});
    }
    return list;
  }();
  return columns;
}

}  // namespace vellum
