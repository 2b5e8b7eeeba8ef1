// The gathering of a listing run, shared by the window and vellum-report.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/Error.h"

namespace vellum {

// One entry of a folder scan that could not be handled (what the error log records).
struct ScanFailure {
  std::string path;         // the path most recently built in the scan call (may be empty)
  std::string description;  // the error's description
};

struct ListingOptions {
  // Where the scan appends its "File has created Error: " lines; empty writes no log.
  std::string errorLogPath;
  // Called with the folder or document about to be gathered (the window shows
  // "Searching . . . " + this text).
  std::function<void(const std::string&)> onGathering;
  // Called once for every entry that failed during a folder scan.
  std::function<void(const ScanFailure&)> onFailure;
};

struct ListingResult {
  float elapsedSeconds = 0;           // from the start of gathering to its end
  std::optional<Error> openError;     // document mode: the error that ended the Open
  std::optional<std::string> logProblem;  // the error log could not be written: why
  bool searchFolderUnreadable = false;    // folder mode: the search folder itself could not be listed
};

// Resets AllFiles, then gathers: mode "OPEN" (exact) opens searchPath and records every document
// it references through ApprenticeServer; any other mode walks the folder tree at searchPath
// breadth-first and records every part file. Never raises for per-file problems.
ListingResult RunGathering(const std::string& mode, const std::string& searchPath,
                           const ListingOptions& options);

}  // namespace vellum
