// The window's status bar: three text panels for the search path, the search time and the count.
#pragma once

#include <QLabel>
#include <QStatusBar>

namespace vellum {

// One panel: a label whose width is either fixed or follows its text (never below its
// design width), and which never forces the window wider.
class StatusPanel : public QLabel {
  Q_OBJECT

 public:
  // A panel that may be cut gives way first when the window is too narrow for every text.
  StatusPanel(int designWidth, bool mayBeCut, QWidget* parent);

  void SetFixedPanelWidth(int width);  // auto-size none
  void SetFitToText();                 // size to contents
  bool FitsText() const { return fixedWidth_ < 0; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as painted: a panel that may be cut elides it in the middle, blanks trimmed.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int designWidth_;
  bool mayBeCut_;
  int fixedWidth_ = -1;
};

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  // Widths are pixels at 96 dots per inch, scaled by `scale`.
  StatusBar(double scale, QWidget* parent);

  void SetPathText(const QString& text);
  void SetTimeText(const QString& text);
  void SetCountText(const QString& text);
  void SetTimeVisible(bool visible);
  void SetCountVisible(bool visible);
  void SetPathFixedWidth(int width);
  void SetPathFitToText();

  QString PathText() const { return path_->text(); }
  QString TimeText() const { return time_->text(); }
  QString CountText() const { return count_->text(); }
  bool TimeVisible() const { return time_->isVisibleTo(this); }
  bool CountVisible() const { return count_->isVisibleTo(this); }
  const StatusPanel& PathPanel() const { return *path_; }

 private:
  StatusPanel* path_;
  StatusPanel* time_;
  StatusPanel* count_;
};

}  // namespace vellum
