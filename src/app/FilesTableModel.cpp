// The list model over a snapshot of the record collection.
#include "app/FilesTableModel.h"

#include "records/Files.h"

namespace vellum {
namespace {

struct Column {
  const char* caption;
  int width;
};

constexpr Column Columns[File::FieldCount] = {
    {"Browser name", 120},
    {"File name", 200},
    {"Path", 64},
    {"Dirty", 64},
    {"Health status", 64},
    {"Compacted", 64},
    {"Version created", 100},
    {"Version last saved", 120},
    {"Internal name", 120},
};

}  // namespace

const char* FilesTableModel::ColumnCaption(int column) { return Columns[column].caption; }
int FilesTableModel::ColumnWidth(int column) { return Columns[column].width; }

void FilesTableModel::Fill(const Files& files) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(files.Count());
  propertyColumns_ = files.PropertyColumns();
  for (std::size_t i = 1; i <= files.Count(); ++i) rows_.push_back(files.Item(i));
  endResetModel();
}

void FilesTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  propertyColumns_.clear();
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

int FilesTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : File::FieldCount + static_cast<int>(propertyColumns_.size());
}

QVariant FilesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) {
    const File& record = *rows_[index.row()];
    if (index.column() < File::FieldCount) {
      return QString::fromStdString(record.Field(index.column()));
    }
    // A record may hold fewer cells than the listing has columns; what it lacks has no value.
    const std::size_t cell = index.column() - File::FieldCount;
    const PropertyCells& cells = record.Properties();
    if (cell < cells.size() && cells[cell]) return QString::fromStdString(cells[cell]->text);
    return QString();
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant FilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    if (section < File::FieldCount) return QString::fromLatin1(Columns[section].caption);
    return QString::fromStdString(propertyColumns_[section - File::FieldCount]);
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

}  // namespace vellum
