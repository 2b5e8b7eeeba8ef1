// The folder scan of a Global Part Search: one folder per ScanFolder call, driven by a FIFO queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/DirectoryEnumerator.h"
#include "core/Events.h"
#include "core/ScanFailure.h"

namespace vellum {

// True when the last three characters of path, upper-cased, are "IPT".
bool IsPartFilePath(std::string_view path);

// True when path ends in ".ipt", ".iam" or ".idw", any case: the documents a check opens.
bool IsCheckedDocumentPath(std::string_view path);

// Whether an entry name matches a folder-listing pattern; "*.*" and "*" match every name.
bool MatchesPattern(std::string_view name, const std::string& pattern);

struct FolderScanSettings {
  // Where "File has created Error: " lines are appended; empty writes no log.
  std::string errorLogPath;
  // Told of every entry that could not be handled.
  std::function<void(const ScanFailure&)> onFailure;
  // Receives the path of every part file found, in walk order; may raise anything, which
  // becomes a failure of that entry.
  std::function<void(const std::string& path)> partFile;
  // Lists folders; empty means the system's enumeration.
  std::shared_ptr<DirectoryEnumerator> enumerator;
  // Decides which files go to partFile; empty means IsPartFilePath.
  std::function<bool(std::string_view path)> fileRule;
  // RunFolderQueue: told of every folder below the search folder that could not be listed, and
  // of any folder (the search folder too) whose listing broke off part way.
  std::function<void(const UnlistedFolder&)> onUnlistedFolder;
  // Called behind every entry of a folder (may be empty): the front end's progress.
  std::function<void()> onProgress;
  // The Stop command's flag, looked at before each folder; null: the scan is not stopped.
  const StopFlag* stop = nullptr;
};

// The state of one folder run: the queue, the folders already listed and what went wrong with the
// log. A new run takes a new FolderScan.
class FolderScan {
 public:
  explicit FolderScan(FolderScanSettings settings = {});

  // Lists one folder: queues its subfolders at the end of ListBoxDirs, opens and records its part
  // files. Returns at once when the stop flag is set. Never raises for a problem with one entry.
  void ScanFolder(std::string folder, std::string pattern);

  // The folder run: appends searchPath, then gathers and removes entry 0 until the queue is empty.
  // onGathering (may be empty) is told of each entry, exactly as stored, before it is scanned.
  void RunFolderQueue(const std::string& searchPath,
                      const std::function<void(const std::string&)>& onGathering);

  // The folder queue, first in, first out, never sorted: the search folder as given, then
  // subfolder paths without a trailing "/".
  std::deque<std::string> ListBoxDirs;

  // Why the error log could not be written, the first time it could not; none when it always was.
  const std::optional<std::string>& LogProblem() const { return logProblem_; }
  // True when the last ScanFolder call could not list its folder (not for a stop or a revisit).
  bool LastFolderUnlisted() const { return lastUnlisted_ && !lastUnlisted_->partly; }
  // RunFolderQueue: why the search folder itself could not be listed; none when it was.
  const std::optional<std::string>& SearchFolderProblem() const { return searchFolderProblem_; }
  // RunFolderQueue: the folders told to onUnlistedFolder.
  std::size_t UnlistedFolders() const { return unlistedFolders_; }

  // Records an entry that could not be handled: its error-log line, then onFailure. Part files
  // read ahead of the walk come here when their turn comes.
  void Fail(const std::string& lastPath, const std::string& description);

 private:
  void HandleEntry(const DirectoryEntry& entry, const std::string& folder, std::string& lastPath);
  bool FirstVisit(const DirectoryListing& listing);

  FolderScanSettings settings_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  std::optional<std::string> logProblem_;
  std::optional<UnlistedFolder> lastUnlisted_;  // of the last ScanFolder call
  std::optional<std::string> searchFolderProblem_;
  std::size_t unlistedFolders_ = 0;
};

}  // namespace vellum
