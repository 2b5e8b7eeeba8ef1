// Choosing the program's folder and its stand-ins.
#include "app/ProgramFolder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vellum {
namespace {

std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

bool IsInstallBinFolder(const std::string& folder) {
  // Run as root, an installed program finds its system folder writable; its name tells it apart.
  return QFileInfo(QFile::decodeName(folder.c_str())).fileName() == "bin";
}

std::string OwnProgramFolder() {
  const std::string own = ToFileName(QCoreApplication::applicationDirPath());
  if (own.empty() || IsInstallBinFolder(own) || access(own.c_str(), W_OK) != 0) return {};
  return own;
}

std::string ErrorLogFolder() {
  std::string folder = OwnProgramFolder();
  if (!folder.empty()) return folder;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(data);
  return ToFileName(data);
}

std::string DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A home without a documents folder opens the dialog at home.
  return ToFileName(documents.isEmpty() || !QDir(documents).exists() ? QDir::homePath()
                                                                     : documents);
}

}  // namespace vellum
