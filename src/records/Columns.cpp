// The table of the nine columns.
#include "records/Columns.h"

#include "records/Files.h"

namespace vellum {

namespace {

// Turns the records of a listing into rows of cells for a table. The fixed table pairs a field
// with its headings, its width and a function that reads its text from a record. ListingRows
// settles the column order once, when constructed, and then fills one shared cell buffer for the
// row asked for, taking fields through that table and property columns from the record's property
// cells. It keeps a reference to the Files object, which must therefore outlive it.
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
// A row out of place stops the build. So does a missing last row: its zeroed entry has field 0 at
// place 8.
static_assert(InFieldOrder());

}  // namespace

const FieldColumnTable& FieldColumns() { return Columns; }

ListingRows::ListingRows(const Files& files) : files_(files) {
  const std::vector<std::string>& names = files.PropertyColumns();
  for (const ColumnRef ref : ColumnOrder(files)) {
    // ref.index has two meanings: a place in FieldColumns() for a field, or a place in
    // PropertyColumns() otherwise.
    const FieldColumn* field = ref.field ? &FieldColumns()[ref.index] : nullptr;
    columns_.push_back({field, ref.index});
    captions_.push_back(field ? std::string(field->caption) : names[ref.index]);
  }
}

std::size_t ListingRows::Count() const { return files_.Count(); }

const std::vector<CellView>& ListingRows::Row(std::size_t i) {
  // Rows count from 0 and Item from 1, so row 0 is Item(1); i must be below Count().
  const File& record = *files_.Item(i + 1);
  const PropertyCells& values = record.Properties();
  // Resets the whole buffer, so a column without a value does not show the previous row's cell.
  cells_.assign(columns_.size(), {});
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    const Column& column = columns_[k];
    if (column.field) {
      cells_[k] = {CellView::Kind::Field, column.field->text(record), 0};
      continue;
    }
    // A record may hold fewer cells than there are property columns, even none, so the index is
    // checked before the cell.
    if (column.property >= values.size() || !values[column.property]) continue;
    const PropertyCell& value = *values[column.property];
    CellView::Kind kind = CellView::Kind::Text;
    switch (value.kind) {
      case PropertyCell::Kind::Number:
      case PropertyCell::Kind::Integer:
        kind = CellView::Kind::Number;
        break;
      case PropertyCell::Kind::Date:
        kind = CellView::Kind::Date;
        break;
      // Text and Bool stay text: a Bool is shown as True, not as 1.
      default:
        break;
    }
    cells_[k] = {kind, value.text, value.number};
  }
  return cells_;
}

std::optional<std::string> ListingRows::Subject(std::size_t i) const {
  return files_.Item(i + 1)->FullName();
}

}  // namespace vellum
