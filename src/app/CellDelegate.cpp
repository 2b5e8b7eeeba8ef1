// Tooltips for cut-off cells.
#include "app/CellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace vellum {

bool CellDelegate::IsCutOff(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  // Fills in the index's text and font, which the option passed in need not carry yet; the
  // measuring below depends on both.
  initStyleOption(&cell, index);
  if (cell.text.isEmpty()) return false;
  const QWidget* widget = cell.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // The room the style leaves for the text: the text rectangle less its margins on both sides.
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
  // With a margin of 3 and a rectangle 100 wide, text wider than 94 counts as cut off; exactly 94
  // still fits.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return cell.fontMetrics.horizontalAdvance(cell.text) > textRect.width() - 2 * margin;
}

bool CellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (!event || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (IsCutOff(option, index)) {
    // The tip is tied to the cell's rectangle, so it goes away when the mouse leaves the cell.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                       option.rect);
  } else {
    // Takes down a tip still showing from another cell. Returning true afterwards marks the event
    // as handled in both cases.
    QToolTip::hideText();
  }
  return true;
}

}  // namespace vellum
