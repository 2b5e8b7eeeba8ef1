// The search-folder chooser, through the dialogs of the window.
#include "search/FolderPicker.h"

#include "core/Dialogs.h"

namespace vellum {

std::string BrowseForSearchFolder(Dialogs& dialogs, const std::string& startFolder) {
  return dialogs.AskFolder("Select Directory for search Inventor Files:", startFolder);
}

}  // namespace vellum
