// What a walk tells of the entries and folders it could not handle: the walk's own (search/) and
// every front end that shows them share these.
#pragma once

#include <string>

namespace vellum {

// One entry of a folder scan that could not be handled (what the error log records).
struct ScanFailure {
  std::string path;         // the path most recently built in the scan call (may be empty)
  std::string description;  // the error's description
};

// A folder of the walk that could not be listed, or was listed only up to a point.
struct UnlistedFolder {
  std::string folder;   // as queued
  std::string problem;  // why, the system's description
  bool partly = false;  // the listing broke off after some entries
};

}  // namespace vellum
