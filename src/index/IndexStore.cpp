// Choosing the backend of an index from its name.
#include "index/IndexStore.h"

#include "index/PgIndexStore.h"
#include "index/SqliteStore.h"

namespace vellum {

std::unique_ptr<IndexStore> OpenIndexStore(const std::string& db) {
  // Whatever is not a Postgres URL goes to SQLite as it stands.
  if (IsPostgresUrl(db)) return std::make_unique<PgIndexStore>(db);
  return std::make_unique<SqliteStore>(db);
}

void TakeState(IndexedState state, IndexedDocument& document) {
  document.id = state.id;
  document.path = std::move(state.path);
  document.walkOrder = state.walkOrder;
  document.shadowed = state.shadowed;
  document.identity = state.identity;
  document.folder = state.folder;
  document.resolved = state.resolved;
  document.failure = std::move(state.failure);
  // Tests document.failure, since state.failure has just been moved from. A failed document keeps
  // the internal name it already had.
  if (!document.failure) document.facts.internalName = std::move(state.internalName);
}

// Built on ForEachWalked alone, so it serves each backend that provides a walk, and the failures
// come in that walk's order.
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
