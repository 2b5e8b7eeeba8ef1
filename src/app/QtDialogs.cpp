// Qt's dialogs behind the seam.
#include "app/QtDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

namespace vellum {
namespace {

// Puts each question to the user in a modal Qt dialog and hands the answer back as a plain string
// or value. Message texts and captions cross in the locale's encoding, while paths go through Qt's
// file name encoding, so the two pairs of conversions must not be mixed. A cancelled question
// gives an empty string, no value, or the answer that Escape stands for. The save filters are the
// state carried between calls: they are set first, used by the next save dialog, and the index is
// updated there when a name is accepted.
QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The counterpart of FromFileName: a path picked in one dialog can be passed back as the starting
// folder of another.
std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromFileName(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Part files may be named PART.IAM: patterns match in any letter case.
void MatchAnyCase(QFileDialog& dialog) { dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive); }

// Enter while the completion pop-up is up takes its first completion, unless the name typed is a
// file already: "Gim" then Enter opens "Gimbal Assembly.iam", not a "Gim.iam" that is not there.
class TakeCompletionOnEnter : public QObject {
 public:
  // Owned by the pop-up and deleted with it. The dialog and the field are held by reference, so
  // the filter serves only the dialog it was made for.
  TakeCompletionOnEnter(QFileDialog& dialog, QLineEdit& field, QAbstractItemView& popup)
      : QObject(&popup), dialog_(dialog), field_(field), popup_(popup) {}

  // Returns false on every path: the key is never swallowed, and at most the pop-up's current row
  // changes before the completer sees it.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // A valid current index means the user already moved to a completion, and that choice is kept.
    // With no rows there is nothing to take.
    if (popup_.currentIndex().isValid() || !popup_.model() || popup_.model()->rowCount() == 0)
      return false;
    // The name is resolved against the folder shown in the dialog, not the process's working
    // directory; an absolute path stays as it is.
    const QString typed = dialog_.directory().absoluteFilePath(field_.text());
    // The default suffix counts too: with the suffix "iam", typing "Gim" checks for both "Gim" and
    // "Gim.iam", and either one leaves the typed name alone.
    const QString suffix = dialog_.defaultSuffix();
    if (QFileInfo(typed).isFile() ||
        (!suffix.isEmpty() && QFileInfo(typed + '.' + suffix).isFile()))
      return false;
    popup_.setCurrentIndex(popup_.model()->index(0, 0));
    return false;  // the completer takes it from here
  }

 private:
  QFileDialog& dialog_;
  QLineEdit& field_;
  QAbstractItemView& popup_;
};

void TakeCompletionsOnEnter(QFileDialog& dialog) {
  // Looks up the name field inside Qt's own dialog by its object name. If the field or its
  // completer is not found, the dialog simply works without this help.
  auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
  QCompleter* completer = field ? field->completer() : nullptr;
  if (!completer) return;
  QAbstractItemView* popup = completer->popup();
  // Qt runs the filter installed last first. Calling popup() above has the completer set up its
  // own filter, so this one sees Enter before it and can still set the row.
  popup->installEventFilter(new TakeCompletionOnEnter(dialog, *field, *popup));
}

}  // namespace

QtDialogs::QtDialogs(QWidget* window) : window_(window) {}

void QtDialogs::ShowMessage(const std::string& text, MessageIcon icon) {
  // Exclamation is the one icon given a picture; any other value shows a plain box.
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  "Vellum", FromLocal(text), QMessageBox::Ok, window_);
  box.exec();
}

void QtDialogs::ShowMessageWithDetails(const std::string& text, const std::string& details) {
  QMessageBox box(QMessageBox::NoIcon, "Vellum", FromLocal(text), QMessageBox::Ok, window_);
  box.setDetailedText(FromLocal(details));
  box.exec();
}

bool QtDialogs::AskYesNo(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, FromLocal(title), FromLocal(text),
                  QMessageBox::Yes | QMessageBox::No, window_);
  box.setDefaultButton(QMessageBox::Yes);
  // Escape or closing the box counts as No, so the caller cannot tell a dismissal from a refusal.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

Answer QtDialogs::AskYesNoCancel(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, FromLocal(title), FromLocal(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    // Covers Cancel, which is also what Escape and closing the box give.
    default:
      return Answer::Cancel;
  }
}

std::string QtDialogs::AskOpenFileName(const OpenFileRequest& request) {
  QFileDialog dialog(window_, FromLocal(request.title));
  dialog.setObjectName("FileSelection");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist is refused in the dialog, so it never replaces the listing shown.
  dialog.setFileMode(QFileDialog::ExistingFile);
  MatchAnyCase(dialog);
  QStringList filters;
  for (const std::string& filter : request.filters) filters << FromLocal(filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  // Also read back by TakeCompletionOnEnter when Enter is pressed.
  dialog.setDefaultSuffix(FromLocal(request.defaultSuffix));
  dialog.setDirectory(FromFileName(request.initialFolder));
  TakeCompletionsOnEnter(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return ToFileName(dialog.selectedFiles().front());
}

void QtDialogs::SetSaveFilter(const std::string& filter, int filterIndex) {
  // "caption|pattern|caption|pattern": Qt takes the captions, which carry their patterns.
  const QStringList parts = FromLocal(filter).split('|');
  saveFilters_.clear();
  // Steps over the patterns: "A (*.a)|*.a|B (*.b)|*.b" splits into four parts, of which 0 and 2
  // are kept. Dropping them keeps list position i in line with filter index i + 1.
  for (qsizetype i = 0; i < parts.size(); i += 2) saveFilters_ << parts[i];
  saveFilterIndex_ = filterIndex;
}

std::optional<std::string> QtDialogs::AskSaveFileName(const std::string& initialFolder,
                                                      const std::string& fileName) {
  QFileDialog dialog(window_);
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog accepts the name of an existing file without asking.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(saveFilters_);
  MatchAnyCase(dialog);
  // The index counts from 1, so 2 selects saveFilters_[1]. An index outside the list leaves the
  // choice to Qt.
  if (saveFilterIndex_ >= 1 && saveFilterIndex_ <= saveFilters_.size()) {
    dialog.selectNameFilter(saveFilters_[saveFilterIndex_ - 1]);
  }
  dialog.setDirectory(FromFileName(initialFolder));
  dialog.selectFile(FromFileName(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Turns the pick back into an index from 1: the third filter is at position 2 and is stored as
  // 3. A filter not in the list gives -1 and leaves the former index; a cancel never gets here.
  const qsizetype picked = saveFilters_.indexOf(dialog.selectedNameFilter());
  if (picked >= 0) saveFilterIndex_ = static_cast<int>(picked) + 1;
  return ToFileName(dialog.selectedFiles().front());
}

std::string QtDialogs::AskFolder(const std::string& title, const std::string& startFolder) {
  QFileDialog dialog(window_, FromLocal(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Never wherever the program was started from.
  dialog.setDirectory(startFolder.empty() ? QDir::rootPath() : FromFileName(startFolder));
  // Set before exec, which keeps it, so the picker blocks its parent window rather than the whole
  // application.
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return ToFileName(dialog.selectedFiles().front());
}

std::string QtDialogs::AskText(const std::string& title, const std::string& label) {
  QInputDialog dialog(window_);
  dialog.setObjectName("TextQuestion");
  dialog.setWindowTitle(FromLocal(title));
  dialog.setLabelText(FromLocal(label));
  dialog.setInputMode(QInputDialog::TextInput);
  // A cancel and an accepted empty text look the same to the caller.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toLocal8Bit().toStdString();
}

// Qt stacks override cursors, so each true needs its own false: after true, true, false the wait
// cursor still shows. The count makes a surplus false do nothing, so it cannot remove an override
// set elsewhere.
void QtDialogs::SetWaitCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursors_;
  } else if (waitCursors_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitCursors_;
  }
}

}  // namespace vellum
