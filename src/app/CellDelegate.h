// The list's cells: drawn as usual, with the whole text as a tooltip where it is cut off.
#pragma once

#include <QStyledItemDelegate>

namespace vellum {

class CellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Whether the cell at `index`, laid out as `option` says, shows less than its whole text.
  bool IsCutOff(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace vellum
