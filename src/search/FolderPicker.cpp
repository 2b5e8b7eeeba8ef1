// The search-folder chooser, through the dialogs of the window.
#include "search/FolderPicker.h"

#include "core/Dialogs.h"

namespace vellum {

std::string BrowseForSearchFolder(Dialogs& dialogs) {
  return dialogs.AskFolder("Select Directory for search Inventor Files:");
}

}  // namespace vellum
