// The index kept in an SQLite database file.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "index/IndexStore.h"

struct sqlite3;

namespace vellum {

class SqliteStore : public IndexStore {
 public:
  // How long a writer waits for another one by default.
  static constexpr int DefaultBusyTimeoutMs = 10000;

  // Opens the database file at path, made when missing; checks, makes or migrates the schema.
  // A write waits up to busyTimeoutMs for another writer, then fails.
  explicit SqliteStore(const std::string& path, int busyTimeoutMs = DefaultBusyTimeoutMs);
  ~SqliteStore() override;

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
  class Statement;

  [[noreturn]] void Fail(const char* what, int rc = 0);
  void Execute(const char* sql);
  int PragmaInt(const char* sql);
  void Prepare();
  Statement& Query(const char* sql);
  void ReadDocument(Statement& row, IndexedDocument& document);
  static IndexRoot RootOf(Statement& row);
  static void BindTarget(Statement& statement, const ReferenceTarget& target);

  class Checkpointer;
  static int AfterCommit(void* store, sqlite3* db, const char* name, int pages);

  std::string path_;
  int busyTimeoutMs_;
  sqlite3* db_ = nullptr;
  // Prepared once per text; keyed by the text's address, as every text is a constant.
  std::map<const char*, std::unique_ptr<Statement>> statements_;
  std::unique_ptr<Checkpointer> checkpointer_;  // made once the log first grows long
};

}  // namespace vellum
