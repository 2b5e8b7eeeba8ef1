// The one walk of every gathering: the folder walk with its rule and the folder prefetch, and the
// in-order pool that reads each file it finds ahead on workers (on the walk's thread with one
// thread) and hands it to the command's commit in walk order.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/InOrderPool.h"
#include "search/FolderScan.h"

namespace vellum {

struct WalkSettings {
  // The folder walk's log, failures, rule, unlisted folders, enumeration, progress and stop flag;
  // its partFile is the walk's own.
  FolderScanSettings scan;
  // Told of each folder about to be listed.
  std::function<void(const std::string&)> onGathering;
  // Files read side by side, ahead of the walk; 1 reads each in turn on the walk's thread.
  std::size_t readThreads = 1;
  // When root is on a file system where each operation is a round trip (a share, FUSE) and
  // readThreads is more than 1: up to this many instead, when more. The slots stay
  // WalkSlots(readThreads).
  std::size_t shareReadThreads = 0;
};

struct WalkOutcome {
  std::optional<std::string> logProblem;           // the error log could not be written: why
  std::optional<std::string> searchFolderProblem;  // the folder itself could not be listed: why
  std::size_t unlistedFolders = 0;                 // folders below it not listed, or in part
};

// The slots a walk with threads read threads keeps its files in: read and commit get a slot below
// this, which holds the file from its read to its commit.
inline std::size_t WalkSlots(std::size_t threads) { return InOrderPool::Capacity(threads); }

// Walks root breadth first: read(slot, path) runs on a worker for every file the rule takes,
// commit(slot, path, scan) on the walk's thread in walk order (scan.Fail records a failure).
// Neither may raise. settings.scan.onProgress is called as it comes, throttled by the caller.
using WalkRead = std::function<void(std::size_t slot, const std::string& path)>;
using WalkCommit = std::function<void(std::size_t slot, const std::string& path, FolderScan& scan)>;
WalkOutcome Walk(const std::string& root, WalkSettings settings, const WalkRead& read,
                 const WalkCommit& commit);

// Runs step; the text of what it raised, or none when it raised nothing: how every gathering
// turns a file's exception into its failure.
template <typename Step>
std::optional<std::string> FailureOf(Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error.");
  }
}

}  // namespace vellum
