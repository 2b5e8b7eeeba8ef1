// The project runs: one walk over the documents below a folder, each file read once.
#include "listing/Project.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/Error.h"
#include "core/Events.h"
#include "core/InOrderPool.h"
#include "core/LongPath.h"
#include "core/Text.h"
#include "inventor/InventorFile.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Extraction.h"
#include "records/Files.h"

namespace vellum {
namespace {

using FileKey = FileId;

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat info;
  if (path.find('\0') != std::string::npos || !LongPath(path).Stat(info)) return {};
  return FileKey{info.st_dev, info.st_ino};
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// What is known of one file once it was read.
struct FileState {
  std::string error;  // why it could not be read; empty when it could
  std::string internalName;
  std::optional<FileKey> key;
};

// The file and the folder it really lies in; a link to a document stands for the document.
std::optional<std::pair<FileKey, FileKey>> PlaceOf(const std::string& path) {
  struct stat info;
  if (!LongPath(path).Stat(info, false)) return std::nullopt;
  const std::string real = S_ISLNK(info.st_mode) ? RealPath(path) : path;
  const std::optional<FileKey> folder = KeyOf(real.substr(0, real.rfind('/') + 1) + ".");
  const std::optional<FileKey> file = KeyOf(real);
  if (!file || !folder) return std::nullopt;
  return std::pair{*file, *folder};
}

// One document of the walk as read, on a reading thread when there are several.
struct DocumentRead {
  std::optional<std::pair<FileKey, FileKey>> place;
  std::optional<FileKey> key;
  InventorFacts facts;
  std::optional<std::string> failure;
};

// The options with a reader that keeps only the chosen properties of the documents it reads, so
// the documents read ahead and kept hold no more than the listing shows.
ProjectOptions Selecting(const ProjectOptions& options, std::vector<PropertyColumn> columns) {
  ProjectOptions selecting = options;
  selecting.reader =
      SelectingReader(options.reader ? options.reader : ReadInventorFile, std::move(columns));
  return selecting;
}

float SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The walk of a project: every document once, with its references resolved, and the outcome of
// every file read, so no file is read twice for its facts.
class ProjectWalk {
 public:
  using Visitor = std::function<void(const WalkedDocument&)>;

  // The documents walked are read with the property streams given; the files only resolved
  // to, without. Unresolved, no file beyond the walk is read.
  explicit ProjectWalk(const ProjectOptions& options, PropertyStreams properties = 0,
                       bool resolve = true)
      : options_(options),
        reader_(options.reader ? options.reader : ReadInventorFile),
        properties_(properties),
        resolve_(resolve) {}

  // Documents are read ahead of the walk on the reading threads, and visited in walk order.
  void Run(const std::string& folder, ProjectResult& result, const Visitor& visit) {
    FolderScanSettings settings;
    settings.onFailure = options_.onFailure;
    settings.fileRule = options_.fileRule ? options_.fileRule : IsCheckedDocumentPath;
    settings.onUnlistedFolder = options_.onUnlistedFolder;
    settings.enumerator = options_.enumerator;
    const std::function<void()> onProgress = Throttled(options_.onProgress, EventInterval);
    settings.onProgress = onProgress;
    settings.stop = options_.stop;
    std::vector<DocumentRead> reads(InOrderPool::Capacity(options_.readThreads));
    FolderScan* scan = nullptr;
    InOrderPool pool(
        options_.readThreads,
        [&](std::size_t slot, const std::string& path) { reads[slot] = Read(path); },
        [&](std::size_t slot, const std::string& path) {
          Visit(path, reads[slot], result, visit, *scan);
        },
        onProgress);
    settings.partFile = [&](const std::string& path) { pool.Add(path); };
    FolderScan walk(std::move(settings));
    scan = &walk;
    walk.RunFolderQueue(folder, options_.onGathering);
    pool.Finish();
    result.folderProblem = walk.SearchFolderProblem();
    result.unlistedFolders = walk.UnlistedFolders();
  }

  // The file at path, read now unless it was read before; a file that is not there is an error.
  const FileState& StateOf(const std::string& path) {
    const std::optional<FileKey> key = KeyOf(path);
    if (key) {
      if (auto known = files_.find(*key); known != files_.end()) return known->second;
    }
    FileState state;
    state.key = key;
    try {
      state.internalName = reader_(path, 0).internalName;
    } catch (const std::exception& e) {
      state.error = e.what();
    }
    if (!key) return unkeyed_ = state;
    return files_.emplace(*key, std::move(state)).first->second;
  }

  const InventorReader& Reader() const { return reader_; }

 private:
  DocumentRead Read(const std::string& path) const {
    DocumentRead read;
    try {
      read.place = PlaceOf(path);
      read.key = read.place ? std::optional(read.place->first) : KeyOf(path);
      read.facts = reader_(path, properties_);
    } catch (const std::exception& e) {
      read.failure = e.what();
    } catch (...) {
      read.failure = "Unknown error.";
    }
    return read;
  }

  // On the walk's thread, in walk order.
  void Visit(const std::string& path, DocumentRead& read, ProjectResult& result,
             const Visitor& visit, FolderScan& scan) {
    // A document reached again through a link to it or to a folder above is checked once. A
    // hard link elsewhere is not the same place: its references resolve from its own folder.
    if (read.place && !documents_.insert(*read.place).second) return;
    if (options_.onDocument) options_.onDocument(path);
    if (read.failure) {
      ++result.unreadable;
      if (read.key) files_[*read.key] = FileState{*read.failure, {}, read.key};
      scan.Fail(path, *read.failure);
      visit(WalkedDocument{path, read.key, &*read.failure, read.facts, {}});
      return;
    }
    ++result.documents;
    if (read.key) files_[*read.key] = FileState{{}, read.facts.internalName, read.key};
    if (!resolve_) {
      visit(WalkedDocument{path, read.key, nullptr, read.facts, {}});
      return;
    }
    try {
      ReferenceResolver resolver(
          path, read.facts.storedPath,
          [this](const std::string& candidate) {
            const FileState& state = StateOf(candidate);
            if (!state.error.empty()) throw Error(ErrorNumber::PathFileAccess, state.error);
            return state.internalName;
          },
          ReferenceResolver::DefaultMaxIndexedEntries, indexes_);
      std::vector<ResolvedReference> resolved;
      resolved.reserve(read.facts.references.size());
      for (const StoredReference& reference : read.facts.references) {
        resolved.push_back(resolver.Resolve(reference));
      }
      visit(WalkedDocument{path, read.key, nullptr, read.facts, resolved});
    } catch (const std::exception& e) {
      scan.Fail(path, e.what());
    }
  }

  const ProjectOptions& options_;
  InventorReader reader_;
  PropertyStreams properties_;
  bool resolve_;
  std::map<FileKey, FileState> files_;
  std::set<std::pair<FileKey, FileKey>> documents_;  // file and real folder
  // One name index per tree for the whole run, shared by all documents below it.
  std::shared_ptr<ReferenceResolver::NameIndexes> indexes_ =
      std::make_shared<ReferenceResolver::NameIndexes>();
  FileState unkeyed_;
};

ProjectWalker::ProjectWalker(const ProjectOptions& options, bool resolve)
    : walk_(std::make_unique<ProjectWalk>(options, 0, resolve)) {}

ProjectWalker::~ProjectWalker() = default;

void ProjectWalker::Run(const std::string& folder, ProjectResult& result,
                        const std::function<void(const WalkedDocument&)>& visit) {
  walk_->Run(folder, result, visit);
}

std::optional<FileId> ProjectWalker::IdOf(const std::string& path) { return KeyOf(path); }

FileOutcome ProjectWalker::Outcome(const std::string& path) {
  const FileState& state = walk_->StateOf(path);
  return {state.error, state.internalName, state.key};
}

CheckResult CheckReferences(const std::string& folder, const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  CheckResult result;
  ProjectWalk walk(options);
  // Found files are judged after the walk, which has read most of them by then.
  struct Pending {
    BrokenReference row;
    std::optional<std::string> foundPath;
  };
  std::vector<Pending> pending;
  walk.Run(folder, result, [&](const WalkedDocument& document) {
    for (std::size_t i = 0; i < document.resolved.size(); ++i) {
      Pending p{{LocaleToUtf8(document.path), document.facts.references[i].path, "missing"}, {}};
      if (document.resolved[i].found) p.foundPath = document.resolved[i].path;
      pending.push_back(std::move(p));
    }
  });
  for (Pending& p : pending) {
    if (p.foundPath) {
      const FileState& state = walk.StateOf(*p.foundPath);
      if (state.error.empty()) continue;
      p.row.found = state.error;
    }
    result.broken.push_back(std::move(p.row));
  }
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

namespace {

// What both where-used answers set up before their walk: the chosen columns, a walk whose reader
// keeps only those, and the part, read once for its place.
struct PartSearch {
  std::shared_ptr<Files> files = std::make_shared<Files>();
  PropertyChoice properties;
  ProjectOptions selecting;
  ProjectWalk walk;
  std::string partProblem;
  std::optional<FileKey> partKey;

  PartSearch(const std::string& part, const ProjectOptions& options)
      : properties([this, &options] {
          PropertyChoice choice = ChoosePropertyColumns(*files, options.propertyColumns);
          choice.onProblem = options.onPropertyProblem;
          return choice;
        }()),
        selecting(Selecting(options, properties.columns)),
        walk(selecting, StreamsFor(properties.columns)) {
    if (const FileState& state = walk.StateOf(part); !state.error.empty()) {
      partProblem = state.error;
    } else {
      partKey = KeyOf(part);
    }
  }
};

}  // namespace

WhereUsedResult GatherWhereUsed(const std::string& part, const std::string& folder,
                                const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedResult result;
  PartSearch search(part, options);
  result.files = search.files;
  if (!search.partProblem.empty()) {
    result.partProblem = search.partProblem;
    return result;
  }
  PropertyChoice& properties = search.properties;
  ProjectWalk& walk = search.walk;
  const std::optional<FileKey>& partKey = search.partKey;
  walk.Run(folder, result, [&](const WalkedDocument& walked) {
    for (const ResolvedReference& reference : walked.resolved) {
      if (reference.found && KeyOf(reference.path) == partKey) {
        InventorDocument document(walked.path, std::move(walked.facts), walk.Reader());
        AddDocumentRecord(*search.files, document, properties);
        return;
      }
    }
  });
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

std::vector<std::vector<ReportCell>> LevelCells(const std::vector<UseLevel>& levels) {
  std::vector<std::vector<ReportCell>> cells;
  for (const UseLevel& level : levels) {
    cells.push_back({static_cast<double>(level.level), level.via});
  }
  return cells;
}

WhereUsedLevelsResult GatherWhereUsedLevels(const std::string& part, const std::string& folder,
                                            std::size_t maxLevel, bool top,
                                            const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedLevelsResult result;
  PartSearch search(part, options);
  result.files = search.files;
  if (!search.partProblem.empty()) {
    result.partProblem = search.partProblem;
    return result;
  }
  PropertyChoice& properties = search.properties;
  ProjectWalk& walk = search.walk;
  const std::optional<FileKey>& partKey = search.partKey;

  // Every document that references a file, kept until the levels are known.
  struct User {
    std::string path;
    std::optional<FileKey> key;
    InventorFacts facts;
  };
  std::vector<User> users;
  std::map<FileKey, std::vector<std::size_t>> usersOf;  // in walk order
  walk.Run(folder, result, [&](const WalkedDocument& walked) {
    std::set<FileKey> used;
    for (const ResolvedReference& reference : walked.resolved) {
      if (!reference.found) continue;
      if (const std::optional<FileKey> key = KeyOf(reference.path)) used.insert(*key);
    }
    if (used.empty()) return;
    for (const FileKey& key : used) usersOf[key].push_back(users.size());
    users.push_back({walked.path, walked.id, std::move(walked.facts)});
  });

  struct Found {
    std::size_t user;
    UseLevel level;
  };
  std::vector<Found> found;
  std::set<FileKey> expanded = {*partKey};
  std::vector<bool> listed(users.size(), false);
  // Breadth first from the part: each level's users in the order they were found.
  std::vector<std::pair<FileKey, std::string>> frontier = {
      {*partKey, LocaleToUtf8(part.substr(part.rfind('/') + 1))}};
  for (std::size_t level = 1; !frontier.empty() && (maxLevel == 0 || level <= maxLevel); ++level) {
    std::vector<std::pair<FileKey, std::string>> next;
    for (const auto& [key, via] : frontier) {
      const auto it = usersOf.find(key);
      if (it == usersOf.end()) continue;
      for (const std::size_t u : it->second) {
        if (listed[u]) continue;
        listed[u] = true;
        found.push_back({u, {level, via}});
        const User& user = users[u];
        if (user.key && expanded.insert(*user.key).second) {
          next.emplace_back(*user.key,
                            via + " > " + LocaleToUtf8(user.path.substr(user.path.rfind('/') + 1)));
        }
      }
    }
    frontier = std::move(next);
  }

  for (Found& f : found) {
    User& user = users[f.user];
    if (top && user.facts.kind != DocumentKind::Drawing && user.key && usersOf.count(*user.key)) {
      continue;
    }
    try {
      InventorDocument document(user.path, std::move(user.facts), walk.Reader());
      AddDocumentRecord(*search.files, document, properties);
      result.levels.push_back(std::move(f.level));
    } catch (const std::exception& e) {
      if (options.onFailure) options.onFailure({user.path, e.what()});
    }
  }
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

}  // namespace vellum
