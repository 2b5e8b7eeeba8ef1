// The rows of the list as shown: sorted by a column and filtered by a text, over the listing.
#pragma once

#include <QSortFilterProxyModel>
#include <string>

namespace vellum {

class FilesTableModel;

class ShownRows : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  ShownRows(FilesTableModel& rows, QObject* parent);

  // Shows only the rows that contain `text` in any column as shown, in any letter case; empty
  // shows every row.
  void SetFilterText(const QString& text);
  bool Filtered() const { return !needle_.empty(); }
  // Sorted or filtered: not the listing's own rows in its order.
  bool Rearranged() const { return sortColumn() >= 0 || Filtered(); }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  FilesTableModel& rows_;
  std::string needle_;  // UTF-8, folded as FilesTableModel::RowContains expects
};

}  // namespace vellum
