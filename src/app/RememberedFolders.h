// The folders the window's dialogs open in, kept in the settings file between starts.
#pragma once

#include <QString>
#include <array>
#include <string>

namespace vellum {

class RememberedFolders {
 public:
  enum Kind { Report, Document, Search, Project, KindCount };

  // Reads them from settingsFile; a folder gone since is forgotten.
  explicit RememberedFolders(QString settingsFile);

  // The folder last remembered for kind; empty when none is.
  const std::string& Folder(Kind kind) const { return folders_[kind]; }
  // Remembers folder for kind, in the settings file too (this run remembers it anyway when the
  // file cannot be written).
  void Remember(Kind kind, const std::string& folder);

 private:
  QString settingsFile_;
  std::array<std::string, KindCount> folders_;
};

}  // namespace vellum
