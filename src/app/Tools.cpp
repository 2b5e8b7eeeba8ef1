// Deleting rows and records together.
#include "app/Tools.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableView>
#include <algorithm>

#include "app/FilesTableModel.h"
#include "records/Files.h"

namespace vellum {

void DeleteSelectedRows(QTableView& list) {
  // The list may show the rows sorted or filtered; the records are in the model underneath.
  auto* shown = qobject_cast<QAbstractProxyModel*>(list.model());
  auto* model = qobject_cast<FilesTableModel*>(shown ? shown->sourceModel() : list.model());
  if (!model || !list.selectionModel()) return;
  std::vector<int> rows;
  for (const QModelIndex& index : list.selectionModel()->selectedRows())
    rows.push_back(shown ? shown->mapToSource(index).row() : index.row());
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (AllFiles) {
    std::vector<std::size_t> positions;
    positions.reserve(rows.size());
    for (int row : rows) {
      // A row the collection no longer has cannot be taken out of it.
      if (static_cast<std::size_t>(row) < AllFiles->Count()) positions.push_back(row + 1);
    }
    AllFiles->RemovePositions(std::move(positions));
  }
  list.selectionModel()->clearSelection();
  model->RemoveRows(rows);
}

QString SelectedRowsAsText(const QTableView& list) {
  const QAbstractItemModel* model = list.model();
  if (!model || !list.selectionModel()) return {};
  std::vector<int> rows;
  for (const QModelIndex& index : list.selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (rows.empty()) return {};
  std::sort(rows.begin(), rows.end());
  static const QRegularExpression breaks("[\\t\\r\\n]");
  const auto line = [&](auto cell) {
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
      cells << cell(column).toString().replace(breaks, " ");
    return cells.join('\t') + '\n';
  };
  QString text = line([&](int column) { return model->headerData(column, Qt::Horizontal); });
  for (int row : rows) text += line([&](int column) { return model->index(row, column).data(); });
  return text;
}

}  // namespace vellum
