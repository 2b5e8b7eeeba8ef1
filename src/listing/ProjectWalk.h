// The walk of the project answers: every document below a folder once, readable or not, with its
// references resolved, in walk order; each file read once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inventor/InventorServer.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Project.h"
#include "search/FolderScan.h"

namespace vellum {

// A file as a project walk tells files apart: its device and inode.
using FileId = std::pair<dev_t, ino_t>;

// One document of a project walk, as the walk comes to it.
struct WalkedDocument {
  const std::string& path;                         // as the walk reached it
  std::optional<FileId> id;                        // none when it could not even be looked at
  const std::string* failure;                      // why it could not be read; null when it was
  InventorFacts& facts;                            // empty when unreadable
  const std::vector<ResolvedReference>& resolved;  // stored order; empty when not resolved
  std::size_t slot;  // where the walk's prepare step left what it made of this document
};

// What a walk knows of one file once it was read.
struct FileOutcome {
  std::string error;  // why it could not be read; empty when it could
  std::string internalName;
  std::optional<FileId> id;
};

// A walk already made, as an index keeps it: its documents in walk order with their references
// as they resolved, so a project walk given one (ProjectOptions::held) reads nothing on the disk.
class HeldWalk {
 public:
  struct Document {
    std::string path;
    std::optional<FileId> id;
    std::optional<std::string> failure;         // why it could not be read
    std::optional<std::string> resolveFailure;  // why its references could not be resolved
    InventorFacts facts;
    std::vector<ResolvedReference> resolved;   // parallel to facts.references
    std::vector<std::optional<FileId>> files;  // parallel to resolved: the file found
  };
  virtual ~HeldWalk() = default;
  // Why the folder could not be listed, and how many folders below it could not be.
  virtual std::optional<std::string> FolderProblem() = 0;
  virtual std::size_t UnlistedFolders() = 0;
  // Each document the rule takes, each place once, in walk order, with those property streams.
  virtual void ForEach(const std::function<bool(std::string_view path)>& rule,
                       PropertyStreams properties, const std::function<void(Document&)>& visit) = 0;
  // A file a reference led to, as held.
  virtual FileOutcome Outcome(FileId id) = 0;
};

class ProjectWalk {
 public:
  using Visitor = std::function<void(const WalkedDocument&)>;
  // Runs on the reading thread once a document was read (facts null when it could not be), so
  // that work of the visit can be done side by side; what it makes stays where the caller keeps
  // slot's (Slots() of them) until the visit of that slot. It may not raise.
  using Prepare =
      std::function<void(std::size_t slot, const std::string& path, const InventorFacts* facts)>;

  // The documents walked are read with the property streams given; the files only resolved to,
  // without. Unresolved (resolve false), no file beyond the walk is read, and the outcomes of
  // those walked are not kept for Outcome. options must outlive the walk.
  explicit ProjectWalk(const ProjectOptions& options, PropertyStreams properties = 0,
                       bool resolve = true);

  // Documents are read ahead of the walk on the reading threads, and visited in walk order.
  void Run(const std::string& folder, ProjectResult& result, const Visitor& visit,
           const Prepare& prepare = {});
  // The slots of Run's prepare step.
  std::size_t Slots() const;
  // The file at path as read by the walk, or read now when it was not; a file that is not there
  // is an error.
  const FileOutcome& Outcome(const std::string& path);
  const InventorReader& Reader() const { return reader_; }
  // The file at path as the walk tells files apart; none when it is not there.
  static std::optional<FileId> IdOf(const std::string& path);
  // The file a reference the walk resolved leads to (its path as resolved): as held, or IdOf.
  std::optional<FileId> TargetId(const std::string& path) const;

 private:
  // One document of the walk as read, on a reading thread when there are several.
  struct DocumentRead {
    std::optional<std::pair<FileId, FileId>> place;  // the file and its real folder
    // No link: the place is id and the folder it was found in, looked at by the visit.
    bool placeInFolder = false;
    std::optional<FileId> id;
    InventorFacts facts;
    std::optional<std::string> failure;
  };
  DocumentRead Read(const std::string& path) const;
  void RunHeld(ProjectResult& result, const Visitor& visit, const Prepare& prepare);
  void Visit(std::size_t slot, const std::string& path, DocumentRead& read, ProjectResult& result,
             const Visitor& visit, FolderScan& scan);
  // The folder at path's folder, as IdOf tells it; looked at once for a run of documents there.
  const std::optional<FileId>& FolderIdOf(const std::string& path);

  const ProjectOptions& options_;
  InventorReader reader_;
  PropertyStreams properties_;
  bool resolve_;
  std::map<FileId, FileOutcome> files_;
  std::set<std::pair<FileId, FileId>> documents_;  // file and real folder
  // One name index per tree for the whole run, shared by all documents below it.
  std::shared_ptr<ReferenceResolver::NameIndexes> indexes_ =
      std::make_shared<ReferenceResolver::NameIndexes>();
  FileOutcome unkeyed_;
  std::unordered_map<std::string, std::optional<FileId>> heldFiles_;  // resolved path: file
  std::optional<std::string> lastFolder_;  // FolderIdOf's last folder, up to its last "/"
  std::optional<FileId> lastFolderId_;
};

}  // namespace vellum
