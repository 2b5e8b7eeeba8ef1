// The schema of the index, as steps from one version to the next.
#pragma once

#include <vector>

namespace vellum {

struct Migration {
  int to;           // the version the step makes
  const char* sql;  // run on an index of version to - 1 (0: an empty database)
};

// Every step from an empty database to IndexStore::SchemaVersion, oldest first.
const std::vector<Migration>& SqliteMigrations();

}  // namespace vellum
