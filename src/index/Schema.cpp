// The SQLite schema of the index, version by version (doc/index.md describes it).
#include "index/Schema.h"

namespace vellum {

// Hands out the ordered steps that bring an index file from empty to the current tables, each
// entry pairing the version it makes with a script of several statements. SqliteStore::Prepare
// walks the list in order and runs the entries whose version is above the file's own: an empty
// file at 0 gets both, one at version 1 just the second. The first step makes the roots, the
// documents and the tables of their references, properties and stream problems; the second adds
// the folders that could not be listed. No foreign keys tie the tables together, so the store
// deletes dependent rows itself.
const std::vector<Migration>& SqliteMigrations() {
  // Built on the first call and alive until the program ends, so the reference may be kept. An
  // entry that files were made with must stay as it is: a file at version 2 skips both, so a
  // change goes into a new entry, with IndexStore::SchemaVersion raised to match.
  static const std::vector<Migration> steps = {
      {1, R"sql(
CREATE TABLE roots (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  folder TEXT NOT NULL,
  complete INTEGER NOT NULL DEFAULT 0,
  documents INTEGER NOT NULL DEFAULT 0,
  unreadable INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE documents (
  id INTEGER PRIMARY KEY,
  root_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  walk_order INTEGER,
  shadowed INTEGER NOT NULL DEFAULT 0,
  device INTEGER, inode INTEGER, size INTEGER, mtime_ns INTEGER, ctime_ns INTEGER,
  folder_device INTEGER, folder_inode INTEGER,
  failure TEXT,
  kind TEXT,
  caption TEXT,
  compacted INTEGER,
  fact_problem TEXT,
  version_created TEXT,
  version_last_saved TEXT,
  internal_name TEXT,
  stored_path TEXT,
  quantity_problem TEXT,
  thumbnail INTEGER,
  resolved INTEGER NOT NULL DEFAULT 0,
  resolve_failure TEXT,
  reference_count INTEGER NOT NULL DEFAULT 0,
  UNIQUE (root_id, path)
);
CREATE INDEX documents_key ON documents (root_id, device, inode);
CREATE INDEX documents_walk ON documents (root_id, walk_order);
CREATE INDEX documents_failed ON documents (root_id, walk_order) WHERE failure IS NOT NULL;
CREATE TABLE document_references (
  document_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  stored_path TEXT NOT NULL,
  has_root INTEGER NOT NULL,
  root_path TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  location_name TEXT NOT NULL,
  location_kind INTEGER NOT NULL,
  display_name TEXT NOT NULL,
  internal_name TEXT NOT NULL,
  ref_id INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  member_row TEXT NOT NULL,
  quantity INTEGER,
  found INTEGER,
  target_path TEXT,
  target_device INTEGER,
  target_inode INTEGER,
  PRIMARY KEY (document_id, position)
) WITHOUT ROWID;
CREATE INDEX document_references_target ON document_references (target_device, target_inode);
CREATE TABLE properties (
  document_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  stream TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  text TEXT NOT NULL,
  number REAL,
  integer INTEGER,
  PRIMARY KEY (document_id, position)
) WITHOUT ROWID;
CREATE TABLE property_streams (
  document_id INTEGER NOT NULL,
  stream TEXT NOT NULL,
  problem TEXT NOT NULL,
  PRIMARY KEY (document_id, stream)
) WITHOUT ROWID;
)sql"},
      // The folders the last refresh could not list, so that an answer from the index as it
      // stands tells them as the refresh did; and the internal names the queries across
      // documents group by.
      {2, R"sql(
CREATE TABLE unlisted_folders (
  root_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  folder TEXT NOT NULL,
  problem TEXT NOT NULL,
  partly INTEGER NOT NULL,
  PRIMARY KEY (root_id, position)
) WITHOUT ROWID;
CREATE INDEX documents_internal_name ON documents (internal_name);
)sql"},
  };
  return steps;
}

}  // namespace vellum
