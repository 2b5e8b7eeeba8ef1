// Deleting rows of the listing, copying them as text.
#include "app/Tools.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableView>
#include <algorithm>

#include "app/FilesTableModel.h"
#include "core/Text.h"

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
  list.selectionModel()->clearSelection();
  // The model shows the listing itself: its rows and the records go together.
  model->RemoveRows(rows);
}

std::string CurrentRowDocument(const QTableView& list) {
  const QModelIndex current = list.currentIndex();
  if (!current.isValid()) return {};
  const std::string document =
      current.siblingAtColumn(0).data(FilesTableModel::DocumentRole).toByteArray().toStdString();
  // A record without a file name names no document.
  return document.empty() || document.back() == '/' ? std::string() : Utf8ToLocale(document);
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
