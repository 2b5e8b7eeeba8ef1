// The index kept in a PostgreSQL database, which several machines can share: each indexes its
// folders under root names of its own.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/IndexStore.h"
#include "index/PgConnection.h"

namespace vellum {

class PgIndexStore : public IndexStore {
 public:
  // Connects to the database of that libpq URL; checks, makes or migrates the schema.
  explicit PgIndexStore(const std::string& url);

  void Begin() override;
  void Commit() override;
  void Rollback() override;
  std::optional<IndexRoot> Root(const std::string& name, const std::string& folder,
                                bool create) override;
  std::vector<IndexRoot> Roots() override;
  void PutRootSummary(const IndexRoot& root) override;
  void PutUnlistedFolders(std::int64_t root, const std::vector<UnlistedFolder>& folders) override;
  std::vector<UnlistedFolder> UnlistedFolders(std::int64_t root) override;
  std::vector<IndexedState> States(std::int64_t root) override;
  std::int64_t PutDocument(std::int64_t root, const IndexedDocument& document) override;
  void PutWalkOrder(std::int64_t id, std::optional<std::int64_t> walkOrder,
                    bool shadowed) override;
  void PutResolution(std::int64_t id, const std::vector<ReferenceTarget>& targets,
                     const std::optional<std::string>& failure) override;
  void RemoveDocument(std::int64_t id) override;
  std::optional<IndexedDocument> Document(std::int64_t id) override;
  std::optional<IndexedDocument> DocumentAt(std::int64_t root, const std::string& path) override;
  std::optional<IndexedDocument> DocumentWithKey(std::int64_t root, FileKey key) override;
  void ForEachWalked(std::int64_t root,
                     const std::function<void(IndexedDocument&)>& visit) override;
  std::vector<std::pair<std::string, std::string>> Failures(std::int64_t root) override;
  std::vector<std::int64_t> UsersOf(std::int64_t root, FileKey target) override;

 private:
  void Prepare();
  // The rows of references and properties go in by COPY, a batch at a time: before anything
  // reads or changes them, and at the commit.
  void Flush();
  // Whole documents of those ids, in that order (ids not found are left out).
  std::vector<IndexedDocument> Load(const std::vector<std::int64_t>& ids);

  // The id of the root's document at path without asking the server, when the root's paths are
  // known: its own, or a new one (existed false); none when they are not known.
  struct KnownId {
    std::int64_t id;
    bool existed;
  };
  std::optional<KnownId> IdOf(std::int64_t root, const std::string& path);
  std::int64_t NewId();
  // Inserts or replaces by (root, path) on the server: the id.
  std::int64_t Upsert(const std::vector<PgParam>& values);

  // The users UsersOf found last, and a block of them loaded whole ahead of Document; forgotten
  // at every write, as what was loaded ahead may change.
  void ForgetUsers();
  std::vector<std::int64_t> users_;
  std::unordered_map<std::int64_t, std::size_t> userAt_;
  std::unordered_map<std::int64_t, IndexedDocument> loadedUsers_;

  PgConnection db_;
  bool inTransaction_ = false;
  // Per root whose States were read: each path's id, by two hashes of the path (what two paths
  // sharing both would cost is that one replaces the other until the next refresh).
  struct PathHash {
    std::uint64_t a, b;
    friend bool operator==(const PathHash&, const PathHash&) = default;
  };
  struct HashOfHash {
    std::size_t operator()(const PathHash& h) const { return h.a ^ (h.b * 0x9E3779B97F4A7C15ull); }
  };
  static PathHash Hash(const std::string& path);
  std::unordered_map<std::int64_t, std::unordered_map<PathHash, std::int64_t, HashOfHash>> known_;
  std::vector<std::int64_t> freeIds_;  // taken from the server's sequence a block at a time
  std::string idSequence_;              // its name, looked up once rather than for every id
  std::vector<std::int64_t> replaced_;  // documents whose old rows go before the new are sent
  PgCopyRows documents_;
  PgCopyRows references_;
  PgCopyRows properties_;
  PgCopyRows streams_;
  std::set<std::int64_t> pending_;  // documents with rows not sent yet
  // Resolutions not sent yet, as the columns of their rows; sent after the rows they change.
  struct Resolutions {
    std::vector<PgParam> ids, cleared, failures;
    std::vector<PgParam> documents, positions, found, paths, devices, inodes;
  };
  Resolutions resolutions_;
  std::set<std::int64_t> resolving_;
  void ClearBuffers();
};

}  // namespace vellum
