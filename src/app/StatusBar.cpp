// The status bar's panels.
#include "app/StatusBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vellum {

StatusPanel::StatusPanel(int designWidth, bool mayBeCut, QWidget* parent)
    : QLabel(parent), designWidth_(designWidth), mayBeCut_(mayBeCut) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  // An inset frame, so neighbouring texts read as separate panels.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setMargin(1);
  // No indent: sizeHint counts frame, margin and text alone, so a text that fits is never cut.
  setIndent(0);
}

void StatusPanel::SetFixedPanelWidth(int width) {
  fixedWidth_ = std::max(0, width);
  updateGeometry();
}

void StatusPanel::SetFitToText() {
  fixedWidth_ = -1;
  updateGeometry();
}

QSize StatusPanel::sizeHint() const {
  const QSize hint = QLabel::sizeHint();
  if (!FitsText()) return {fixedWidth_, hint.height()};
  // Trailing blanks count: they are what widens the path panel.
  const int textWidth = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2 * frameWidth();
  return {std::max(designWidth_, textWidth), hint.height()};
}

QString StatusPanel::ShownText() const {
  const int room = contentsRect().width() - 2 * margin();
  if (!mayBeCut_ || fontMetrics().horizontalAdvance(text()) <= room) return text();
  // Both ends of a path say most: the root of the search and the folder or file.
  QString whole = text();
  while (whole.endsWith(' ')) whole.chop(1);
  return fontMetrics().elidedText(whole, Qt::ElideMiddle, room);
}

void StatusPanel::paintEvent(QPaintEvent* event) {
  if (!mayBeCut_) {
    QLabel::paintEvent(event);
    return;
  }
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  painter.drawText(room, int(alignment()) | Qt::TextSingleLine, ShownText());
}

QSize StatusPanel::minimumSizeHint() const {
  // A long path may be cut off, but it must not make the window wider; the short time and
  // count texts always show whole.
  if (mayBeCut_ || !FitsText()) return {0, QLabel::minimumSizeHint().height()};
  return sizeHint();
}

StatusBar::StatusBar(double scale, QWidget* parent) : QStatusBar(parent) {
  setObjectName("StatusBar1");
  setSizeGripEnabled(true);
  const auto px = [scale](int width) { return static_cast<int>(std::lround(width * scale)); };
  path_ = new StatusPanel(px(100), true, this);
  time_ = new StatusPanel(px(96), false, this);
  count_ = new StatusPanel(px(96), false, this);
  path_->setObjectName("Panel1");
  time_->setObjectName("Panel2");
  count_->setObjectName("Panel3");
  addWidget(path_);
  addWidget(time_);
  addWidget(count_);
}

void StatusBar::SetPathText(const QString& text) {
  path_->setText(text);
  QString whole = text;
  while (whole.endsWith(' ')) whole.chop(1);
  path_->setToolTip(whole);
  path_->updateGeometry();
}

void StatusBar::SetTimeText(const QString& text) {
  time_->setText(text);
  time_->updateGeometry();
}

void StatusBar::SetCountText(const QString& text) {
  count_->setText(text);
  count_->updateGeometry();
}

void StatusBar::SetTimeVisible(bool visible) { time_->setVisible(visible); }
void StatusBar::SetCountVisible(bool visible) { count_->setVisible(visible); }
void StatusBar::SetPathFixedWidth(int width) { path_->SetFixedPanelWidth(width); }
void StatusBar::SetPathFitToText() { path_->SetFitToText(); }

}  // namespace vellum
