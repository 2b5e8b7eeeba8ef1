// The answers from the index: rows in walk order turned into records and report rows by the
// listing's own record step, so reports come out as from the disk.
#include "index/Answers.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/Text.h"
#include "index/Refresh.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "inventor/InventorServer.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Extraction.h"
#include "listing/ProjectWalk.h"
#include "listing/Walk.h"
#include "records/Files.h"

namespace vellum {
namespace {

// The folder of a path, without its last "/".
std::string FolderOfPath(const std::string& path) {
  // "/p/q/a.ipt" gives "/p/q", "/a.ipt" gives "/", and "a.ipt", which has no slash, gives ".".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

float SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

// The facts as a read for those columns gives them: only their values, and the problem of the
// first damaged stream they need.
InventorFacts FactsFor(const IndexedDocument& document, const std::vector<PropertyColumn>& columns) {
  // Works on a copy, so the row keeps its full properties for other callers.
  InventorFacts facts = document.facts;
  facts.properties.reset();
  // With no columns the properties stay unset, which differs from properties that are set but hold
  // a problem.
  if (columns.empty()) return facts;
  const PropertyStreams streams = StreamsFor(columns);
  // Bit s of the mask stands for stream s, and the lowest damaged stream that is needed wins. With
  // mask 0101 and problems in streams 1 and 2, stream 1 is passed over and the problem of stream 2
  // is given.
  for (int s = 0; s < 4; ++s) {
    if ((streams & (1u << s)) != 0 && document.streamProblems[s]) {
      // The properties then hold the problem alone; no values are given beside it, not even those
      // of undamaged streams.
      facts.properties.emplace().problem = document.streamProblems[s];
      return facts;
    }
  }
  // A row without properties is treated as one with empty properties, so the selection still runs
  // for the chosen columns.
  facts.properties = SelectedProperties(
      document.facts.properties ? *document.facts.properties : DocumentProperties(), columns);
  return facts;
}

// The facts as a read of those property streams gives them.
InventorFacts FactsForStreams(const IndexedDocument& document, PropertyStreams streams) {
  // Like FactsFor, but chosen by whole streams instead of columns: the project walk asks for
  // streams and gets every stored value in them.
  InventorFacts facts = document.facts;
  facts.properties.reset();
  if (streams == 0) return facts;
  DocumentProperties& properties = facts.properties.emplace();
  for (int s = 0; s < 4; ++s) {
    if ((streams & (1u << s)) != 0 && document.streamProblems[s]) {
      properties.problem = document.streamProblems[s];
      return facts;
    }
  }
  // Properties are already set here, so a document that has none shows up as read and empty, not
  // as unread.
  if (!document.facts.properties) return facts;
  for (std::size_t k = 0; k < PredefinedCount; ++k) {
    // Each predefined property belongs to one stream; those of streams not asked for keep their
    // default value, even where the row holds one.
    if ((streams & (1u << static_cast<int>(PredefinedProperties[k].stream))) != 0) {
      properties.predefined[k] = document.facts.properties->predefined[k];
    }
  }
  if ((streams & (1u << static_cast<int>(PropertyStream::Custom))) != 0) {
    properties.custom = document.facts.properties->custom;
  }
  return facts;
}

// The chosen columns; a document's problem told once, as a listing run tells it.
PropertyChoice ChooseOnce(Files& files, const ListingOptions& options, bool quantity) {
  PropertyChoice choice = ChoosePropertyColumns(files, options.propertyColumns, quantity);
  // The set is shared because the handler is a std::function, which may be copied: all copies must
  // remember the same paths. The handler also refers to options, which must outlive the choice.
  auto told = std::make_shared<std::set<std::string>>();
  choice.onProblem = [&options, told](const std::string& path, const std::string& problem) {
    // The insert succeeds only the first time a path comes, so a second problem of the same
    // document is dropped, even when it differs from the first.
    if (told->insert(path).second && options.onPropertyProblem) {
      options.onPropertyProblem(path, problem);
    }
  };
  return choice;
}

// Takes over the facts and hands back the record that the listing step made in files.
File* Record(Files& files, const std::string& path, InventorFacts facts,
             const PropertyChoice& properties) {
  InventorDocument document(path, std::move(facts), ReadInventorFile);
  return AddDocumentRecord(files, document, properties);
}

}  // namespace

ListingResult SearchIndexed(IndexStore& store, const IndexRoot& root,
                            const ListingOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  ListingResult result;
  // A listing given by the caller is reused and emptied first, so records from an earlier run do
  // not survive this one.
  result.files = options.files ? options.files : std::make_shared<Files>();
  result.files->Clear();
  const PropertyChoice properties = ChooseOnce(*result.files, options, false);
  const auto rule = options.fileRule ? options.fileRule : IsPartFilePath;
  const File* last = nullptr;
  store.ForEachWalked(root.id, [&](IndexedDocument& document) {
    // Only the path decides here. Shadowed rows are recorded too, unlike in CheckIndexed and the
    // levels search, which pass them over.
    if (!rule(document.path)) return;
    if (document.failure) {
      // A document that could not be read gives no record; the walk goes on with the next one.
      if (options.onFailure) options.onFailure({document.path, *document.failure});
      return;
    }
    last = Record(*result.files, document.path, FactsFor(document, properties.columns), properties);
  });
  // The last record in walk order is copied, so newFile stays as it is when the listing changes
  // later. With nothing recorded it stays unset.
  if (last) result.newFile = std::make_shared<File>(*last);
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

CheckResult CheckIndexed(IndexStore& store, const IndexRoot& root, const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  CheckResult result;
  const auto rule = options.fileRule ? options.fileRule : IsCheckedDocumentPath;
  store.ForEachWalked(root.id, [&](IndexedDocument& document) {
    // The rule comes first, so documents it refuses are neither announced nor counted.
    if (!rule(document.path) || document.shadowed) return;
    // Announced before its failure is looked at, so unreadable documents are announced as well.
    if (options.onDocument) options.onDocument(document.path);
    if (document.failure) {
      ++result.unreadable;
      if (options.onFailure) options.onFailure({document.path, *document.failure});
      return;
    }
    // A document counts either here or as unreadable. One whose references could not be resolved
    // was still read, so it counts here, but its references are not checked.
    ++result.documents;
    if (document.resolveFailure) {
      if (options.onFailure) options.onFailure({document.path, *document.resolveFailure});
      return;
    }
    // targets[i] is the answer to references[i]: RefreshDocument stores one target for each
    // reference, in the same order.
    for (std::size_t i = 0; i < document.targets.size(); ++i) {
      const ReferenceTarget& target = document.targets[i];
      // The row starts as "missing" and keeps that when the target was not found, has no key, or
      // has a key for which the index holds no document.
      BrokenReference row{LocaleToUtf8(document.path), document.facts.references[i].path,
                          "missing"};
      if (target.found && target.key) {
        // Looked up by file key and not by path, so a row stored under another link to the same
        // file will do. This runs inside ForEachWalked, so a store must allow lookups during a
        // walk.
        const std::optional<IndexedDocument> found = store.DocumentWithKey(root.id, *target.key);
        if (found && !found->failure) continue;
        // The file is there but could not be read, so its failure takes the place of "missing".
        if (found) row.found = *found->failure;
      }
      result.broken.push_back(std::move(row));
    }
  });
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

namespace {

// The part's file, read only when the index does not hold it as it is; none (with the problem
// in result) when it is no readable document. With tellFailures, the documents that could not
// be read are told.
std::optional<DiskIdentity> UsedPart(IndexStore& store, const IndexRoot& root,
                                     const std::string& part, const ProjectOptions& options,
                                     WhereUsedResult& result, bool tellFailures = true) {
  // No identity means the file could not be looked up on the disk; the read below is then still
  // tried, for its own message.
  const std::optional<DiskIdentity> identity = IdentityOf(part);
  std::optional<std::string> problem;
  std::optional<IndexedDocument> held;
  if (identity) held = store.DocumentWithKey(root.id, identity->key);
  // The whole identity is compared, not the key alone: a file changed in place can keep its key,
  // and its stored outcome would be out of date.
  if (held && held->identity == identity) {
    problem = held->failure;
  } else {
    try {
      // Only whether the read raises matters. The facts are discarded and nothing is written to
      // the index.
      ReadInventorFile(part);
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (problem || !identity) {
    // The message of a failed read comes first; the fixed text serves only when there is no
    // identity and the read raised nothing.
    result.partProblem = problem.value_or("The document is not there.");
    return std::nullopt;
  }
  if (!tellFailures) return identity;
  // The walk tells each document it could not read, wherever the users are.
  for (const auto& [path, failure] : store.Failures(root.id)) {
    // Reached only once the part has proved readable, so a bad part is told through partProblem
    // without the other failures. Failures leaves out shadowed rows.
    if (IsCheckedDocumentPath(path) && options.onFailure) options.onFailure({path, failure});
  }
  return identity;
}

// The users' listing and its chosen columns.
PropertyChoice UsersColumns(WhereUsedResult& result, const ProjectOptions& options) {
  result.files = std::make_shared<Files>();
  PropertyChoice properties = ChoosePropertyColumns(*result.files, options.propertyColumns);
  // The caller's handler is passed on as it is, without the once per path filter of ChooseOnce.
  properties.onProblem = options.onPropertyProblem;
  return properties;
}

}  // namespace

WhereUsedResult WhereUsedIndexed(IndexStore& store, const IndexRoot& root, const std::string& part,
                                 const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedResult result;
  // Comes before the check of the part because it also creates the listing: an early return then
  // still carries an empty one instead of null.
  const PropertyChoice properties = UsersColumns(result, options);
  const std::optional<DiskIdentity> identity = UsedPart(store, root, part, options, result);
  if (!identity) return result;
  for (const std::int64_t id : store.UsersOf(root.id, identity->key)) {
    const std::optional<IndexedDocument> user = store.Document(id);
    // Passed over without a message here; UsedPart has already told the read failures.
    if (!user || !IsCheckedDocumentPath(user->path) || user->failure || user->resolveFailure) {
      continue;
    }
    Record(*result.files, user->path, FactsFor(*user, properties.columns), properties);
  }
  // The counts come from the root's row and cover its whole walk, not just the users recorded
  // above.
  result.documents = static_cast<std::size_t>(root.documents);
  result.unreadable = static_cast<std::size_t>(root.unreadable);
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

// Works in three steps: one walk notes who uses which file, FindUseLevels climbs from the part
// through those notes, and each user it returns is then loaded again and recorded.
WhereUsedLevelsResult WhereUsedLevelsIndexed(IndexStore& store, const IndexRoot& root,
                                             const std::string& part, std::size_t maxLevel,
                                             bool top, const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedLevelsResult result;
  const PropertyChoice properties = UsersColumns(result, options);
  // The false keeps UsedPart from telling failures, since the walk below tells them itself;
  // otherwise each unreadable document would be told twice.
  const std::optional<DiskIdentity> identity = UsedPart(store, root, part, options, result, false);
  if (!identity) return result;
  // The walk's documents with a reference resolved to a file, as the walk on the disk finds them;
  // those that could not be read or resolved told in walk order, as that walk tells them.
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // users and ids run in step: users[n] and ids[n] are the same document. usersOf leads from a
  // file's key to such positions n, so an entry must be added to both or to neither.
  std::vector<LevelUser> users;
  std::vector<std::int64_t> ids;
  std::map<Key, std::vector<std::size_t>> usersOf;
  store.ForEachWalked(root.id, [&](IndexedDocument& document) {
    if (!IsCheckedDocumentPath(document.path) || document.shadowed) return;
    // A failed read takes precedence over a failed resolution, so at most one message is told for
    // a document.
    if (const auto& failure = document.failure ? document.failure : document.resolveFailure) {
      if (options.onFailure) options.onFailure({document.path, *failure});
      return;
    }
    // A set, so an assembly that references the same file five times is entered once as its user.
    std::set<Key> used;
    for (const ReferenceTarget& target : document.targets) {
      if (target.found && target.key) used.emplace(target.key->device, target.key->inode);
    }
    // A document that leads to no file can use nothing, so it gets no position in users.
    if (used.empty()) return;
    // users.size() is the position the next line is about to fill: with three users so far, the
    // new one is 3. Adding the user first would make each entry point one too far.
    for (const Key& key : used) usersOf[key].push_back(users.size());
    LevelUser& user = users.emplace_back();
    if (document.identity) user.key = Key(document.identity->key.device, document.identity->key.inode);
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    user.name = LocaleToUtf8(document.path.substr(document.path.rfind('/') + 1));
    user.drawing = document.facts.kind == DocumentKind::Drawing;
    ids.push_back(document.id);
  });
  // A named reference, not a structured binding: clang before 16 lets no lambda capture one.
  for (auto& found :
       FindUseLevels(Key(identity->key.device, identity->key.inode),
                     LocaleToUtf8(part.substr(part.rfind('/') + 1)), users, usersOf, maxLevel, top)) {
    UseLevel& level = found.second;
    // The walk kept only what the climb needs, so the full row is fetched now, and only for
    // documents that are really users.
    const std::optional<IndexedDocument> user = store.Document(ids[found.first]);
    if (!user) continue;
    // The level is added only after Record has returned. When recording raises, no level is added,
    // the failure is told and the loop goes on with the next user.
    const std::optional<std::string> failure = FailureOf([&] {
      Record(*result.files, user->path, FactsFor(*user, properties.columns), properties);
      result.levels.push_back(std::move(level));
    });
    if (failure && options.onFailure) options.onFailure({user->path, *failure});
  }
  result.documents = static_cast<std::size_t>(root.documents);
  result.unreadable = static_cast<std::size_t>(root.unreadable);
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

std::optional<IndexRoot> RootForDocument(IndexStore& store, const std::string& document,
                                         const std::string& rootName, bool create) {
  // A given name settles it: the roots' folders are not searched, and the document's own folder
  // goes along with the name.
  if (!rootName.empty()) return store.Root(rootName, FolderOfPath(document), create);
  std::optional<IndexRoot> deepest;
  for (IndexRoot& root : store.Roots()) {
    std::string folder = root.folder;
    // The closing slash makes whole folder names match: "/p/a" must not claim "/p/ab/x.iam". The
    // root "/" already has its slash and gets no second one.
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (document.compare(0, folder.size(), folder) != 0) continue;
    // All candidates are prefixes of the same path, so the longer folder is the deeper one: for
    // "/p/a/x.iam", "/p/a" beats "/p". The size is compared before the root is moved away.
    if (!deepest || root.folder.size() > deepest->folder.size()) deepest = std::move(root);
  }
  if (deepest) return deepest;
  // The folder serves as both the name and the place of the root. With create false the result may
  // be empty.
  const std::string own = FolderOfPath(document);
  return store.Root(own, own, create);
}

namespace {

// The root's walk as the index holds it, for the project walk of audit and census.
class IndexWalk : public HeldWalk {
 public:
  // Store and root are held by reference and must outlive the walk; the folder's problem and the
  // count are kept as copies.
  IndexWalk(IndexStore& store, const IndexRoot& root, std::optional<std::string> folderProblem,
            std::size_t unlistedFolders)
      : store_(store),
        root_(root),
        folderProblem_(std::move(folderProblem)),
        unlistedFolders_(unlistedFolders) {}

  std::optional<std::string> FolderProblem() override { return folderProblem_; }
  std::size_t UnlistedFolders() override { return unlistedFolders_; }

  void ForEach(const std::function<bool(std::string_view path)>& rule, PropertyStreams properties,
               const std::function<void(Document&)>& visit) override {
    store_.ForEachWalked(root_.id, [&](IndexedDocument& held) {
      // The rule must see the path here, before it is moved into the document below.
      if (!rule(held.path) || held.shadowed) return;
      Document document;
      document.facts = FactsForStreams(held, properties);
      // The row is taken apart by moves from here on, so it is used up once visit has been called.
      document.path = std::move(held.path);
      // A row without an identity leaves the id at its default.
      if (held.identity) document.id = IdOf(held.identity->key);
      document.failure = std::move(held.failure);
      document.resolveFailure = std::move(held.resolveFailure);
      document.resolved.reserve(held.targets.size());
      document.files.reserve(held.targets.size());
      for (ReferenceTarget& target : held.targets) {
        // Both lists get one entry per target, so resolved[i] and files[i] belong together; a
        // target without a key gets an empty entry to keep them in step.
        document.resolved.push_back({target.found, std::move(target.path)});
        document.files.push_back(target.key ? std::optional(IdOf(*target.key)) : std::nullopt);
      }
      visit(document);
    });
  }

  FileOutcome Outcome(FileId id) override {
    const std::optional<IndexedDocument> held =
        store_.DocumentWithKey(root_.id, FileKey{id.first, id.second});
    // The first field is the problem and stays empty for a readable document, whose internal name
    // is the second. The id comes back in all three cases.
    if (!held) return {"The document is not in the index.", {}, id};
    if (held->failure) return {*held->failure, {}, id};
    return {{}, held->facts.internalName, id};
  }

 private:
  static FileId IdOf(FileKey key) {
    return FileId{static_cast<dev_t>(key.device), static_cast<ino_t>(key.inode)};
  }

  IndexStore& store_;
  const IndexRoot& root_;
  std::optional<std::string> folderProblem_;
  std::size_t unlistedFolders_;
};

}  // namespace

// The walk refers to store and root without owning them, so the caller keeps both alive for as
// long as it is in use.
std::shared_ptr<HeldWalk> IndexedWalk(IndexStore& store, const IndexRoot& root,
                                      std::optional<std::string> folderProblem,
                                      std::size_t unlistedFolders) {
  return std::make_shared<IndexWalk>(store, root, std::move(folderProblem), unlistedFolders);
}

namespace {

// The outcome of the file at path: its row while it is as stored, else read now and stored
// (keeping a walked row's place in the walk).
class HeldFiles {
 public:
  HeldFiles(IndexStore& store, const IndexRoot& root) : store_(store), root_(root) {}

  // ownRow: the row of that very path, not that of another link to the file.
  IndexedDocument Current(const std::string& path, bool ownRow = false) {
    // Taken before the file is read. If the file changes during the read, the older identity is
    // stored, and the next comparison sees the difference and reads again.
    const std::optional<DiskIdentity> identity = IdentityOf(path);
    if (identity) {
      std::optional<IndexedDocument> held = ownRow ? store_.DocumentAt(root_.id, path)
                                                   : store_.DocumentWithKey(root_.id, identity->key);
      // Only a row with an equal identity is returned unread. A file without an identity is read
      // and stored each time.
      if (held && held->identity == identity) return std::move(*held);
    }
    IndexedDocument document;
    // The old row at this path is out of date, but its id and its place in the walk are carried
    // over to the new one.
    if (auto held = store_.DocumentAt(root_.id, path)) {
      document.id = held->id;
      document.walkOrder = held->walkOrder;
      document.shadowed = held->shadowed;
      document.folder = held->folder;
    }
    ReadForIndex(path, document);
    document.path = path;
    document.identity = identity;
    // The returned id is kept because RefreshDocument needs it to store the resolution.
    document.id = store_.PutDocument(root_.id, document);
    return document;
  }

 private:
  IndexStore& store_;
  const IndexRoot& root_;
};

}  // namespace

void RefreshDocument(IndexStore& store, const IndexRoot& root, const std::string& path) {
  // One transaction covers the document, the files read while resolving and the resolution, so a
  // failure leaves the index as it was.
  store.Begin();
  try {
    HeldFiles files(store, root);
    // The document's own row is wanted: with two links to one file, a lookup by key could bring
    // the row of the other path.
    const IndexedDocument document = files.Current(path, true);
    if (!document.failure) {
      std::vector<ReferenceTarget> targets;
      std::optional<std::string> failure;
      try {
        // The resolver asks for a candidate's internal name through this function, so candidates
        // that are new or changed are read and stored along the way. One that could not be read
        // raises its stored failure.
        ReferenceResolver resolver(path, document.facts.storedPath,
                                   [&files](const std::string& candidate) {
                                     const IndexedDocument held = files.Current(candidate);
                                     if (held.failure) {
                                       throw Error(ErrorNumber::PathFileAccess, *held.failure);
                                     }
                                     return held.facts.internalName;
                                   });
        for (const StoredReference& reference : document.facts.references) {
          const ResolvedReference resolved = resolver.Resolve(reference);
          ReferenceTarget target{resolved.found, resolved.path, std::nullopt};
          if (resolved.found) {
            // A found file goes through Current too, so its row is up to date and its key can be
            // stored with the target.
            const IndexedDocument held = files.Current(resolved.path);
            if (held.identity) target.key = held.identity->key;
          }
          targets.push_back(std::move(target));
        }
      } catch (const std::exception& e) {
        // A failed resolution is stored as a result of its own, with no targets, so that a
        // half-filled list never passes for a full one.
        targets.clear();
        failure = e.what();
      }
      store.PutResolution(document.id, targets, failure);
    }
    store.Commit();
  } catch (...) {
    store.Rollback();
    throw;
  }
}

namespace {

// A document of the index as the reader would have opened it: its references lead to the
// documents the index holds.
class HeldDocument : public InventorDocument {
 public:
  // The base is built before the members, so the path and facts are taken from document while it
  // is whole; only then is it moved into document_.
  HeldDocument(IndexStore& store, const IndexRoot& root, IndexedDocument document,
               const std::vector<PropertyColumn>& columns)
      : InventorDocument(document.path, FactsFor(document, columns), ReadInventorFile),
        store_(store),
        root_(root),
        document_(std::move(document)),
        columns_(columns) {}

  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override {
    // The failure stored at resolution is raised here, when the references are asked for; opening
    // the document succeeds all the same.
    if (document_.resolveFailure) throw Error(ErrorNumber::PathFileAccess, *document_.resolveFailure);
    std::vector<std::shared_ptr<Document>> members;
    const std::vector<StoredReference>& references = document_.facts.references;
    // Stops at the shorter list, so a row with fewer targets than references is not read past its
    // end.
    for (std::size_t i = 0; i < references.size() && i < document_.targets.size(); ++i) {
      const ReferenceTarget& target = document_.targets[i];
      // An unresolved reference still gives a member, marked as deleted, so that the members keep
      // the order and number of the references.
      if (!target.found) {
        members.push_back(
            std::make_shared<UnreadDocument>(references[i], target.path, HealthCode::Deleted));
        continue;
      }
      std::optional<IndexedDocument> found;
      if (target.key) found = store_.DocumentWithKey(root_.id, *target.key);
      if (!found || found->failure) {
        members.push_back(std::make_shared<UnreadDocument>(
            references[i], target.path, HealthCode::InError,
            found ? *found->failure : "The document is not in the index."));
        continue;
      }
      // Carries the path as the reference resolved, which may differ from found->path when the
      // file has several links. The member is a plain InventorDocument, so this override does not
      // apply to its own references.
      members.push_back(std::make_shared<InventorDocument>(
          target.path, FactsFor(*found, columns_), ReadInventorFile));
    }
    return members;
  }

 private:
  IndexStore& store_;
  const IndexRoot& root_;
  IndexedDocument document_;
  std::vector<PropertyColumn> columns_;
};

// Opens documents from the index instead of the disk.
class HeldServer : public ApprenticeServerComponent {
 public:
  HeldServer(IndexStore& store, const IndexRoot& root, std::vector<PropertyColumn> columns)
      : store_(store), root_(root), columns_(std::move(columns)) {}

  std::shared_ptr<Document> Open(const std::string& path) override {
    // Looked up by the path exactly as given; another spelling of it or another link to the file
    // does not match.
    std::optional<IndexedDocument> document = store_.DocumentAt(root_.id, path);
    if (!document) {
      throw Error(ErrorNumber::FileNotFound,
                  "The index holds no document \"" + LocaleToUtf8(path) + "\".");
    }
    if (document->failure) throw Error(ErrorNumber::InvalidFileFormat, *document->failure);
    return std::make_shared<HeldDocument>(store_, root_, std::move(*document), columns_);
  }
  StartFolderObject StartFolder() override { return StartFolderObject("/"); }

 private:
  IndexStore& store_;
  const IndexRoot& root_;
  std::vector<PropertyColumn> columns_;
};

}  // namespace

ListingResult OpenIndexed(IndexStore& store, const IndexRoot& root, const std::string& document,
                          const ListingOptions& options) {
  std::vector<PropertyColumn> columns;
  for (const std::string& name : options.propertyColumns) {
    // A name that is no column is left out here, but the options passed on to RunGathering still
    // hold it.
    if (auto column = ParsePropertyColumn(name)) columns.push_back(std::move(*column));
  }
  // The listing's own Open, with documents coming from the index.
  ListingOptions held = options;
  // Only the server is replaced, and only in the copy; the caller's options stay unchanged.
  held.server = std::make_shared<HeldServer>(store, root, std::move(columns));
  return RunGathering(ListingMode::Open, document, held);
}

}  // namespace vellum
