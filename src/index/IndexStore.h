// The project index as the backends keep it: documents with their place, identity on disk, facts,
// references with what they resolve to, properties; and the queries the answers need.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/ScanFailure.h"
#include "inventor/InventorFacts.h"

namespace vellum {

// A file as the walk tells files apart: device and inode.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
  friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// What identifies a file's content on disk: a document whose identity is unchanged is not read
// again.
struct DiskIdentity {
  FileKey key;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970
  std::int64_t ctimeNs = 0;  // status change time, nanoseconds since 1970
  friend bool operator==(const DiskIdentity&, const DiskIdentity&) = default;
};

// Where one stored reference leads on this machine.
struct ReferenceTarget {
  bool found = false;
  std::string path;            // the file found, or where it was expected
  std::optional<FileKey> key;  // the file found; none when missing or not there any more
  friend bool operator==(const ReferenceTarget&, const ReferenceTarget&) = default;
};

// One document of the index: a file the walk came to, or a file only a reference leads to.
struct IndexedDocument {
  std::int64_t id = 0;  // the store's key; 0 before it was stored
  // The caller knows the root holds no document at this path: a store need not look for one.
  bool fresh = false;
  std::string path;  // as the walk reached it (bytes as found)
  // Place in the walk, from 0; none for a file that only a reference leads to.
  std::optional<std::int64_t> walkOrder;
  // A document the walk reached before through a link, at the same file and real folder: the
  // project answers pass it over, the search lists it.
  bool shadowed = false;
  std::optional<DiskIdentity> identity;  // none when it could not even be looked at
  std::optional<FileKey> folder;         // the folder it really lies in
  std::optional<std::string> failure;    // why it could not be read; the facts are empty then
  // The facts; properties hold every predefined and custom property that is stored, and have
  // no problem of their own (streams says which stream could not be read).
  InventorFacts facts;
  // By PropertyStream: why that stream could not be read (it then gave no properties); each
  // stream is read apart, so a damaged one costs only the columns it holds.
  std::array<std::optional<std::string>, 4> streamProblems;
  bool thumbnail = false;                   // a picture is stored
  // Parallel to facts.references once resolved; empty when not resolved (yet).
  std::vector<ReferenceTarget> targets;
  bool resolved = false;
  std::optional<std::string> resolveFailure;  // why its references could not be resolved
};

// What a refresh compares with the walk: one stored document without its facts.
struct IndexedState {
  std::int64_t id = 0;
  std::string path;
  std::optional<std::int64_t> walkOrder;
  bool shadowed = false;
  std::optional<DiskIdentity> identity;
  std::optional<FileKey> folder;
  std::optional<std::string> failure;
  std::string internalName;
  bool resolved = false;
  std::size_t references = 0;
};

// One indexed folder: documents are keyed by the root, so two machines' paths never collide.
struct IndexRoot {
  std::int64_t id = 0;
  std::string name;    // --root NAME, by default the folder as given
  std::string folder;  // the folder walked, as given
  bool complete = false;  // the last refresh finished (a killed one leaves it false)
  // As the last refresh counted them: the parts, assemblies and drawings walked (each place
  // once), and those of them that could not be read.
  std::int64_t documents = 0;
  std::int64_t unreadable = 0;
};

// The storage of the index, one implementation per kind of database. Every method raises the
// error type with a description a user can read (the database named) when the database fails.
// Writes happen inside Begin/Commit; a batch not committed leaves the index as it was.
class IndexStore {
 public:
  virtual ~IndexStore() = default;

  // The schema version this program writes; an index of a newer one is refused on opening.
  static constexpr int SchemaVersion = 2;

  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // The root of that name, made (with the folder) when there is none; none when absent and
  // create is false.
  virtual std::optional<IndexRoot> Root(const std::string& name, const std::string& folder,
                                        bool create) = 0;
  // Every root, by name.
  virtual std::vector<IndexRoot> Roots() = 0;
  // Writes complete, documents and unreadable of the root with that id.
  virtual void PutRootSummary(const IndexRoot& root) = 0;
  // The folders below the root that its last refresh could not list, or only in part, in the
  // order it came to them: replacing those stored.
  virtual void PutUnlistedFolders(std::int64_t root, const std::vector<UnlistedFolder>& folders) = 0;
  virtual std::vector<UnlistedFolder> UnlistedFolders(std::int64_t root) = 0;

  // Every document of the root, without facts, in no particular order.
  virtual std::vector<IndexedState> States(std::int64_t root) = 0;

  // Stores a document read now under root: inserted, or replacing the document of the same
  // path (facts, references, properties, identity, failure). Returns its id.
  virtual std::int64_t PutDocument(std::int64_t root, const IndexedDocument& document) = 0;
  // A document's place in the walk, and whether an earlier one shadows it.
  virtual void PutWalkOrder(std::int64_t id, std::optional<std::int64_t> walkOrder,
                            bool shadowed) = 0;
  // A document's references as resolved now (targets parallel to its stored references), or
  // why they could not be.
  virtual void PutResolution(std::int64_t id, const std::vector<ReferenceTarget>& targets,
                             const std::optional<std::string>& failure) = 0;
  virtual void RemoveDocument(std::int64_t id) = 0;

  // A whole document; none when there is no such id.
  virtual std::optional<IndexedDocument> Document(std::int64_t id) = 0;
  // The document of the root at that path (as the walk reached it); none when there is none.
  virtual std::optional<IndexedDocument> DocumentAt(std::int64_t root,
                                                    const std::string& path) = 0;
  // A document of the root that is that file, the walk's first; none when there is none.
  virtual std::optional<IndexedDocument> DocumentWithKey(std::int64_t root, FileKey key) = 0;
  // The root's walked documents in walk order, whole, each passed to visit.
  virtual void ForEachWalked(std::int64_t root,
                             const std::function<void(IndexedDocument&)>& visit) = 0;
  // The root's walked documents that could not be read, not shadowed: path and why, in walk
  // order. By default from ForEachWalked; a store answers it from an index of its own.
  virtual std::vector<std::pair<std::string, std::string>> Failures(std::int64_t root);
  // The ids of the root's walked documents, not shadowed, with a resolved reference to that
  // file, in walk order.
  virtual std::vector<std::int64_t> UsersOf(std::int64_t root, FileKey target) = 0;
};

// A stored document's state as the start of the whole document (its internal name only when it
// could be read), for the stores' loading.
void TakeState(IndexedState state, IndexedDocument& document);

// Opens the index named by db: a file path is an SQLite database, created when missing; a
// postgresql:// URL is a PostgreSQL database (libpq's form), the schema made when missing.
// Raises the error type when it cannot be opened, is no index, is damaged or is of a newer schema.
std::unique_ptr<IndexStore> OpenIndexStore(const std::string& db);

}  // namespace vellum
