// The list model over the listing itself.
#include "app/FilesTableModel.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/CaseFold.h"
#include "listing/PropertyNames.h"
#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {
namespace {

// These two fields hold a version as text, where "9" would sort after "10"; RowLess and data
// compare them through VersionSortKey instead.
constexpr int VersionCreatedColumn = static_cast<int>(Field::VersionCreated);
constexpr int VersionLastSavedColumn = static_cast<int>(Field::VersionLastSaved);

// "2016 SP1 (Build 200210100, 210)" as a text that sorts by release, minor, service pack, build
// identifier and build; a text of another form sorts after every version, by itself.
QString VersionSortKey(const QString& text) {
  // Compiled once, on the first call. The pattern is anchored at both ends, so trailing text makes
  // it no version; minor, service pack and the letter after the build may be missing.
  static const QRegularExpression version(
      R"(^(\d+)(?:\.(\d+))?(?: SP(\d+))? \(Build (\d+), (\d+)([A-Za-z]?)\)$)");
  const QRegularExpressionMatch match = version.match(text);
  // "~" is a higher byte than the digits a version key starts with, which puts the other texts
  // last.
  if (!match.hasMatch()) return "~" + text;
  const auto number = [&match](int group, int width) {
    // A missing group is captured as empty and padded to zeros, so a release without SP sorts
    // before its SP1. Padding never shortens: a number longer than its width keeps all its digits.
    return match.captured(group).rightJustified(width, '0');
  };
  // The example above gives 0000002016, 00000, 00001, 00000000000200210100 and 0000000210 joined
  // in one string. Equal widths make comparing the strings the same as comparing the numbers part
  // by part.
  return number(1, 10) + number(2, 5) + number(3, 5) + number(4, 20) + number(5, 10) +
         match.captured(6);
}

// Grams with at most three decimals: "1234.568 g", "12.5 g".
QString Grams(double grams) {
  // The fixed three decimals guarantee a point, where the loop below stops: 100.000 is cut to
  // "100." and keeps the zeros of the whole number.
  QString text = QString::number(grams, 'f', 3);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  // A tiny negative such as -0.0001 is printed as "-0.000" and trimmed to "-0".
  if (text == "-0") text = "0";
  return text + " g";
}

}  // namespace

std::string FilesTableModel::FoldCase(std::string text) { return AsciiLowered(text); }

namespace {

// Only text is folded here, so folded must have gone through FoldCase already or its capitals
// never match. An empty folded is found in every text but an empty one.
bool ContainsFolded(std::string_view text, const std::string& folded) {
  if (folded.size() > text.size()) return false;
  return std::search(text.begin(), text.end(), folded.begin(), folded.end(),
                     [](char a, char b) { return AsciiLower(a) == b; }) != text.end();
}

// Letter case aside, byte order (UTF-8 keeps the order of the characters).
bool LessFolded(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Where char is signed, bytes from 0x80 up would be negative and sort before ASCII without the
    // cast.
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

}  // namespace

// The nine are searched in the record itself, then the other columns as the window shows them, so
// a Mass is found by its rounded text, such as "12.5 g".
bool FilesTableModel::RowContains(int row, const std::string& folded) const {
  if (row < 0 || row >= rowCount()) return false;
  const File& record = Row(row);
  for (int field = 0; field < File::FieldCount; ++field) {
    if (ContainsFolded(record.Field(field), folded)) return true;
  }
  for (const ColumnRef& column : columns_) {
    if (!column.field && ContainsFolded(PropertyText(record, column.index).toStdString(), folded))
      return true;
  }
  return false;
}

// The index of a ColumnRef is a field number when its field flag is set and a property cell
// otherwise, so callers must ask here before using it as either. On false, field is left
// untouched.
bool FilesTableModel::IsField(int column, int* field) const {
  if (column < 0 || column >= static_cast<int>(columns_.size()) || !columns_[column].field)
    return false;
  if (field) *field = static_cast<int>(columns_[column].index);
  return true;
}

// Building a key runs a regular expression, too dear for each comparison, so it is done once per
// distinct text. Adding to a map moves none of its entries, so RowLess can hold two returned
// references at once; they last until TakeColumns clears the map.
const std::string& FilesTableModel::VersionKey(std::string_view version) const {
  const auto found = versionKeys_.find(version);
  if (found != versionKeys_.end()) return found->second;
  return versionKeys_
      .emplace(version, VersionSortKey(QString::fromUtf8(version.data(),
                                                         static_cast<qsizetype>(version.size())))
                             .toStdString())
      .first->second;
}

std::optional<bool> FilesTableModel::RowLess(int left, int right, int column) const {
  // The nine stand together after the leading columns: a sort asks this per comparison.
  const int field = column - static_cast<int>(leading_);
  // Leading columns give a negative field and property columns one past the nine; both are left to
  // the caller, which compares their SortRole.
  if (!files_ || field < 0 || field >= File::FieldCount) return std::nullopt;
  const Files& files = *files_;
  // A row the listing no longer holds (a negative one too) sorts as equal.
  if (static_cast<std::size_t>(left) >= files.Count() ||
      static_cast<std::size_t>(right) >= files.Count())
    return false;
  // Rows count from 0, the positions of the listing from 1.
  const std::string_view a = files.At(static_cast<std::size_t>(left) + 1).Field(field);
  const std::string_view b = files.At(static_cast<std::size_t>(right) + 1).Field(field);
  if (field == VersionCreatedColumn || field == VersionLastSavedColumn) {
    return VersionKey(a) < VersionKey(b);
  }
  return LessFolded(a, b);
}

FilesTableModel::FilesTableModel(QObject* parent) : QAbstractTableModel(parent) { TakeColumns(); }

QColor FilesTableModel::MissingColour() { return QColor(0xb0, 0x00, 0x20); }

// Takes a field number from 0 to 8, unchecked, as ColumnWidth does; a view column must be turned
// into one by IsField first.
const char* FilesTableModel::ColumnCaption(int column) {
  return FieldColumns()[column].windowCaption.data();  // a literal: ends in NUL
}
int FilesTableModel::ColumnWidth(int column) { return FieldColumns()[column].width; }

int FilesTableModel::DesignWidth(int column) const {
  int field = 0;
  if (IsField(column, &field)) return ColumnWidth(field);
  if (!files_ || column < 0 || column >= static_cast<int>(columns_.size())) {
    return PropertyColumnWidth;
  }
  const std::string& name = files_->PropertyColumns()[columns_[column].index];
  if (name == "Via") return 240;
  if (name == "Level" || name == "Item" || name == "Quantity") return 56;
  return PropertyColumnWidth;
}

// Rebuilds all that the model derives from the listing. The number of columns may change, so it
// has to run between beginResetModel and endResetModel, as in Show and Change; the constructor
// alone needs no reset.
void FilesTableModel::TakeColumns() {
  columns_.clear();
  leading_ = 0;
  // No cell has this index, so without a Mass column PropertyText rounds nothing.
  massCell_ = SIZE_MAX;
  versionKeys_.clear();
  if (!files_) {
    // With no listing the nine still head the empty list.
    for (int k = 0; k < File::FieldCount; ++k) columns_.push_back({true, static_cast<std::size_t>(k)});
    return;
  }
  columns_ = ColumnOrder(*files_);
  leading_ = files_->LeadingColumns();
  const std::vector<std::string>& names = files_->PropertyColumns();
  // Starts after the leading columns, whose names are not to be parsed as properties. Should
  // several columns be a mass, the last one is kept.
  for (std::size_t i = leading_; i < names.size(); ++i) {
    const auto column = ParsePropertyName(names[i]);
    if (column && column->mass) massCell_ = i;
  }
}

// A null files is allowed and leaves an empty list under the nine captions. The columns are taken
// before the reset ends, because views read the model again at that moment.
void FilesTableModel::Show(std::shared_ptr<Files> files) {
  beginResetModel();
  files_ = std::move(files);
  TakeColumns();
  endResetModel();
}

void FilesTableModel::Clear() { Show(nullptr); }

// change should alter the listing directly: Show, RemoveRows and Change would begin signals of
// their own inside this reset.
void FilesTableModel::Change(const std::function<void()>& change) {
  beginResetModel();
  // Whatever the change throws, the model ends its reset over what the listing holds then.
  struct End {
    FilesTableModel& model;
    ~End() {
      model.TakeColumns();
      model.endResetModel();
    }
  } end{*this};
  change();
}

// Runs are found by comparing neighbours, so the rows must come in ascending order.
void FilesTableModel::RemoveRows(const std::vector<int>& rows) {
  if (rows.empty() || !files_) return;
  const std::size_t count = files_->Count();
  std::vector<std::size_t> positions;
  positions.reserve(rows.size());
  for (int row : rows) {
    // A row the listing no longer has cannot be taken out of it.
    if (row >= 0 && static_cast<std::size_t>(row) < count) positions.push_back(row + 1);
  }
  if (positions.empty()) return;
  std::size_t runs = 1;
  // Adds one for each gap: rows 3, 4, 5 and 9 become positions 4, 5, 6 and 10, which makes 2 runs.
  for (std::size_t i = 1; i < positions.size(); ++i) runs += positions[i] != positions[i - 1] + 1;
  if (runs > 64) {
    // Many scattered rows: one pass and one reset beat a removal signal per run.
    beginResetModel();
    files_->RemovePositions(std::move(positions));
    endResetModel();
    return;
  }
  // Contiguous runs from the bottom up, so earlier positions stay valid.
  std::size_t end = positions.size();
  // With positions 4, 5, 6 and 10 the first pass takes out 10 and the second 4 to 6.
  while (end > 0) {
    std::size_t begin = end - 1;
    while (begin > 0 && positions[begin - 1] == positions[begin] - 1) --begin;
    // Qt wants 0-based rows, both ends included, and wants to be told before the listing changes.
    beginRemoveRows({}, static_cast<int>(positions[begin] - 1),
                    static_cast<int>(positions[end - 1] - 1));
    files_->RemovePositions({positions.begin() + begin, positions.begin() + end});
    endRemoveRows();
    end = begin;
  }
}

QString FilesTableModel::PropertyText(const File& record, std::size_t cell) const {
  // A record may hold fewer cells than the listing has columns; what it lacks has no value.
  const PropertyCells& cells = record.Properties();
  if (cell >= cells.size() || !cells[cell]) return QString();
  const PropertyCell& value = *cells[cell];
  // The window shows Mass rounded; reports keep the exact number.
  if (cell == massCell_ && value.kind == PropertyCell::Kind::Number) return Grams(value.number);
  return QString::fromStdString(value.text);
}

int FilesTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no rows below a cell, so a valid parent gets 0.
  return parent.isValid() || !files_ ? 0 : static_cast<int>(files_->Count());
}

int FilesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant FilesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !files_ || index.row() >= rowCount() || index.column() >= columnCount())
    return {};
  const File& record = Row(index.row());
  const ColumnRef& column = columns_[index.column()];
  if (role == Qt::DisplayRole || role == SortRole) {
    if (column.field) {
      const int field = static_cast<int>(column.index);
      const std::string_view texts = record.Field(field);
      const QString text = QString::fromUtf8(texts.data(), static_cast<qsizetype>(texts.size()));
      const bool version = field == VersionCreatedColumn || field == VersionLastSavedColumn;
      return role == SortRole && version ? VersionSortKey(text) : text;
    }
    if (role == Qt::DisplayRole) return PropertyText(record, column.index);
    // Sorting uses the stored number, not the text: two masses shown alike after rounding still
    // sort by their exact values. A cell without a value answers an invalid QVariant.
    const PropertyCells& cells = record.Properties();
    if (column.index >= cells.size() || !cells[column.index]) return QVariant();
    const PropertyCell& value = *cells[column.index];
    if (value.kind == PropertyCell::Kind::Text) return QString::fromStdString(value.text);
    return value.number;
  }
  if (role == DocumentRole) return QByteArray::fromStdString(record.FullName());
  if (role == Qt::ForegroundRole && record.HealthStatus() == "DeletedHealth") {
    return MissingColour();
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant FilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    const ColumnRef& column = columns_[section];
    if (column.field) return QString::fromLatin1(ColumnCaption(static_cast<int>(column.index)));
    // files_ cannot be null here: without a listing TakeColumns makes only field columns, which
    // have returned above.
    return QString::fromStdString(files_->PropertyColumns()[column.index]);
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace vellum
