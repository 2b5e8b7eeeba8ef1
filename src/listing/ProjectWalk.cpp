// The project walk on the gathering's walk: each document read ahead, visited in walk order with
// its references resolved, and the outcome of every file read kept, so none is read twice.
#include "listing/ProjectWalk.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "core/Error.h"
#include "core/Events.h"
#include "core/LongPath.h"
#include "listing/Walk.h"

namespace vellum {
namespace {

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// The folder path lies in, as IdOf looks at it: the text up to its last "/", and ".".
std::string FolderEntryOf(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1) + ".";
}

}  // namespace

std::optional<FileId> ProjectWalk::IdOf(const std::string& path) {
  struct stat info;
  if (!LongPath(path).Stat(info)) return {};
  return FileId{info.st_dev, info.st_ino};
}

ProjectWalk::ProjectWalk(const ProjectOptions& options, PropertyStreams properties, bool resolve)
    : options_(options),
      reader_(options.reader ? options.reader : ReadInventorFile),
      properties_(properties),
      resolve_(resolve) {}

std::size_t ProjectWalk::Slots() const { return WalkSlots(options_.readThreads); }

void ProjectWalk::Run(const std::string& folder, ProjectResult& result, const Visitor& visit,
                      const Prepare& prepare) {
  if (options_.held) {
    RunHeld(result, visit, prepare);
    return;
  }
  WalkSettings walk;
  walk.scan.onFailure = options_.onFailure;
  walk.scan.fileRule = options_.fileRule ? options_.fileRule : IsCheckedDocumentPath;
  walk.scan.onUnlistedFolder = options_.onUnlistedFolder;
  walk.scan.enumerator = options_.enumerator;
  walk.scan.onProgress = Throttled(options_.onProgress, EventInterval);
  walk.scan.stop = options_.stop;
  walk.onGathering = options_.onGathering;
  walk.readThreads = options_.readThreads;
  walk.shareReadThreads = options_.shareReadThreads;
  std::vector<DocumentRead> reads(Slots());
  const WalkOutcome outcome = Walk(
      folder, std::move(walk),
      [&](std::size_t slot, const std::string& path) {
        reads[slot] = Read(path);
        if (prepare) prepare(slot, path, reads[slot].failure ? nullptr : &reads[slot].facts);
      },
      [&](std::size_t slot, const std::string& path, FolderScan& scan) {
        Visit(slot, path, reads[slot], result, visit, scan);
      });
  result.folderProblem = outcome.searchFolderProblem;
  result.unlistedFolders = outcome.unlistedFolders;
}

// The held walk's documents visited as the walk on the disk visits them; a document whose
// references could not be resolved is told and not visited.
void ProjectWalk::RunHeld(ProjectResult& result, const Visitor& visit, const Prepare& prepare) {
  HeldWalk& held = *options_.held;
  result.folderProblem = held.FolderProblem();
  result.unlistedFolders = held.UnlistedFolders();
  if (result.folderProblem) return;
  const auto tell = [this](const std::string& path, const std::string& failure) {
    if (options_.onFailure) options_.onFailure({path, failure});
  };
  const auto progress = Throttled(options_.onProgress, EventInterval);
  held.ForEach(
      options_.fileRule ? options_.fileRule : IsCheckedDocumentPath, properties_,
      [&](HeldWalk::Document& document) {
        if (progress) progress();
        if (options_.onDocument) options_.onDocument(document.path);
        if (prepare) prepare(0, document.path, document.failure ? nullptr : &document.facts);
        if (document.failure) {
          ++result.unreadable;
          if (document.id && resolve_) files_[*document.id] = {*document.failure, {}, document.id};
          tell(document.path, *document.failure);
          visit(WalkedDocument{document.path, document.id, &*document.failure, document.facts,
                               {}, 0});
          return;
        }
        ++result.documents;
        if (!resolve_) {
          visit(WalkedDocument{document.path, document.id, nullptr, document.facts, {}, 0});
          return;
        }
        if (document.id) files_[*document.id] = {{}, document.facts.internalName, document.id};
        if (document.resolveFailure) {
          tell(document.path, *document.resolveFailure);
          return;
        }
        for (std::size_t i = 0; i < document.resolved.size() && i < document.files.size(); ++i) {
          if (document.resolved[i].found) {
            heldFiles_.emplace(document.resolved[i].path, document.files[i]);
          }
        }
        visit(WalkedDocument{document.path, document.id, nullptr, document.facts,
                             document.resolved, 0});
      });
}

std::optional<FileId> ProjectWalk::TargetId(const std::string& path) const {
  if (options_.held) {
    const auto found = heldFiles_.find(path);
    return found == heldFiles_.end() ? std::nullopt : found->second;
  }
  return IdOf(path);
}

const FileOutcome& ProjectWalk::Outcome(const std::string& path) {
  if (options_.held) {
    const std::optional<FileId> id = TargetId(path);
    if (!id) {
      unkeyed_ = FileOutcome{"The document is not in the index.", {}, std::nullopt};
      return unkeyed_;
    }
    if (auto known = files_.find(*id); known != files_.end()) return known->second;
    return files_.emplace(*id, options_.held->Outcome(*id)).first->second;
  }
  const std::optional<FileId> id = IdOf(path);
  if (id) {
    if (auto known = files_.find(*id); known != files_.end()) return known->second;
  }
  FileOutcome outcome;
  outcome.id = id;
  if (auto failure = FailureOf([&] { outcome.internalName = reader_(path, 0).internalName; })) {
    outcome.error = std::move(*failure);
  }
  if (!id) return unkeyed_ = outcome;
  return files_.emplace(*id, std::move(outcome)).first->second;
}

// The place of a link to a document is the document's: the file and the folder it really lies
// in. What is no link is what its own look gave, in the folder the walk found it in, which the
// visit looks at once for all its documents.
ProjectWalk::DocumentRead ProjectWalk::Read(const std::string& path) const {
  DocumentRead read;
  read.failure = FailureOf([&] {
    struct stat info;
    if (LongPath(path).Stat(info, false)) {
      if (!S_ISLNK(info.st_mode)) {
        read.id = FileId{info.st_dev, info.st_ino};
        read.placeInFolder = true;
      } else {
        const std::string real = RealPath(path);
        const std::optional<FileId> file = IdOf(real), folder = IdOf(FolderEntryOf(real));
        if (file && folder) read.place = std::pair{*file, *folder};
      }
    }
    if (!read.placeInFolder) read.id = read.place ? std::optional(read.place->first) : IdOf(path);
    read.facts = reader_(path, properties_);
  });
  return read;
}

const std::optional<FileId>& ProjectWalk::FolderIdOf(const std::string& path) {
  const std::string_view folder(path.data(), path.rfind('/') + 1);
  if (!lastFolder_ || *lastFolder_ != folder) {
    lastFolder_ = std::string(folder);
    lastFolderId_ = IdOf(FolderEntryOf(path));
  }
  return lastFolderId_;
}

// On the walk's thread, in walk order.
void ProjectWalk::Visit(std::size_t slot, const std::string& path, DocumentRead& read,
                        ProjectResult& result, const Visitor& visit, FolderScan& scan) {
  if (read.placeInFolder) {
    if (const std::optional<FileId>& folder = FolderIdOf(path))
      read.place = std::pair{*read.id, *folder};
  }
  // A document reached again through a link to it or to a folder above is checked once. A hard
  // link elsewhere is not the same place: its references resolve from its own folder.
  if (read.place && !documents_.insert(*read.place).second) return;
  if (options_.onDocument) options_.onDocument(path);
  if (read.failure) {
    ++result.unreadable;
    if (read.id && resolve_) files_[*read.id] = FileOutcome{*read.failure, {}, read.id};
    scan.Fail(path, *read.failure);
    visit(WalkedDocument{path, read.id, &*read.failure, read.facts, {}, slot});
    return;
  }
  ++result.documents;
  if (!resolve_) {
    visit(WalkedDocument{path, read.id, nullptr, read.facts, {}, slot});
    return;
  }
  if (read.id) files_[*read.id] = FileOutcome{{}, read.facts.internalName, read.id};
  const std::optional<std::string> failure = FailureOf([&] {
    ReferenceResolver resolver(
        path, read.facts.storedPath,
        [this](const std::string& candidate) {
          const FileOutcome& found = Outcome(candidate);
          if (!found.error.empty()) throw Error(ErrorNumber::PathFileAccess, found.error);
          return found.internalName;
        },
        ReferenceResolver::DefaultMaxIndexedEntries, indexes_);
    std::vector<ResolvedReference> resolved;
    resolved.reserve(read.facts.references.size());
    for (const StoredReference& reference : read.facts.references) {
      resolved.push_back(resolver.Resolve(reference));
    }
    visit(WalkedDocument{path, read.id, nullptr, read.facts, resolved, slot});
  });
  // A reference the resolver cannot follow (a hostile path): the document fails, the walk goes on.
  if (failure) scan.Fail(path, *failure);
}

}  // namespace vellum
