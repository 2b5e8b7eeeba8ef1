// Choosing the program's folder.
#include "app/ProgramFolder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vellum {

std::string ProgramFolder() {
  const QByteArray own = QFile::encodeName(QCoreApplication::applicationDirPath());
  if (!own.isEmpty() && access(own.constData(), W_OK) == 0) return own.toStdString();
  // An installed program sits in a folder the user may not write.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(data);
  return QFile::encodeName(data).toStdString();
}

}  // namespace vellum
