// Qt's dialogs behind the seam.
#include "app/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace vellum {
namespace {

QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromFileName(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Part files may be named PART.IAM: patterns match in any letter case.
void MatchAnyCase(QFileDialog& dialog) { dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive); }

}  // namespace

QtDialogs::QtDialogs(QWidget* window) : window_(window) {}

void QtDialogs::ShowMessage(const std::string& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  "Vellum", FromLocal(text), QMessageBox::Ok, window_);
  box.exec();
}

bool QtDialogs::AskYesNo(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, FromLocal(title), FromLocal(text),
                  QMessageBox::Yes | QMessageBox::No, window_);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::string QtDialogs::AskOpenFileName(const OpenFileRequest& request) {
  QFileDialog dialog(window_, FromLocal(request.title));
  dialog.setObjectName("FileSelection");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist is accepted, as the listing reports why it cannot be opened.
  dialog.setFileMode(QFileDialog::AnyFile);
  MatchAnyCase(dialog);
  QStringList filters;
  for (const std::string& filter : request.filters) filters << FromLocal(filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  dialog.setDefaultSuffix(FromLocal(request.defaultSuffix));
  dialog.setDirectory(FromFileName(request.initialFolder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return ToFileName(dialog.selectedFiles().front());
}

void QtDialogs::SetSaveFilter(const std::string& filter, int filterIndex) {
  // "caption|pattern|caption|pattern": Qt takes the captions, which carry their patterns.
  const QStringList parts = FromLocal(filter).split('|');
  saveFilters_.clear();
  for (qsizetype i = 0; i < parts.size(); i += 2) saveFilters_ << parts[i];
  saveFilterIndex_ = filterIndex;
}

std::optional<std::string> QtDialogs::AskSaveFileName(const std::string& initialFolder,
                                                      const std::string& fileName) {
  QFileDialog dialog(window_);
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(saveFilters_);
  MatchAnyCase(dialog);
  if (saveFilterIndex_ >= 1 && saveFilterIndex_ <= saveFilters_.size()) {
    dialog.selectNameFilter(saveFilters_[saveFilterIndex_ - 1]);
  }
  dialog.setDirectory(FromFileName(initialFolder));
  dialog.selectFile(FromFileName(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const qsizetype picked = saveFilters_.indexOf(dialog.selectedNameFilter());
  if (picked >= 0) saveFilterIndex_ = static_cast<int>(picked) + 1;
  return ToFileName(dialog.selectedFiles().front());
}

std::string QtDialogs::AskFolder(const std::string& title) {
  QFileDialog dialog(window_, FromLocal(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Starts at the top of the file system, not wherever the program was started from.
  dialog.setDirectory(QDir::rootPath());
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
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toLocal8Bit().toStdString();
}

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
