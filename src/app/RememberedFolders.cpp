// The dialogs' folders in the settings file.
#include "app/RememberedFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace vellum {
namespace {

constexpr const char* Keys[RememberedFolders::KindCount] = {
    "LastReportFolder", "LastDocumentFolder", "LastSearchFolder", "LastProjectFolder"};

}  // namespace

RememberedFolders::RememberedFolders(QString settingsFile) : settingsFile_(std::move(settingsFile)) {
  const QSettings settings(settingsFile_, QSettings::IniFormat);
  for (int kind = 0; kind < KindCount; ++kind) {
    const QString folder = settings.value(Keys[kind]).toString();
    // A folder gone since leaves the dialog where it opens at first, not wherever Qt would.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
      folders_[kind] = QFile::encodeName(folder).toStdString();
    }
  }
}

void RememberedFolders::Remember(Kind kind, const std::string& folder) {
  if (folder.empty() || folder == folders_[kind]) return;
  folders_[kind] = folder;
  QSettings(settingsFile_, QSettings::IniFormat)
      .setValue(Keys[kind], QFile::decodeName(QByteArray::fromStdString(folder)));
}

}  // namespace vellum
