// Bringing the index of a folder up to date: only new or changed documents are read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/DirectoryEnumerator.h"
#include "core/ThreadPool.h"
#include "index/IndexStore.h"
#include "search/FolderScan.h"

namespace vellum {

// What the index walks: the search's part files and the parts, assemblies, drawings and
// presentations of the project answers.
bool IsIndexedPath(std::string_view path);

// Reads the file at path for the index: its facts, every property of each stream (a damaged
// stream named in streamProblems) and whether it stores a picture; failure when it cannot be read.
void ReadForIndex(const std::string& path, IndexedDocument& into);

// The file at path as the index tells content apart; none when it cannot be looked at.
std::optional<DiskIdentity> IdentityOf(const std::string& path);

struct RefreshOptions {
  std::string rootName;  // empty: the folder as given
  std::size_t readThreads = DefaultReadThreads();
  std::size_t batchSize = 2048;  // documents per transaction
  std::function<void(const std::string&)> onGathering;  // each folder about to be listed
  std::function<void()> onProgress;                     // often during the walk
  std::function<void(const std::string&)> onRead;       // each document read now
  std::function<void(const UnlistedFolder&)> onUnlistedFolder;
  std::shared_ptr<DirectoryEnumerator> enumerator;  // empty: the system's
  std::function<void(std::size_t batches)> afterBatch;  // told after each committed batch
  // The refresh's rows are handed back in RefreshResult::rows instead of freed one by one: a
  // process about to end drops them at once.
  bool keepRows = false;
};

struct RefreshResult {
  IndexRoot root;
  std::size_t read = 0;       // documents read now (new or changed)
  std::size_t unchanged = 0;  // documents whose identity was unchanged
  std::size_t removed = 0;    // documents gone from the folder
  std::optional<std::string> folderProblem;  // the folder itself could not be listed
  std::size_t unlistedFolders = 0;
  float elapsedSeconds = 0;
  std::shared_ptr<const void> rows;  // with RefreshOptions::keepRows; no use but its lifetime
};

// Walks folder as the scan does and brings its root in the index up to date: documents new or
// changed (device, inode, size, modification or change time) are read, those gone are dropped
// (not below a folder that could not be listed), and references are resolved again when anything
// changed. Each batch is one transaction, so an interrupted refresh loses nothing and the next
// one finishes it. Raises the error type when the index fails.
RefreshResult RefreshIndex(IndexStore& store, const std::string& folder,
                           const RefreshOptions& options);

}  // namespace vellum
