// The schema of the index, as steps from one version to the next.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vellum {

// The words both stores keep for a document's kind, a property's stream and a value's kind,
// in the order of DocumentKind, PropertyStream and PropertyKind.
inline constexpr const char* KindNames[] = {"part", "assembly", "drawing", "presentation"};
inline constexpr const char* StreamNames[] = {"summary", "docsummary", "design", "custom"};
inline constexpr const char* ValueKindNames[] = {"text", "number", "date", "integer", "bool"};

template <std::size_t N>
int IndexOfName(const char* const (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  return -1;
}

struct Migration {
  int to;           // the version the step makes
  const char* sql;  // run on an index of version to - 1 (0: an empty database)
};

// Every step from an empty database to IndexStore::SchemaVersion, oldest first.
const std::vector<Migration>& SqliteMigrations();
// The same for PostgreSQL: the same tables and columns, the types mapped (paths as bytea, as a
// path is bytes and PostgreSQL's text is UTF-8).
const std::vector<Migration>& PostgresMigrations();
// A PostgreSQL step's statements, one by one (they are separated by ";\n").
std::vector<std::string_view> PostgresStatements(const Migration& step);

}  // namespace vellum
