// Choosing the backend of an index from its name.
#include "index/IndexStore.h"

#include "index/PgIndexStore.h"
#include "index/SqliteStore.h"

namespace vellum {

std::unique_ptr<IndexStore> OpenIndexStore(const std::string& db) {
  if (IsPostgresUrl(db)) return std::make_unique<PgIndexStore>(db);
  return std::make_unique<SqliteStore>(db);
}

}  // namespace vellum
