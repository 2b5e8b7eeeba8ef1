// The program's folder: where Error.log goes and where the save dialog opens.
#pragma once

#include <string>

namespace vellum {

// The executable's folder when it is writable, else the per-user data folder (created here).
std::string ProgramFolder();

}  // namespace vellum
