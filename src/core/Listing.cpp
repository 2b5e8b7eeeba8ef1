// The gathering of a listing run: document mode opens one document, folder mode walks a tree.
#include "core/Listing.h"

#include <chrono>
#include <exception>

#include "inventor/Extraction.h"
#include "records/Files.h"
#include "search/FolderScan.h"

namespace vellum {

// Clears the last run's records, then gathers under one timer by one of two routes: "OPEN" opens a
// single document and turns an exception into openError, while other modes run a FolderScan, whose
// problems are read from it once the walk is over.
ListingResult RunGathering(const std::string& mode, const std::string& searchPath,
                           const ListingOptions& options) {
  ResetFiles();
  ListingResult result;
  const auto start = std::chrono::steady_clock::now();
  if (mode == "OPEN") {
    if (options.onGathering) options.onGathering(searchPath);
    try {
      ListReferencedDocuments(searchPath);
    } catch (const Error& e) {
      result.openError = e;
    } catch (const std::exception& e) {
      // An exception that is not an Error is wrapped in one with its text kept.
      result.openError = Error(ErrorNumber::PathFileAccess, e.what());
    }
  } else {
    FolderScan scan(FolderScanSettings{options.errorLogPath, options.onFailure, {}, {}});
    scan.RunFolderQueue(searchPath, options.onGathering);
    result.logProblem = scan.LogProblem();
    result.searchFolderUnreadable = scan.SearchFolderUnreadable();
  }
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace vellum
