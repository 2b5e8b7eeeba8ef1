// The index kept in a PostgreSQL database, which several machines can share: each indexes its
// folders under root names of its own.
#pragma once

#include <cstdint>
#include <set>
#include <string>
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
  std::vector<std::int64_t> UsersOf(std::int64_t root, FileKey target) override;

 private:
  void Prepare();
  // The rows of references and properties go in by COPY, a batch at a time: before anything
  // reads or changes them, and at the commit.
  void Flush();
  // Whole documents of those ids, in that order (ids not found are left out).
  std::vector<IndexedDocument> Load(const std::vector<std::int64_t>& ids);

  PgConnection db_;
  bool inTransaction_ = false;
  PgCopyRows references_;
  PgCopyRows properties_;
  PgCopyRows streams_;
  std::set<std::int64_t> pending_;  // documents with rows not sent yet
};

}  // namespace vellum
