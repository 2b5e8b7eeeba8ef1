// Sorting and filtering on the records themselves: a list of a million rows answers in a moment.
#include "app/ShownRows.h"

#include "app/FilesTableModel.h"

namespace vellum {

ShownRows::ShownRows(FilesTableModel& rows, QObject* parent)
    : QSortFilterProxyModel(parent), rows_(rows) {
  setSourceModel(&rows);
  setSortRole(FilesTableModel::SortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

void ShownRows::SetFilterText(const QString& text) {
  const std::string needle = FilesTableModel::FoldCase(text.toStdString());
  if (needle == needle_) return;
  // Anew in one pass: taking out scattered rows one run at a time costs the list a pass each.
  needle_ = needle;
  invalidate();
}

bool ShownRows::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  return needle_.empty() || rows_.RowContains(sourceRow, needle_);
}

bool ShownRows::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (const auto less = rows_.RowLess(left.row(), right.row(), left.column())) return *less;
  return QSortFilterProxyModel::lessThan(left, right);
}

}  // namespace vellum
