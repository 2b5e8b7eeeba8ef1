// Choosing the backend of an index from its name.
#include "index/IndexStore.h"

#include "index/SqliteStore.h"

namespace vellum {

std::unique_ptr<IndexStore> OpenIndexStore(const std::string& db) {
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
    throw Error(ErrorNumber::PathFileAccess,
                "this vellum-report cannot use PostgreSQL databases yet: " + db);
  }
  return std::make_unique<SqliteStore>(db);
}

}  // namespace vellum
