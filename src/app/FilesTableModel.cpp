// The list model over a snapshot of the record collection.
#include "app/FilesTableModel.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "inventor/DocumentProperties.h"
#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {
namespace {

constexpr int VersionCreatedColumn = static_cast<int>(Field::VersionCreated);
constexpr int VersionLastSavedColumn = static_cast<int>(Field::VersionLastSaved);

// "2016 SP1 (Build 200210100, 210)" as a text that sorts by release, minor, service pack, build
// identifier and build; a text of another form sorts after every version, by itself.
QString VersionSortKey(const QString& text) {
  static const QRegularExpression version(
      R"(^(\d+)(?:\.(\d+))?(?: SP(\d+))? \(Build (\d+), (\d+)([A-Za-z]?)\)$)");
  const QRegularExpressionMatch match = version.match(text);
  if (!match.hasMatch()) return "~" + text;
  const auto number = [&match](int group, int width) {
    return match.captured(group).rightJustified(width, '0');
  };
  return number(1, 10) + number(2, 5) + number(3, 5) + number(4, 20) + number(5, 10) +
         match.captured(6);
}

// Grams with at most three decimals: "1234.568 g", "12.5 g".
QString Grams(double grams) {
  QString text = QString::number(grams, 'f', 3);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  if (text == "-0") text = "0";
  return text + " g";
}

}  // namespace

std::string FilesTableModel::FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

namespace {

bool ContainsFolded(const std::string& text, const std::string& folded) {
  if (folded.size() > text.size()) return false;
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::search(text.begin(), text.end(), folded.begin(), folded.end(),
                     [&fold](char a, char b) { return fold(a) == b; }) != text.end();
}

// Letter case aside, byte order (UTF-8 keeps the order of the characters).
bool LessFolded(const std::string& a, const std::string& b) {
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [&fold](char x, char y) {
        return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
      });
}

}  // namespace

bool FilesTableModel::RowContains(int row, const std::string& folded) const {
  const File& record = *rows_[row];
  for (int column = 0; column < File::FieldCount; ++column) {
    if (ContainsFolded(record.Field(column), folded)) return true;
  }
  for (int column = File::FieldCount; column < columnCount(); ++column) {
    if (ContainsFolded(PropertyText(record, column).toStdString(), folded)) return true;
  }
  return false;
}

const std::string& FilesTableModel::VersionKey(const std::string& version) const {
  const auto found = versionKeys_.find(version);
  if (found != versionKeys_.end()) return found->second;
  return versionKeys_
      .emplace(version, VersionSortKey(QString::fromStdString(version)).toStdString())
      .first->second;
}

std::optional<bool> FilesTableModel::RowLess(int left, int right, int column) const {
  if (column >= File::FieldCount) return std::nullopt;
  const std::string& a = rows_[left]->Field(column);
  const std::string& b = rows_[right]->Field(column);
  if (column == VersionCreatedColumn || column == VersionLastSavedColumn) {
    return VersionKey(a) < VersionKey(b);
  }
  return LessFolded(a, b);
}

QColor FilesTableModel::MissingColour() { return QColor(0xb0, 0x00, 0x20); }

const char* FilesTableModel::ColumnCaption(int column) {
  return FieldColumns()[column].windowCaption.data();  // a literal: ends in NUL
}
int FilesTableModel::ColumnWidth(int column) { return FieldColumns()[column].width; }

void FilesTableModel::Fill(const Files& files) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(files.Count());
  propertyColumns_ = files.PropertyColumns();
  massColumn_ = -1;
  versionKeys_.clear();
  for (std::size_t i = 0; i < propertyColumns_.size(); ++i) {
    const auto column = ParsePropertyColumn(propertyColumns_[i]);
    if (column && column->predefined == PredefinedProperty::Mass) {
      massColumn_ = File::FieldCount + static_cast<int>(i);
    }
  }
  for (std::size_t i = 1; i <= files.Count(); ++i) rows_.push_back(files.Item(i));
  endResetModel();
}

void FilesTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  propertyColumns_.clear();
  massColumn_ = -1;
  endResetModel();
}

void FilesTableModel::RemoveRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  std::size_t runs = 1;
  for (std::size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
  if (runs > 64) {
    // Many scattered rows: one pass and one reset beat a removal signal per run.
    beginResetModel();
    std::size_t next = 0, kept = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (next < rows.size() && rows[next] == static_cast<int>(i)) {
        ++next;
        continue;
      }
      rows_[kept++] = std::move(rows_[i]);
    }
    rows_.resize(kept);
    endResetModel();
    return;
  }
  // Contiguous runs from the bottom up, so earlier positions stay valid.
  std::size_t end = rows.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
    const int first = rows[begin];
    const int last = rows[end - 1];
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    end = begin;
  }
}

QString FilesTableModel::PropertyText(const File& record, int column) const {
  // A record may hold fewer cells than the listing has columns; what it lacks has no value.
  const std::size_t cell = column - File::FieldCount;
  const PropertyCells& cells = record.Properties();
  if (cell >= cells.size() || !cells[cell]) return QString();
  const PropertyCell& value = *cells[cell];
  // The window shows Mass rounded; reports keep the exact number.
  if (column == massColumn_ && value.kind == PropertyCell::Kind::Number) return Grams(value.number);
  return QString::fromStdString(value.text);
}

int FilesTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : File::FieldCount + static_cast<int>(propertyColumns_.size());
}

QVariant FilesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const File& record = *rows_[index.row()];
  const int column = index.column();
  if (role == Qt::DisplayRole || role == SortRole) {
    if (column < File::FieldCount) {
      const QString text = QString::fromStdString(record.Field(column));
      const bool version = column == VersionCreatedColumn || column == VersionLastSavedColumn;
      return role == SortRole && version ? VersionSortKey(text) : text;
    }
    if (role == Qt::DisplayRole) return PropertyText(record, column);
    const std::size_t cell = column - File::FieldCount;
    const PropertyCells& cells = record.Properties();
    if (cell >= cells.size() || !cells[cell]) return QVariant();
    const PropertyCell& value = *cells[cell];
    if (value.kind == PropertyCell::Kind::Text) return QString::fromStdString(value.text);
    return value.number;
  }
  if (role == Qt::ForegroundRole && record.HealthStatus() == "DeletedHealth") {
    return MissingColour();
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant FilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    if (section < File::FieldCount) return QString::fromLatin1(ColumnCaption(section));
    return QString::fromStdString(propertyColumns_[section - File::FieldCount]);
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace vellum
