// The table of the nine columns.
#include "records/Columns.h"

namespace vellum {

namespace {

constexpr FieldColumnTable Columns = {{
    {Field::BrowserName, "Browsername", "Browser name", 120,
     [](const File& f) -> std::string_view { return f.BrowserName(); }},
    {Field::Name, "Filename", "File name", 200,
     [](const File& f) -> std::string_view { return f.Name(); }},
    {Field::Path, "Path", "Path", 64, [](const File& f) -> std::string_view { return f.Path(); }},
    {Field::Dirty, "Dirty", "Dirty", 64,
     [](const File& f) -> std::string_view { return f.Dirty(); }},
    {Field::HealthStatus, "HealthStatus", "Health status", 64,
     [](const File& f) -> std::string_view { return f.HealthStatus(); }},
    {Field::Compacted, "Compacted", "Compacted", 64,
     [](const File& f) -> std::string_view { return f.Compacted(); }},
    {Field::VersionCreated, "VersionCreated", "Version created", 100,
     [](const File& f) -> std::string_view { return f.VersionCreated(); }},
    {Field::VersionLastSaved, "VersionLastSaved", "Version last saved", 120,
     [](const File& f) -> std::string_view { return f.VersionLastSaved(); }},
    {Field::InternalName, "InternalName", "Internal name", 120,
     [](const File& f) -> std::string_view { return f.InternalName(); }},
}};

// ColumnOf looks a field up by its place.
constexpr bool InFieldOrder() {
  for (std::size_t k = 0; k < Columns.size(); ++k) {
    if (static_cast<std::size_t>(Columns[k].field) != k) return false;
  }
  return true;
}
static_assert(InFieldOrder());

}  // namespace

const FieldColumnTable& FieldColumns() { return Columns; }

}  // namespace vellum
