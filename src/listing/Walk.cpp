// The walk of the gathering: folders listed ahead, files read ahead, both in walk order.
#include "listing/Walk.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "listing/FolderPrefetch.h"

namespace vellum {

WalkOutcome Walk(const std::string& root, WalkSettings settings, const WalkRead& read,
                 const WalkCommit& commit) {
  FolderScanSettings& scanSettings = settings.scan;
  if (!scanSettings.enumerator) scanSettings.enumerator = SystemDirectoryEnumerator();
  std::shared_ptr<FolderPrefetch> prefetch;
  if (settings.readThreads > 1) {
    // A few folders ahead keep the walk from waiting on listings; more would only hold memory.
    prefetch = std::make_shared<FolderPrefetch>(scanSettings.enumerator,
                                                std::min<std::size_t>(settings.readThreads, 8),
                                                scanSettings.onProgress);
    scanSettings.enumerator = prefetch;
  }
  FolderScan* scan = nullptr;
  InOrderPool pool(
      settings.readThreads, read,
      [&](std::size_t slot, const std::string& path) { commit(slot, path, *scan); },
      scanSettings.onProgress);
  scanSettings.partFile = [&pool](const std::string& path) { pool.Add(path); };
  FolderScan walk(std::move(scanSettings));
  scan = &walk;
  if (prefetch) prefetch->Follow(&walk.ListBoxDirs);
  walk.RunFolderQueue(root, settings.onGathering);
  pool.Finish();
  return {walk.LogProblem(), walk.SearchFolderProblem(), walk.UnlistedFolders()};
}

}  // namespace vellum
