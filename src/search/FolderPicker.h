// Asking the user for the folder a Global Part Search walks.
#pragma once

#include <string>

namespace vellum {

class Dialogs;

// The chosen folder's path as the chooser gives it, or empty when none was chosen; the chooser
// opens in startFolder.
std::string BrowseForSearchFolder(Dialogs& dialogs, const std::string& startFolder);

}  // namespace vellum
