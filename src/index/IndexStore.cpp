// Choosing the backend of an index from its name.
#include "index/IndexStore.h"

#include "index/PgIndexStore.h"
#include "index/SqliteStore.h"

namespace vellum {

std::unique_ptr<IndexStore> OpenIndexStore(const std::string& db) {
  if (IsPostgresUrl(db)) return std::make_unique<PgIndexStore>(db);
  return std::make_unique<SqliteStore>(db);
}

std::vector<std::pair<std::string, std::string>> IndexStore::Failures(std::int64_t root) {
  std::vector<std::pair<std::string, std::string>> failures;
  ForEachWalked(root, [&failures](IndexedDocument& document) {
    if (document.failure && !document.shadowed) {
      failures.emplace_back(document.path, *document.failure);
    }
  });
  return failures;
}

}  // namespace vellum
