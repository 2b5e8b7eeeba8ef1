// The preview pane: a picture read on the thread pool, scaled smoothly to the pane.
#include "app/PreviewPane.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPromise>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>

#include "core/Error.h"
#include "listing/StoredPicture.h"

namespace vellum {

namespace {

// The picture of the document, or a null image when it has none or cannot be read.
QImage ReadPicture(const std::string& path) {
  // This runs on a pool thread, where an escaping exception would end the program and leave the
  // promise unfinished.
  try {
    const StoredPictureReading reading = ReadStoredPicture(path);
    if (!reading.picture) return {};
    const StoredPicture& t = *reading.picture;
    if (t.png) {
      return QImage::fromData(reinterpret_cast<const uchar*>(t.stored.data()),
                              static_cast<int>(t.stored.size()), "PNG");
    }
    // QImage only wraps the pixels it is given, and they go away with reading on return; copy()
    // gives the result its own. A row takes 4 bytes per pixel, so a width of 100 means 400 bytes.
    return QImage(t.rgba.data(), static_cast<int>(t.width), static_cast<int>(t.height),
                  static_cast<int>(t.width) * 4, QImage::Format_RGBA8888)
        .copy();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QFrame(parent) {
  setObjectName("PreviewPane");
  setFrameShape(QFrame::StyledPanel);
  image_ = new QLabel(this);
  image_->setObjectName("PreviewPicture");
  image_->setAlignment(Qt::AlignCenter);
  image_->setMinimumSize(1, 1);
  // Sized by the pane, never by the picture it holds.
  image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  name_ = new QLabel(this);
  name_->setObjectName("PreviewFileName");
  name_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  name_->setWordWrap(true);
  // Keeps a file name that looks like markup from being rendered as such.
  name_->setTextFormat(Qt::PlainText);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(image_, 1);
  layout->addWidget(name_, 0);
  // The watcher reports on the GUI thread, so widgets may be touched here. A future without a
  // result counts as no picture, since result() may not be asked of it.
  connect(&watcher_, &QFutureWatcher<QImage>::finished, this, [this] {
    picture_ = watcher_.future().resultCount() > 0 ? watcher_.result() : QImage();
    Place();
    emit Shown();
  });
}

PreviewPane::~PreviewPane() = default;

// Call this after the list has its model: before that there is no selection model to connect to,
// and setting another model later brings a new one that is not followed. The list must outlive its
// use here.
void PreviewPane::Follow(QTableView* list) {
  list_ = list;
  if (QItemSelectionModel* selection = list->selectionModel()) {
    connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
      // A hidden pane reads nothing; showEvent catches up with the current row.
      if (isVisible()) ShowCurrentRow();
    });
  }
}

QString PreviewPane::FileName() const { return name_->text(); }

void PreviewPane::ShowCurrentRow() {
  if (!list_ || !list_->model()) return;
  const QModelIndex current = list_->currentIndex();
  if (!current.isValid()) return ShowDocument({}, {});
  const QAbstractItemModel& model = *list_->model();
  const QString name = model.index(current.row(), 1).data().toString();
  const QString folder = model.index(current.row(), 2).data().toString();
  ShowDocument(name.isEmpty() ? std::string() : (folder + name).toLocal8Bit().toStdString(), name);
}

void PreviewPane::ShowDocument(const std::string& path, const QString& fileName) {
  name_->setText(fileName);
  // The same document is not read again, though its name above is still set anew.
  if (path == shownPath_ && !path.empty()) return;
  // Kept when the picture is asked for, not when it arrives, so a picture that could not be read
  // is not tried again until another document is asked for or the pane is shown again.
  shownPath_ = path;
  if (path.empty()) {
    // Lets go of a read still under way, whose picture would otherwise appear in the emptied pane.
    watcher_.setFuture(QFuture<QImage>());
    picture_ = QImage();
    Place();
    emit Shown();
    return;
  }
  // A worker reads it; the watcher follows only the latest request, so moving on through the
  // list drops what an earlier row would still show.
  auto promise = std::make_shared<QPromise<QImage>>();
  watcher_.setFuture(promise->future());
  promise->start();
  // The task must be copyable and QPromise is not, hence the shared pointer. The worker holds only
  // the promise and the path, never the pane, so the pane may be destroyed while a read goes on. A
  // dropped read still runs to its end.
  QThreadPool::globalInstance()->start([promise, path] {
    promise->addResult(ReadPicture(path));
    promise->finish();
  });
}

// Scales from the full picture each time, so repeated resizing does not blur it further.
void PreviewPane::Place() {
  if (picture_.isNull()) {
    image_->clear();
    return;
  }
  const QSize room = image_->contentsRect().size();
  image_->setPixmap(
      QPixmap::fromImage(picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Place();
}

void PreviewPane::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Without this ShowDocument would return early for an unchanged row; now the file is read again
  // each time the pane is shown.
  shownPath_.clear();
  ShowCurrentRow();
}

}  // namespace vellum
