// Definitions of the program-wide state.
#include "core/Globals.h"

namespace vellum {

// Defines the program's shared state in its starting form: empty pointers, a false flag and a
// do-nothing hook, so ProcessEvents can be called before a window installs its own.
std::shared_ptr<Files> AllFiles;
std::shared_ptr<File> NewFile;
std::shared_ptr<ApprenticeServerComponent> ApprenticeServer;
std::shared_ptr<Document> CurrentDocument;
bool StopSearch = false;
std::shared_ptr<WorkbookApplication> ExcelApp;
std::function<void()> ProcessEvents = [] {};

void ResetGlobals() {
  AllFiles.reset();
  NewFile.reset();
  ApprenticeServer.reset();
  CurrentDocument.reset();
  StopSearch = false;
  ExcelApp.reset();
  ProcessEvents = [] {};
}

}  // namespace vellum
