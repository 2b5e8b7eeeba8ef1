// Finding the files a document references on this machine, from the Windows paths it stores.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inventor/InventorFacts.h"

namespace vellum {

class DirectoryEnumerator;

struct ResolvedReference {
  bool found = false;
  // The file here when found; otherwise where it was expected (for the user to see).
  std::string path;
};

// The folder whose tree a document was saved in: the folder holding it, or its parent when that
// folder is named OldVersions (any case), since backups there keep the stored path of the original.
std::string DocumentFolder(const std::string& documentPath);

// Case-insensitive comparison of UTF-8 names the way Windows compares them.
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);
// The UTF-8 name upper-cased per UTF-16 unit, as Windows compares file names.
std::string FoldCase(std::string_view utf8);
// True when a folder above the file at path is named OldVersions (any case).
bool InsideOldVersions(const std::string& path);

class ReferenceResolver {
 public:
  // Reads the internal name of a candidate file; may raise the error type (the file then loses).
  using InternalNameReader = std::function<std::string(const std::string& path)>;

  // Directory entries visited per name index by default; beyond it the index stays partial.
  static constexpr std::size_t DefaultMaxIndexedEntries = 200000;
  // Components a stored path may have; a reference with more is missing, a document's own stored
  // path with more counts as none.
  static constexpr std::size_t MaxPathComponents = 4096;

  using NameIndex = std::map<std::string, std::vector<std::string>>;  // folded name -> paths
  // The names of one folder: each folded name to the byte-wise smallest name with that fold.
  using FolderNames = std::unordered_map<std::string, std::string>;
  // What a run learns of the disk: the name index of each tree, the names of each folder listed
  // (none when it could not be listed).
  // Resolvers on several threads may share them: each is made once, by the first that needs it.
  template <typename T>
  struct Made {
    std::once_flag once;
    T value;
  };
  struct NameIndexes {
    std::mutex mutex;  // over the maps, not what they hold
    std::map<std::string, std::unique_ptr<Made<NameIndex>>> trees;
    std::map<std::string, std::unique_ptr<Made<std::optional<FolderNames>>>> folders;
    // Lists the folders (absolute, without a trailing "/"); the system's when empty.
    std::shared_ptr<DirectoryEnumerator> enumerator;
  };

  // documentPath: where the document is here; storedPath: its own stored Windows path (may be
  // empty). Name indexes are built lazily, once per tree, and folders listed once each; they live
  // as long as the resolver, or in sharedIndexes when given, so the documents of one run share
  // them.
  ReferenceResolver(const std::string& documentPath, const std::string& storedPath,
                    InternalNameReader readInternalName,
                    std::size_t maxIndexedEntries = DefaultMaxIndexedEntries,
                    std::shared_ptr<NameIndexes> sharedIndexes = nullptr);

  ResolvedReference Resolve(const StoredReference& reference);

  // How many folder trees have been indexed so far.
  std::size_t IndexedTrees() const;

 private:
  const NameIndex& IndexOf(const std::string& tree);
  void BuildIndex(const std::string& tree, NameIndex& index);
  // The one entry of folder a stored name leads to: the exact name, else the byte-wise smallest
  // of the names that equal it ignoring case.
  std::optional<std::string> MatchingEntry(const std::string& folder, const std::string& utf8Name);
  // Follows the stored components from start, which lies `above` levels above the document's
  // folder; the result must be a file, not a folder.
  std::optional<std::string> FollowParts(std::string current, std::size_t above,
                                         const std::vector<std::string>& parts);
  // The one candidate that is the referenced file, if any.
  std::optional<std::string> ChooseCandidate(const std::vector<std::string>& candidates,
                                             const std::string& internalName);
  DirectoryEnumerator& Enumerator();
  // The candidate's internal name, read once; empty when it cannot be read.
  const std::string& InternalNameOf(const std::string& path);

  std::size_t maxIndexedEntries_;
  std::string documentFolder_;
  std::string storedDrive_;                     // empty when the stored path is unusable
  std::vector<std::string> storedFolderParts_;  // components of the stored path's folder
  InternalNameReader readInternalName_;
  std::shared_ptr<NameIndexes> indexes_;
  std::map<std::string, std::string> internalNames_;
};

}  // namespace vellum
