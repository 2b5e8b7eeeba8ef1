// The folder scan: the walk visits, the "IPT" rule decides, the record step receives, and a
// failed entry becomes one log line before the walk goes on.
#include "search/FolderScan.h"

#include <fnmatch.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "core/CaseFold.h"
#include "search/ErrorLog.h"

namespace vellum {

bool IsPartFilePath(std::string_view path) {
  return AsciiEndsWithFolded(path, "IPT");
}

bool IsCheckedDocumentPath(std::string_view path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return false;
  const std::string_view tail = path.substr(path.size() - 3);
  return AsciiEqualFolded(tail, "ipt") || AsciiEqualFolded(tail, "iam") ||
         AsciiEqualFolded(tail, "idw");
}

bool MatchesPattern(std::string_view name, const std::string& pattern) {
  if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
  // Folder listings match names without regard to case, as the patterns' origin did.
  return fnmatch(pattern.c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

FolderScan::FolderScan(FolderScanSettings settings) : settings_(std::move(settings)) {
  if (!settings_.enumerator) settings_.enumerator = SystemDirectoryEnumerator();
  if (!settings_.fileRule) settings_.fileRule = IsPartFilePath;
}

void FolderScan::ScanFolder(std::string folder, std::string pattern) {
  lastUnlisted_.reset();
  if (settings_.stop && *settings_.stop) return;

  // The folder text is used as stored: blanks at its ends are part of a legal name here.
  if (folder.empty() || folder.back() != '/') folder += '/';

  std::unique_ptr<DirectoryListing> listing = settings_.enumerator->List(folder);
  if (!listing) {
    lastUnlisted_ = UnlistedFolder{folder, std::strerror(errno), false};
    return;
  }
  // A folder reached again through a link is not listed twice, so link loops end.
  if (!FirstVisit(*listing)) return;

  std::string lastPath;  // the path most recently built in this call
  DirectoryEntry entry;
  while (listing->Next(entry)) {
    if (!MatchesPattern(entry.name, pattern)) continue;
    try {
      HandleEntry(entry, folder, lastPath);
    } catch (const std::exception& e) {
      Fail(lastPath, e.what());
    } catch (...) {
      Fail(lastPath, "Unknown error.");
    }
    if (settings_.onProgress) settings_.onProgress();
  }
  if (const int failure = listing->Failure(); failure != 0) {
    lastUnlisted_ = UnlistedFolder{folder, std::strerror(failure), true};
  }
}

void FolderScan::HandleEntry(const DirectoryEntry& entry, const std::string& folder,
                             std::string& lastPath) {
  if (entry.isFolder) {
    if (!entry.name.empty() && entry.name[0] == '.') return;
    lastPath = folder + entry.name;
    ListBoxDirs.push_back(lastPath);
    return;
  }
  lastPath = folder + entry.name;
  if (!settings_.fileRule(lastPath)) return;
  if (settings_.partFile) settings_.partFile(lastPath);
}

void FolderScan::Fail(const std::string& lastPath, const std::string& description) {
  if (!settings_.errorLogPath.empty()) {
    try {
      AppendErrorLogLine(settings_.errorLogPath, ErrorLogLine(lastPath));
    } catch (const std::exception& e) {
      if (!logProblem_) logProblem_ = e.what();
    }
  }
  if (settings_.onFailure) settings_.onFailure(ScanFailure{lastPath, description});
}

bool FolderScan::FirstVisit(const DirectoryListing& listing) {
  const std::optional<FolderIdentity> id = listing.Identity();
  if (!id) return true;
  return visited_.emplace(id->device, id->inode).second;
}

void FolderScan::RunFolderQueue(const std::string& searchPath,
                                const std::function<void(const std::string&)>& onGathering) {
  ListBoxDirs.push_back(searchPath);
  bool first = true;
  do {
    const std::string head = ListBoxDirs.front();
    if (onGathering) onGathering(head);
    ScanFolder(head, "*.*");
    if (lastUnlisted_) {
      lastUnlisted_->folder = head;
      if (first && !lastUnlisted_->partly) {
        searchFolderProblem_ = lastUnlisted_->problem;
      } else {
        ++unlistedFolders_;
        if (settings_.onUnlistedFolder) settings_.onUnlistedFolder(*lastUnlisted_);
      }
    }
    first = false;
    ListBoxDirs.pop_front();
  } while (!ListBoxDirs.empty());
}

}  // namespace vellum
