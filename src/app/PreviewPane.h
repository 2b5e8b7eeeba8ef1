// The preview pane beside the list: the selected row's picture, scaled to the pane, and its
// file name. Pictures are read off the GUI thread, only the latest asked for is shown.
#pragma once

#include <QFrame>
#include <QFutureWatcher>
#include <QImage>
#include <string>

class QLabel;
class QTableView;

namespace vellum {

class PreviewPane : public QFrame {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent = nullptr);
  ~PreviewPane() override;

  // Shows the picture of list's current row from now on, while the pane is visible.
  void Follow(QTableView* list);

  // The document at path (local encoding), named fileName; an empty path shows nothing.
  void ShowDocument(const std::string& path, const QString& fileName);

  // What the pane shows now: the picture (null for none) and the file name.
  const QImage& Picture() const { return picture_; }
  QString FileName() const;
  // True while a picture asked for is still being read.
  bool Reading() const { return watcher_.isRunning(); }

 signals:
  // A picture asked for is shown (or there is none).
  void Shown();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowCurrentRow();
  void Place();

  QTableView* list_ = nullptr;
  QLabel* image_ = nullptr;
  QLabel* name_ = nullptr;
  QImage picture_;
  std::string shownPath_;
  QFutureWatcher<QImage> watcher_;
};

}  // namespace vellum
