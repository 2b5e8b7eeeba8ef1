// The program's folder and the folders that stand in for it: where Error.log goes and where the
// save dialog opens.
#pragma once

#include <string>

namespace vellum {

// The executable's folder when it counts as the program's folder: writable, and not the bin
// folder of an install prefix (/usr/bin, /usr/local/bin, ~/.local/bin). Empty otherwise.
std::string OwnProgramFolder();

// Whether a folder is the bin folder of an install prefix.
bool IsInstallBinFolder(const std::string& folder);

// Where Error.log goes: the program's folder, else the per-user data folder (created here).
std::string ErrorLogFolder();

// Where the dialogs open before they remember a folder: the user's documents folder, else home.
std::string DocumentsFolder();

}  // namespace vellum
