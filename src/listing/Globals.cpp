// The program's globals.
#include "listing/Globals.h"

#include "inventor/ApprenticeServer.h"
#include "records/File.h"

namespace vellum {

std::shared_ptr<Files> AllFiles;

void ResetFiles() {
  // Clears the old object before replacing it, so whoever still shares it sees an emptied listing
  // instead of stale records.
  if (AllFiles) AllFiles->Clear();
  AllFiles = std::make_shared<Files>();
}

std::shared_ptr<File> NewFile;
std::shared_ptr<ApprenticeServerComponent> ApprenticeServer;
std::shared_ptr<Document> CurrentDocument;
StopFlag StopSearch{false};

}  // namespace vellum
