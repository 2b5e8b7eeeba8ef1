// The walk of the gathering: folders listed ahead, files read ahead, both in walk order.
#include "listing/Walk.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/FileSystemKind.h"
#include "listing/FolderPrefetch.h"

namespace vellum {

WalkOutcome Walk(const std::string& root, WalkSettings settings, const WalkRead& read,
                 const WalkCommit& commit) {
  FolderScanSettings& scanSettings = settings.scan;
  if (!scanSettings.enumerator) scanSettings.enumerator = SystemDirectoryEnumerator();
  std::size_t threads = settings.readThreads;
  // On a share the reads wait for the server, not for the disk or the cores: more in flight.
  const bool share = threads > 1 && settings.shareReadThreads > threads &&
                     OnRoundTripFileSystem(root);
  if (share) threads = std::min(settings.shareReadThreads, WalkSlots(settings.readThreads));
  std::shared_ptr<FolderPrefetch> prefetch;
  if (threads > 1) {
    // A few folders ahead keep the walk from waiting on listings; more would only hold memory
    // (on a share too: 32 ahead instead of 8 gained nothing at 1 or 5 ms a round trip).
    prefetch = std::make_shared<FolderPrefetch>(scanSettings.enumerator,
                                                std::min<std::size_t>(threads, 8),
                                                scanSettings.onProgress);
    scanSettings.enumerator = prefetch;
  }
  FolderScan* scan = nullptr;
  InOrderPool pool(
      threads, read,
      [&](std::size_t slot, const std::string& path) { commit(slot, path, *scan); },
      scanSettings.onProgress, WalkSlots(settings.readThreads));
  scanSettings.partFile = [&pool](const std::string& path) { pool.Add(path); };
  // A folder that could not be listed is told after the files met before it, as a walk that
  // reads each file in turn tells them. Rare: the reads in flight may be waited for.
  if (auto told = std::move(scanSettings.onUnlistedFolder)) {
    scanSettings.onUnlistedFolder = [&pool, told = std::move(told)](const UnlistedFolder& u) {
      pool.Finish();
      told(u);
    };
  }
  FolderScan walk(std::move(scanSettings));
  scan = &walk;
  if (prefetch) prefetch->Follow(&walk.ListBoxDirs);
  walk.RunFolderQueue(root, settings.onGathering);
  pool.Finish();
  return {walk.LogProblem(), walk.SearchFolderProblem(), walk.UnlistedFolders()};
}

}  // namespace vellum
