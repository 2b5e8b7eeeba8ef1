// The index in a PostgreSQL database: values as bound parameters, the rows of references and
// properties by COPY, whole documents loaded a block at a time.
#include "index/PgIndexStore.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/Text.h"
#include "index/Schema.h"

namespace vellum {
namespace {

// Serialises making and migrating the schema between machines that open the index at once.
constexpr std::int64_t SchemaLockKey = 0x564C4D58;
// Documents loaded per query when walking; bounds what a walk holds, whatever the index's size.
constexpr std::size_t LoadBlock = 1000;
// The resolved references held before they are sent.
constexpr std::size_t FlushTargets = 100000;
// The COPY rows held before they are sent, whatever the batch.
constexpr std::size_t FlushBytes = 8u << 20;

// PostgreSQL's text is UTF-8 without NUL: anything else becomes U+FFFD (the readers already
// give UTF-8, so this only happens to a stored U+0000).
std::string Utf8(std::string_view text) {
  std::string clean = SanitizeUtf8(text);
  // The search need not step forward after a replacement, because none of the three bytes put in
  // is zero. "a", NUL, "b" becomes five bytes.
  for (std::size_t at = 0; (at = clean.find('\0', at)) != std::string::npos;) {
    clean.replace(at, 1, "\xEF\xBF\xBD");
  }
  return clean;
}

PgParam OptionalUtf8(const std::optional<std::string>& text) {
  // None becomes NULL while an empty text stays a text; queries such as the one in Failures ask
  // whether the column is NULL.
  if (!text) return std::nullopt;
  return Utf8(*text);
}

// A path is bytes: bytea in its hex form.
std::string Bytea(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex = "\\x";
  hex.reserve(2 + bytes.size() * 2);
  for (const unsigned char b : bytes) {
    // The high half of the byte comes first, so "A/" becomes \x412f. An empty path gives \x alone,
    // which is an empty bytea and not NULL.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string FromBytea(std::string_view hex) {
  std::string bytes;
  // Expects the hex form, which Prepare sets for the session with bytea_output.
  if (hex.starts_with("\\x")) hex.remove_prefix(2);
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(HexDigit(hex[i]) << 4 | HexDigit(hex[i + 1]));
  }
  return bytes;
}

std::string Int(std::int64_t value) { return std::to_string(value); }
// PostgreSQL's bigint is signed, so a device or inode above its range is stored as the negative
// number with the same bits: 18446744073709551615 goes in as -1. KeyOf turns it back, and lookups
// by key must use this same conversion.
std::string Int(std::uint64_t value) { return std::to_string(static_cast<std::int64_t>(value)); }
std::string Bool(bool value) { return value ? "t" : "f"; }

PgParam OptionalInt(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return Int(*value);
}

std::string Real(double value) {
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 stays "0.1". The 32 characters are enough for any double in this form.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

double RealOf(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// An array literal of text elements for a bound parameter ("{\"a\",NULL}").
std::string ArrayLiteral(const std::vector<PgParam>& values) {
  // Values are put in quotes, so commas, braces, blanks or the word NULL inside them are plain
  // text; just the quote and the backslash need an escape. The values a"b and none give
  // {"a\"b",NULL}, and an empty list gives {}.
  std::string literal = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) literal += ',';
    if (!values[i]) {
      literal += "NULL";
      continue;
    }
    literal += '"';
    for (const char c : *values[i]) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

std::string IdArray(const std::vector<std::int64_t>& ids, std::size_t from, std::size_t to) {
  // Takes the ids from from up to but not including to: 3, 5, 9 with 0 and 2 gives {3,5}.
  std::string literal = "{";
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) literal += ',';
    literal += std::to_string(ids[i]);
  }
  return literal + "}";
}

// A NULL has empty text and so reads as false.
bool IsTrue(const PgResult& r, int row, int column) { return r.Text(row, column) == "t"; }

std::optional<std::string> OptionalText(const PgResult& r, int row, int column) {
  if (r.IsNull(row, column)) return std::nullopt;
  return std::string(r.Text(row, column));
}

std::optional<std::int64_t> OptionalIntOf(const PgResult& r, int row, int column) {
  if (r.IsNull(row, column)) return std::nullopt;
  return r.Int(row, column);
}

FileKey KeyOf(const PgResult& r, int row, int column) {
  // The inode is read from the column after the device, so a query has to select the two side by
  // side in that order.
  return FileKey{static_cast<std::uint64_t>(r.Int(row, column)),
                 static_cast<std::uint64_t>(r.Int(row, column + 1))};
}

IndexRoot RootOf(const PgResult& r, int row) {
  // The column numbers follow RootColumns; a change to that list has to be made here too.
  return IndexRoot{r.Int(row, 0),          std::string(r.Text(row, 1)),
                   FromBytea(r.Text(row, 2)), IsTrue(r, row, 3),
                   r.Int(row, 4),          r.Int(row, 5)};
}

// The order is read by number in RootOf.
constexpr const char* RootColumns = "id, name, folder, complete, documents, unreadable";

// ReadState reads these by number, 0 to 14, and Load appends its own columns from 15 on. A column
// added here moves the numbers in Load.
constexpr const char* StateColumns =
    "id, path, walk_order, shadowed, device, inode, size, mtime_ns, ctime_ns, folder_device, "
    "folder_inode, failure, resolved, reference_count, internal_name";

// The columns PutDocument writes after the id, in the order of its values.
constexpr const char* DocumentColumns =
    "root_id, path, walk_order, shadowed, device, inode, size, mtime_ns, ctime_ns, "
    "folder_device, folder_inode, failure, kind, caption, compacted, fact_problem, "
    "version_created, version_last_saved, internal_name, stored_path, quantity_problem, "
    "thumbnail, resolved, resolve_failure, reference_count";

void ReadState(const PgResult& r, int row, IndexedState& state) {
  state.id = r.Int(row, 0);
  state.path = FromBytea(r.Text(row, 1));
  state.walkOrder = OptionalIntOf(r, row, 2);
  state.shadowed = IsTrue(r, row, 3);
  // A NULL device stands for a document without identity; size and times are not looked at then.
  if (!r.IsNull(row, 4)) {
    state.identity = DiskIdentity{KeyOf(r, row, 4), r.Int(row, 6), r.Int(row, 7), r.Int(row, 8)};
  }
  if (!r.IsNull(row, 9)) state.folder = KeyOf(r, row, 9);
  state.failure = OptionalText(r, row, 11);
  state.resolved = IsTrue(r, row, 12);
  state.references = static_cast<std::size_t>(r.Int(row, 13));
  state.internalName = std::string(r.Text(row, 14));
}

void AddTarget(std::vector<PgParam>& found, std::vector<PgParam>& paths,
               std::vector<PgParam>& devices, std::vector<PgParam>& inodes,
               const ReferenceTarget& target) {
  // One entry goes into each of the four lists, NULL for a missing key, because Flush's unnest
  // pairs them by position.
  found.push_back(Bool(target.found));
  paths.push_back(Bytea(target.path));
  devices.push_back(target.key ? PgParam(Int(target.key->device)) : std::nullopt);
  inodes.push_back(target.key ? PgParam(Int(target.key->inode)) : std::nullopt);
}

}  // namespace

// The connection is made first, then the schema is brought up to date; a failure in either throws
// and no store comes to be.
PgIndexStore::PgIndexStore(const std::string& url) : db_(url) { Prepare(); }

void PgIndexStore::Prepare() {
  // Hex bytea and exact doubles whatever the server's defaults.
  db_.Exec("SET bytea_output = 'hex'");
  db_.Exec("SET extra_float_digits = 1");
  const auto version = [&] {
    // From the catalog's rows, not its cache: a schema another session just committed shows.
    const PgResult tables = db_.Exec(
        "SELECT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND "
        "tablename = 'vellum_index'), EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = "
        "current_schema() AND tablename = 'documents')");
    if (IsTrue(tables, 0, 0)) {
      // An index table without a row counts as version 0, like a database without the table.
      return static_cast<int>(
          db_.Exec("SELECT coalesce(max(version), 0) FROM vellum_index").Int(0, 0));
    }
    // A documents table without the index table belongs to something else, so nothing is created
    // beside it.
    if (IsTrue(tables, 0, 1)) {
      throw Error(ErrorNumber::InvalidFileFormat,
                  "the database " + db_.Shown() +
                      " has a table \"documents\" but is no index of vellum-report; it is left as "
                      "it is");
    }
    return 0;
  };
  const auto refuseNewer = [&](int found) {
    if (found > IndexStore::SchemaVersion) {
      throw Error(ErrorNumber::InvalidFileFormat,
                  "the index " + db_.Shown() + " has the schema version " +
                      std::to_string(found) + " of a newer vellum-report; this one knows up to "
                      "version " + std::to_string(IndexStore::SchemaVersion) +
                      " and leaves it as it is");
    }
  };
  // Read before any lock is held: it refuses a newer index early and skips steps already done, but
  // each remaining step checks again under the lock.
  const int found = version();
  refuseNewer(found);
  // Each step in a transaction of its own, under the lock, the version with it: machines
  // starting at once do not race, and a run killed during a step leaves the version before it.
  for (const Migration& step : PostgresMigrations()) {
    // An index at version 1 passes over a step that leads to 1 and runs one that leads to 2.
    if (step.to <= found) continue;
    db_.Exec("BEGIN");
    try {
      // The lock belongs to the transaction, so COMMIT or ROLLBACK gives it up and no unlock is
      // needed.
      db_.Exec("SELECT pg_advisory_xact_lock($1)", {Int(SchemaLockKey)});
      // Another machine may have made or migrated it meanwhile.
      const int now = version();
      refuseNewer(now);
      // When another session did the step while this one waited, nothing runs and the COMMIT below
      // merely ends the transaction.
      if (now < step.to) {
        for (const std::string_view statement : PostgresStatements(step)) db_.Exec(statement);
        // The old row goes before the new one is added, so the table holds a single version.
        db_.Exec("DELETE FROM vellum_index");
        db_.Exec("INSERT INTO vellum_index (version) VALUES ($1)",
                 {Int(std::int64_t{step.to})});
      }
      db_.Exec("COMMIT");
    } catch (...) {
      // A failed ROLLBACK is swallowed so that the error which stopped the step is the one the
      // caller gets.
      if (!db_.Broken()) {
        try {
          db_.Exec("ROLLBACK");
        } catch (const Error&) {
        }
      }
      throw;
    }
  }
}

void PgIndexStore::Begin() {
  ForgetUsers();
  ClearBuffers();
  db_.Exec("BEGIN");
  // Set after BEGIN succeeded. While it is true, puts may wait in the buffers; otherwise
  // PutDocument and PutResolution flush at once.
  inTransaction_ = true;
}

void PgIndexStore::Commit() {
  // Rows still waiting have to reach the server inside the transaction. If this throws,
  // inTransaction_ stays true and Rollback still sends its ROLLBACK.
  Flush();
  db_.Exec("COMMIT");
  inTransaction_ = false;
}

void PgIndexStore::Rollback() {
  // Documents loaded ahead may show what the batch wrote, so they go with it. The ids in freeIds_
  // may stay, since a rollback does not give sequence values back.
  ForgetUsers();
  known_.clear();  // ids made in the batch are not there any more
  ClearBuffers();
  if (inTransaction_ && !db_.Broken()) {
    try {
      db_.Exec("ROLLBACK");
    } catch (const Error&) {
      // The server drops a transaction whose connection went away by itself.
    }
  }
  inTransaction_ = false;
}

void PgIndexStore::ClearBuffers() {
  // Empties rows, waiting deletions and resolutions together with pending_ and resolving_, the
  // sets of ids that say a document has something waiting; they must not disagree.
  documents_.Clear();
  replaced_.clear();
  references_.Clear();
  properties_.Clear();
  streams_.Clear();
  pending_.clear();
  resolutions_ = Resolutions{};
  resolving_.clear();
}

void PgIndexStore::Flush() {
  // The deletions go before the COPY: a replaced document comes back with the same id and path,
  // and would collide with its old row. Its references, properties and stream problems go in the
  // same statement.
  if (!replaced_.empty()) {
    db_.Exec(
        "WITH a AS (DELETE FROM document_references WHERE document_id = ANY($1::bigint[])), b AS "
        "(DELETE FROM properties WHERE document_id = ANY($1::bigint[])), c AS (DELETE FROM "
        "property_streams WHERE document_id = ANY($1::bigint[])) DELETE FROM documents WHERE id "
        "= ANY($1::bigint[])",
        {IdArray(replaced_, 0, replaced_.size())});
    replaced_.clear();
  }
  if (documents_.Rows() > 0) {
    db_.CopyIn(std::string("COPY documents (id, ") + DocumentColumns + ") FROM STDIN",
               documents_.Data());
    documents_.Clear();
  }
  // These three buffers are not emptied one by one; ClearBuffers at the end does it.
  if (references_.Rows() > 0) {
    db_.CopyIn(
        "COPY document_references (document_id, position, stored_path, has_root, root_path, "
        "relative_path, location_name, location_kind, display_name, internal_name, ref_id, "
        "flags, member_row, quantity, found, target_path, target_device, target_inode) FROM "
        "STDIN",
        references_.Data());
  }
  if (properties_.Rows() > 0) {
    db_.CopyIn(
        "COPY properties (document_id, position, stream, name, type, text, number, integer) "
        "FROM STDIN",
        properties_.Data());
  }
  if (streams_.Rows() > 0) {
    db_.CopyIn("COPY property_streams (document_id, stream, problem) FROM STDIN",
               streams_.Data());
  }
  // Comes after the COPY of the references, because a document put and then resolved in the same
  // batch has its rows only now. The updates go in one pipeline: clear the targets where asked,
  // fill in the new ones by document and position, then mark the documents resolved.
  if (!resolving_.empty()) {
    const Resolutions& r = resolutions_;
    db_.ExecAll({
        {"UPDATE document_references r SET found = NULL, target_path = NULL, target_device = "
         "NULL, target_inode = NULL FROM unnest($1::bigint[], $2::boolean[]) AS v (document_id, "
         "cleared) WHERE v.cleared AND r.document_id = v.document_id",
         {ArrayLiteral(r.ids), ArrayLiteral(r.cleared)}},
        {"UPDATE document_references r SET found = v.found, target_path = v.target_path, "
         "target_device = v.target_device, target_inode = v.target_inode FROM "
         "unnest($1::bigint[], $2::integer[], $3::boolean[], $4::bytea[], $5::bigint[], "
         "$6::bigint[]) AS v (document_id, position, found, target_path, target_device, "
         "target_inode) WHERE r.document_id = v.document_id AND r.position = v.position",
         {ArrayLiteral(r.documents), ArrayLiteral(r.positions), ArrayLiteral(r.found),
          ArrayLiteral(r.paths), ArrayLiteral(r.devices), ArrayLiteral(r.inodes)}},
        {"UPDATE documents d SET resolved = true, resolve_failure = v.failure FROM "
         "unnest($1::bigint[], $2::text[]) AS v (id, failure) WHERE d.id = v.id",
         {ArrayLiteral(r.ids), ArrayLiteral(r.failures)}},
    });
  }
  ClearBuffers();
}

std::optional<IndexRoot> PgIndexStore::Root(const std::string& name, const std::string& folder,
                                            bool create) {
  // The name is the key of the root, so a text that cleaning would change is refused: two
  // different names might otherwise become one.
  if (Utf8(name) != name) {
    throw Error(ErrorNumber::InvalidFileFormat,
                "the root name \"" + LocaleToUtf8(name) +
                    "\" is no UTF-8 text, which a PostgreSQL index needs; give one with --root");
  }
  const std::string select = std::string("SELECT ") + RootColumns + " FROM roots WHERE name = $1";
  PgResult found = db_.Exec(select, {name});
  if (found.Rows() == 0) {
    if (!create) return std::nullopt;
    // Another machine may have added the name since the query above. The insert then does nothing
    // and the second query finds that machine's row, with its folder.
    db_.Exec("INSERT INTO roots (name, folder) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING",
             {name, Bytea(folder)});
    found = db_.Exec(select, {name});
  }
  return RootOf(found, 0);
}

std::vector<IndexRoot> PgIndexStore::Roots() {
  // The "C" collation sorts by bytes, so the order does not hang on the database's locale.
  const PgResult r =
      db_.Exec(std::string("SELECT ") + RootColumns + " FROM roots ORDER BY name COLLATE \"C\"");
  std::vector<IndexRoot> roots;
  for (int row = 0; row < r.Rows(); ++row) roots.push_back(RootOf(r, row));
  return roots;
}

void PgIndexStore::PutRootSummary(const IndexRoot& root) {
  // The name and the folder stay as they were stored when the root was made.
  db_.Exec("UPDATE roots SET complete = $1, documents = $2, unreadable = $3 WHERE id = $4",
           {Bool(root.complete), Int(root.documents), Int(root.unreadable), Int(root.id)});
}

void PgIndexStore::PutUnlistedFolders(std::int64_t root,
                                      const std::vector<UnlistedFolder>& folders) {
  Flush();
  db_.Exec("DELETE FROM unlisted_folders WHERE root_id = $1", {Int(root)});
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The position, counted from 0, keeps the caller's order; UnlistedFolders sorts by it.
    db_.Exec("INSERT INTO unlisted_folders (root_id, position, folder, problem, partly) VALUES "
             "($1, $2, $3, $4, $5)",
             {Int(root), Int(static_cast<std::int64_t>(i)), Bytea(folders[i].folder),
              Utf8(folders[i].problem), Bool(folders[i].partly)});
  }
}

std::vector<UnlistedFolder> PgIndexStore::UnlistedFolders(std::int64_t root) {
  Flush();
  const PgResult r = db_.Exec(
      "SELECT folder, problem, partly FROM unlisted_folders WHERE root_id = $1 ORDER BY position",
      {Int(root)});
  std::vector<UnlistedFolder> folders;
  for (int row = 0; row < r.Rows(); ++row) {
    folders.push_back({FromBytea(r.Text(row, 0)), std::string(r.Text(row, 1)), IsTrue(r, row, 2)});
  }
  return folders;
}

std::vector<IndexedState> PgIndexStore::States(std::int64_t root) {
  // Waiting documents and resolutions have to be in the tables before they are queried; the other
  // reads begin in the same way.
  Flush();
  // A row at a time as the server sends them: no large answer held at once, no sort (which a
  // table not analyzed yet would spill to disk), and the rows taken while the server reads on.
  std::vector<IndexedState> states;
  db_.ForEachRow(std::string("SELECT ") + StateColumns + " FROM documents WHERE root_id = $1",
                 {Int(root)},
                 [&](const PgResult& r, int row) { ReadState(r, row, states.emplace_back()); });
  // What the refresh puts next is mostly new or of these paths: their ids are known now.
  auto& paths = known_[root];
  // What was known of the root before is dropped, so the map matches the rows just read. From now
  // on PutDocument gives ids for this root without asking the server.
  paths.clear();
  paths.reserve(states.size());
  for (const IndexedState& state : states) paths.emplace(Hash(state.path), state.id);
  return states;
}

PgIndexStore::PathHash PgIndexStore::Hash(const std::string& path) {
  // FNV-1a beside std::hash: the pair stands for the path as the key in known_, so the map need
  // not hold the paths. The hashes live in memory and are not stored.
  std::uint64_t fnv = 0xcbf29ce484222325ull;
  for (const unsigned char c : path) fnv = (fnv ^ c) * 0x100000001b3ull;
  return PathHash{std::hash<std::string>()(path), fnv};
}

std::optional<PgIndexStore::KnownId> PgIndexStore::IdOf(std::int64_t root,
                                                       const std::string& path) {
  const auto paths = known_.find(root);
  // No entry for the root means States was not read for it, or a rollback emptied the map. Nothing
  // can then be said of the path, which is not the same as the path being new.
  if (paths == known_.end()) return std::nullopt;
  // One step looks the path up and adds it when missing. A second put of the same path in the
  // batch therefore finds the first one's id and counts as existing.
  const auto [at, added] = paths->second.emplace(Hash(path), 0);
  if (added) at->second = NewId();
  return KnownId{at->second, !added};
}

std::int64_t PgIndexStore::NewId() {
  if (freeIds_.empty()) {
    if (idSequence_.empty()) {
      // The sequence's name is asked for once and kept. The temporary result lives to the end of
      // this statement, so the view from Text is good for the assignment.
      idSequence_ = db_.Exec("SELECT pg_get_serial_sequence('documents', 'id')").Text(0, 0);
    }
    const PgResult r =
        db_.Exec("SELECT nextval($1::regclass) FROM generate_series(1, $2)",
                 {idSequence_, Int(static_cast<std::int64_t>(LoadBlock))});
    // Pushed from last to first, so that taking from the back hands them out in the order the
    // sequence gave them: 1 to 1000 are stored as 1000 down to 1. Ids not used leave gaps in the
    // sequence.
    for (int row = r.Rows(); row-- > 0;) freeIds_.push_back(r.Int(row, 0));
  }
  const std::int64_t id = freeIds_.back();
  freeIds_.pop_back();
  return id;
}

std::int64_t PgIndexStore::Upsert(const std::vector<PgParam>& values) {
  // Built once from DocumentColumns, so the columns and their EXCLUDED assignments cannot drift
  // apart.
  static const std::string sql = [] {
    std::string text = std::string("INSERT INTO documents (") + DocumentColumns + ") VALUES ($1";
    // The 25 is the number of columns in DocumentColumns, and of the values PutDocument makes; a
    // new column changes both.
    for (int i = 2; i <= 25; ++i) text += ", $" + std::to_string(i);
    text += ") ON CONFLICT (root_id, path) DO UPDATE SET ";
    const std::string_view columns = DocumentColumns;
    // Every column but the key (root_id, path) from the new row.
    std::size_t at = columns.find("walk_order");
    bool first = true;
    while (at < columns.size()) {
      std::size_t end = columns.find(',', at);
      if (end == std::string_view::npos) end = columns.size();
      const std::string column(columns.substr(at, end - at));
      text += (first ? "" : ", ") + column + " = EXCLUDED." + column;
      first = false;
      at = columns.find_first_not_of(", ", end);
    }
    // A freshly inserted row has an xmax of 0, while one that took the conflict path has been
    // locked or updated by this transaction and has another value. That tells a replacement from
    // an insert without a second query.
    return text + " RETURNING id, xmax::text <> '0'";
  }();
  const PgResult put = db_.Exec(sql, values);
  const std::int64_t id = put.Int(0, 0);
  if (IsTrue(put, 0, 1)) {
    // Replaced: its old rows go (any of them, or a resolution of them, still waiting to be
    // sent first).
    if (pending_.count(id) || resolving_.count(id)) Flush();
    db_.Exec(
        "WITH a AS (DELETE FROM document_references WHERE document_id = $1), b AS (DELETE FROM "
        "properties WHERE document_id = $1) DELETE FROM property_streams WHERE document_id = $1",
        {Int(id)});
  }
  return id;
}

std::int64_t PgIndexStore::PutDocument(std::int64_t root, const IndexedDocument& document) {
  // A changed document can change who refers to a file, so the documents loaded ahead for the last
  // UsersOf answer are given up; the other writes do the same.
  ForgetUsers();
  const InventorFacts& facts = document.facts;
  // The values stand in the order of DocumentColumns: 4 here, 5 for the identity, 2 for the
  // folder, 1 for the failure, 10 for the facts and 3 at the end make 25.
  std::vector<PgParam> values = {Int(root), Bytea(document.path), OptionalInt(document.walkOrder),
                                 Bool(document.shadowed)};
  if (const auto& identity = document.identity) {
    values.insert(values.end(), {Int(identity->key.device), Int(identity->key.inode),
                                 Int(identity->size), Int(identity->mtimeNs),
                                 Int(identity->ctimeNs)});
  } else {
    // resize adds empty optionals, which are sent as NULL; it must add as many as the other branch
    // inserts.
    values.resize(values.size() + 5);
  }
  if (document.folder) {
    values.insert(values.end(), {Int(document.folder->device), Int(document.folder->inode)});
  } else {
    values.resize(values.size() + 2);
  }
  values.push_back(OptionalUtf8(document.failure));
  if (document.failure) {
    // A document that could not be read has NULL in the ten fact columns, from kind to thumbnail.
    values.resize(values.size() + 10);
  } else {
    values.insert(values.end(),
                  {std::string(KindNames[static_cast<int>(facts.kind)]), Utf8(facts.caption),
                   Bool(facts.compacted), OptionalUtf8(facts.problem), Utf8(facts.versionCreated),
                   Utf8(facts.versionLastSaved), Utf8(facts.internalName), Utf8(facts.storedPath),
                   OptionalUtf8(facts.quantityProblem), Bool(document.thumbnail)});
  }
  values.insert(values.end(), {Bool(document.resolved), OptionalUtf8(document.resolveFailure),
                               Int(static_cast<std::int64_t>(facts.references.size()))});
  std::int64_t id = 0;
  // The id comes in one of three ways: from the known paths, as a new id when the caller vouches
  // that the path is new, or from the server through Upsert. The first two let the row wait for
  // COPY; the third costs a round trip.
  std::optional<KnownId> known = IdOf(root, document.path);
  if (!known && document.fresh) known = KnownId{NewId(), false};
  if (known) {
    id = known->id;
    if (known->existed) {
      // Put twice in the batch, or resolved before: what came first goes in first.
      if (pending_.count(id) || resolving_.count(id)) Flush();
      // Flush deletes the old rows under this id before the new ones go in. If the document was
      // removed meanwhile, the deletion finds nothing and does no harm.
      replaced_.push_back(id);
    }
    // The id leads because the COPY in Flush names id before DocumentColumns.
    documents_.Field(id);
    for (const PgParam& value : values) documents_.Field(value);
    documents_.EndRow();
  } else {
    if (documents_.Rows() > 0) Flush();  // the upsert must see every document put before
    id = Upsert(values);
  }
  for (std::size_t i = 0; i < facts.references.size(); ++i) {
    const StoredReference& r = facts.references[i];
    PgCopyRows& row = references_;
    row.Field(id);
    // The position is the index in facts.references, and PutResolution addresses a stored
    // reference by it.
    row.Field(static_cast<std::int64_t>(i));
    row.Field(Utf8(r.path));
    row.Field(Bool(r.hasRoot));
    row.Field(Utf8(r.root));
    row.Field(Utf8(r.relative));
    row.Field(Utf8(r.locationName));
    row.Field(std::int64_t{r.locationKind});
    row.Field(Utf8(r.displayName));
    row.Field(Utf8(r.internalName));
    row.Field(std::int64_t{r.refId});
    row.Field(std::int64_t{r.flags});
    row.Field(Utf8(r.memberRow));
    row.Field(r.quantity ? PgParam(Int(std::int64_t{*r.quantity})) : std::nullopt);
    // A reference with no target beside it gets four NULLs. The NULL in found marks it as not
    // resolved, which differs from false, a target looked for and missing; Load tells them apart.
    if (i < document.targets.size()) {
      const ReferenceTarget& target = document.targets[i];
      row.Field(Bool(target.found));
      row.Field(Bytea(target.path));
      row.Field(target.key ? PgParam(Int(target.key->device)) : std::nullopt);
      row.Field(target.key ? PgParam(Int(target.key->inode)) : std::nullopt);
    } else {
      for (int k = 0; k < 4; ++k) row.Field(PgParam{});
    }
    row.EndRow();
  }
  for (int s = 0; s < 4; ++s) {
    // A stream that was read gets no row.
    if (!document.streamProblems[s]) continue;
    streams_.Field(id);
    streams_.Field(std::string(StreamNames[s]));
    streams_.Field(Utf8(*document.streamProblems[s]));
    streams_.EndRow();
  }
  if (facts.properties) {
    // One count runs over the predefined properties and then the custom ones, so reading by
    // position gives the custom ones back in their order.
    std::int64_t position = 0;
    auto add = [&](PropertyStream stream, const std::string& name, const PropertyValue& value) {
      properties_.Field(id);
      properties_.Field(position++);
      properties_.Field(std::string(StreamNames[static_cast<int>(stream)]));
      properties_.Field(Utf8(name));
      properties_.Field(std::string(ValueKindNames[static_cast<int>(value.kind)]));
      // The text column holds the formatted value for all kinds, but Load restores numbers, and
      // values that are neither number nor text, from the columns below, so formatting loses
      // nothing.
      properties_.Field(Utf8(FormatValue(value)));
      properties_.Field(value.kind == PropertyKind::Number ? PgParam(Real(value.number))
                                                           : std::nullopt);
      properties_.Field(value.kind == PropertyKind::Number || value.kind == PropertyKind::Text
                            ? std::nullopt
                            : PgParam(Int(value.integer)));
      properties_.EndRow();
    };
    for (std::size_t k = 0; k < PredefinedCount; ++k) {
      // A predefined property without a value is not stored, and stays empty when loaded.
      if (const auto& value = facts.properties->predefined[k]) {
        add(PredefinedProperties[k].stream, std::string(PredefinedProperties[k].name), *value);
      }
    }
    for (const CustomProperty& custom : facts.properties->custom) {
      add(PropertyStream::Custom, custom.name, custom.value);
    }
  }
  pending_.insert(id);
  // Outside a batch the document goes out at once. Within one it waits until the three large
  // buffers pass 8 MiB together, which bounds memory even for a batch of many documents.
  if (!inTransaction_ || documents_.Data().size() + references_.Data().size() +
                                 properties_.Data().size() > FlushBytes) {
    Flush();
  }
  return id;
}

void PgIndexStore::PutWalkOrder(std::int64_t id, std::optional<std::int64_t> walkOrder,
                                bool shadowed) {
  ForgetUsers();
  // The UPDATE would find no row while the document still waits in the buffers. A waiting
  // resolution does not matter here, as it writes other columns.
  if (pending_.count(id)) Flush();
  db_.Exec("UPDATE documents SET walk_order = $1, shadowed = $2 WHERE id = $3",
           {OptionalInt(walkOrder), Bool(shadowed), Int(id)});
}

void PgIndexStore::PutResolution(std::int64_t id, const std::vector<ReferenceTarget>& targets,
                                 const std::optional<std::string>& failure) {
  ForgetUsers();
  if (resolving_.count(id)) Flush();  // resolved twice in the batch: the last one holds
  Resolutions& r = resolutions_;
  r.ids.push_back(Int(id));
  // With no targets, those stored earlier have to be set back to NULL. With targets they are
  // overwritten position by position, so no clearing is needed.
  r.cleared.push_back(Bool(targets.empty()));
  // None overwrites an earlier failure with NULL. The document counts as resolved in both cases.
  r.failures.push_back(OptionalUtf8(failure));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    r.documents.push_back(Int(id));
    r.positions.push_back(Int(static_cast<std::int64_t>(i)));
    AddTarget(r.found, r.paths, r.devices, r.inodes, targets[i]);
  }
  resolving_.insert(id);
  // The limit counts targets and not documents, since a single drawing or assembly may have a
  // great many references.
  if (!inTransaction_ || r.documents.size() > FlushTargets) Flush();
}

void PgIndexStore::RemoveDocument(std::int64_t id) {
  ForgetUsers();
  // Rows still waiting would be copied in after the deletion and bring parts of the document back.
  if (pending_.count(id) || resolving_.count(id)) Flush();
  db_.Exec(
      "WITH a AS (DELETE FROM document_references WHERE document_id = $1), b AS (DELETE FROM "
      "properties WHERE document_id = $1), c AS (DELETE FROM property_streams WHERE document_id "
      "= $1) DELETE FROM documents WHERE id = $1",
      {Int(id)});
}

std::vector<IndexedDocument> PgIndexStore::Load(const std::vector<std::int64_t>& ids) {
  // Returns the documents in the order of ids and leaves out those that are not there. An id
  // should not be repeated, as its document is moved out when it is returned.
  Flush();
  std::vector<IndexedDocument> documents;
  if (ids.empty()) return documents;
  const PgParam idList = IdArray(ids, 0, ids.size());
  static const std::string documentsSql =
      std::string("SELECT ") + StateColumns +
      ", kind, caption, compacted, fact_problem, version_created, version_last_saved, "
      "stored_path, quantity_problem, thumbnail, resolve_failure FROM documents WHERE id = "
      "ANY($1::bigint[])";
  // The document rows, their references, stream problems and properties in one round trip.
  std::vector<PgResult> answers = db_.ExecAll({
      {documentsSql, {idList}},
      {"SELECT document_id, stored_path, has_root, root_path, relative_path, location_name, "
       "location_kind, display_name, internal_name, ref_id, flags, member_row, quantity, found, "
       "target_path, target_device, target_inode FROM document_references WHERE document_id = "
       "ANY($1::bigint[]) ORDER BY document_id, position",
       {idList}},
      {"SELECT document_id, stream, problem FROM property_streams WHERE document_id = "
       "ANY($1::bigint[])",
       {idList}},
      {"SELECT document_id, stream, name, type, text, number, integer FROM properties WHERE "
       "document_id = ANY($1::bigint[]) ORDER BY document_id, position",
       {idList}},
  });
  const PgResult& rows = answers[0];
  const PgResult& references = answers[1];
  const PgResult& streams = answers[2];
  const PgResult& values = answers[3];
  // Leads from a document's id to its place in loaded, so the rows of the other three answers find
  // their document in whatever order the first one came.
  std::unordered_map<std::int64_t, std::size_t> at;
  std::vector<IndexedDocument> loaded(static_cast<std::size_t>(rows.Rows()));
  for (int row = 0; row < rows.Rows(); ++row) {
    IndexedDocument& document = loaded[row];
    IndexedState state;
    ReadState(rows, row, state);
    // Noted before the state is moved into the document.
    at[state.id] = static_cast<std::size_t>(row);
    TakeState(std::move(state), document);
    InventorFacts& facts = document.facts;
    if (!document.failure) {
      const int kind = IndexOfName(KindNames, rows.Text(row, 15));
      // A kind name this program does not know is read as a part.
      facts.kind = kind < 0 ? DocumentKind::Part : static_cast<DocumentKind>(kind);
      facts.caption = rows.Text(row, 16);
      facts.compacted = IsTrue(rows, row, 17);
      facts.problem = OptionalText(rows, row, 18);
      facts.versionCreated = rows.Text(row, 19);
      facts.versionLastSaved = rows.Text(row, 20);
      facts.storedPath = rows.Text(row, 21);
      facts.quantityProblem = OptionalText(rows, row, 22);
      document.thumbnail = IsTrue(rows, row, 23);
      // A readable document has a set of properties even when none is stored. A failed one has
      // none, and the property loop below passes it over by that.
      facts.properties.emplace();
    }
    document.resolveFailure = OptionalText(rows, row, 24);
  }

  std::vector<bool> unresolved(loaded.size(), false);
  for (int row = 0; row < references.Rows(); ++row) {
    const auto found = at.find(references.Int(row, 0));
    // The answers come from separate statements, so a reference whose document row did not come is
    // passed over.
    if (found == at.end()) continue;
    IndexedDocument& document = loaded[found->second];
    StoredReference& r = document.facts.references.emplace_back();
    r.path = references.Text(row, 1);
    r.hasRoot = IsTrue(references, row, 2);
    r.root = references.Text(row, 3);
    r.relative = references.Text(row, 4);
    r.locationName = references.Text(row, 5);
    // The database column is wider; the value was stored from the same narrow field and fits
    // again.
    r.locationKind = static_cast<std::uint16_t>(references.Int(row, 6));
    r.displayName = references.Text(row, 7);
    r.internalName = references.Text(row, 8);
    r.refId = static_cast<std::uint32_t>(references.Int(row, 9));
    r.flags = static_cast<std::uint32_t>(references.Int(row, 10));
    r.memberRow = references.Text(row, 11);
    if (!references.IsNull(row, 12)) {
      r.quantity = static_cast<std::uint32_t>(references.Int(row, 12));
    }
    if (references.IsNull(row, 13)) {
      // Targets must run parallel to the references, so one unresolved reference costs the
      // document all of them: with the second of three unresolved, two targets are gathered here
      // and cleared after the loop.
      unresolved[found->second] = true;
      continue;
    }
    ReferenceTarget& target = document.targets.emplace_back();
    target.found = IsTrue(references, row, 13);
    target.path = FromBytea(references.Text(row, 14));
    if (!references.IsNull(row, 15)) target.key = KeyOf(references, row, 15);
  }
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (unresolved[i]) loaded[i].targets.clear();
  }

  for (int row = 0; row < streams.Rows(); ++row) {
    const auto found = at.find(streams.Int(row, 0));
    if (found == at.end() || loaded[found->second].failure) continue;
    const int s = IndexOfName(StreamNames, streams.Text(row, 1));
    // A stream name not in StreamNames is passed over, as there is no place for its problem.
    if (s >= 0) loaded[found->second].streamProblems[s] = std::string(streams.Text(row, 2));
  }

  for (int row = 0; row < values.Rows(); ++row) {
    const auto found = at.find(values.Int(row, 0));
    if (found == at.end() || !loaded[found->second].facts.properties) continue;
    DocumentProperties& properties = *loaded[found->second].facts.properties;
    PropertyValue value;
    const int kind = IndexOfName(ValueKindNames, values.Text(row, 3));
    // An unknown value kind is read as text, which works because the text column is filled for
    // each kind.
    value.kind = kind < 0 ? PropertyKind::Text : static_cast<PropertyKind>(kind);
    if (value.kind == PropertyKind::Text) value.text = values.Text(row, 4);
    if (value.kind == PropertyKind::Number) value.number = RealOf(values.Text(row, 5));
    if (value.kind != PropertyKind::Text && value.kind != PropertyKind::Number) {
      value.integer = values.Int(row, 6);
    }
    std::string name(values.Text(row, 2));
    // This has to be the name PutDocument writes for PropertyStream::Custom; other rows are
    // matched to a predefined property by name.
    if (values.Text(row, 1) == "custom") {
      properties.custom.push_back({std::move(name), std::move(value)});
      continue;
    }
    for (std::size_t k = 0; k < PredefinedCount; ++k) {
      // A stored name that matches no predefined property is dropped.
      if (PredefinedProperties[k].name == name) properties.predefined[k] = std::move(value);
    }
  }

  documents.reserve(loaded.size());
  // The server may answer in another order than asked, and ForEachWalked needs the walk order, so
  // the order is taken from ids.
  for (const std::int64_t id : ids) {
    const auto found = at.find(id);
    if (found != at.end()) documents.push_back(std::move(loaded[found->second]));
  }
  return documents;
}

void PgIndexStore::ForgetUsers() {
  // The three belong together: the ids of the last UsersOf answer, their places in it, and the
  // documents loaded ahead of being asked for.
  users_.clear();
  userAt_.clear();
  loadedUsers_.clear();
}

std::optional<IndexedDocument> PgIndexStore::Document(std::int64_t id) {
  // An answer asks for the users one by one: they come a block at a time, not a query each.
  if (auto loaded = loadedUsers_.find(id); loaded != loadedUsers_.end()) {
    // Handed out once and erased, so memory shrinks as the caller goes through the list. Asking
    // for the same id again loads a block starting from it.
    IndexedDocument document = std::move(loaded->second);
    loadedUsers_.erase(loaded);
    return document;
  }
  if (const auto at = userAt_.find(id); at != userAt_.end()) {
    // The block runs from the id asked for to the end of the list at most. With 2500 users asked
    // in order, the queries cover places 0 to 999, 1000 to 1999 and 2000 to 2499.
    const std::size_t to = std::min(users_.size(), at->second + LoadBlock);
    std::vector<IndexedDocument> block =
        Load(std::vector<std::int64_t>(users_.begin() + static_cast<std::ptrdiff_t>(at->second),
                                       users_.begin() + static_cast<std::ptrdiff_t>(to)));
    std::optional<IndexedDocument> asked;
    for (IndexedDocument& document : block) {
      if (document.id == id) {
        asked = std::move(document);
      } else {
        loadedUsers_.emplace(document.id, std::move(document));
      }
    }
    return asked;
  }
  // An id outside the last UsersOf answer is loaded alone.
  std::vector<IndexedDocument> one = Load({id});
  if (one.empty()) return std::nullopt;
  return std::move(one.front());
}

std::optional<IndexedDocument> PgIndexStore::DocumentAt(std::int64_t root,
                                                        const std::string& path) {
  Flush();
  // The path is compared as bytes in the form PutDocument stored, with no regard to encoding or
  // case.
  const PgResult r = db_.Exec("SELECT id FROM documents WHERE root_id = $1 AND path = $2",
                              {Int(root), Bytea(path)});
  if (r.Rows() == 0) return std::nullopt;
  return Document(r.Int(0, 0));
}

std::optional<IndexedDocument> PgIndexStore::DocumentWithKey(std::int64_t root, FileKey key) {
  Flush();
  // False sorts before true, so walked documents come before those that a reference alone leads
  // to, and among them the lowest walk order wins.
  const PgResult r = db_.Exec(
      "SELECT id FROM documents WHERE root_id = $1 AND device = $2 AND inode = $3 ORDER BY "
      "walk_order IS NULL, walk_order LIMIT 1",
      {Int(root), Int(key.device), Int(key.inode)});
  if (r.Rows() == 0) return std::nullopt;
  return Document(r.Int(0, 0));
}

void PgIndexStore::ForEachWalked(std::int64_t root,
                                 const std::function<void(IndexedDocument&)>& visit) {
  Flush();
  // A block of ids in walk order, then those documents whole; the visitor may query the store
  // between blocks.
  std::int64_t afterOrder = std::numeric_limits<std::int64_t>::min();
  // Begins below any walk order, and then each query starts behind the last pair of walk order and
  // id. The id decides between equal walk orders, so a block may end between two of them without
  // losing or repeating one.
  std::int64_t afterId = 0;
  for (;;) {
    const PgResult r = db_.Exec(
        "SELECT id, walk_order FROM documents WHERE root_id = $1 AND walk_order IS NOT NULL AND "
        "(walk_order, id) > ($2, $3) ORDER BY walk_order, id LIMIT $4",
        {Int(root), Int(afterOrder), Int(afterId), Int(static_cast<std::int64_t>(LoadBlock))});
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(r.Rows()));
    for (int row = 0; row < r.Rows(); ++row) ids.push_back(r.Int(row, 0));
    if (ids.empty()) return;
    // Taken from the answer before the visitor runs, so the next block does not depend on what the
    // visitor does.
    afterOrder = r.Int(r.Rows() - 1, 1);
    afterId = ids.back();
    std::vector<IndexedDocument> block = Load(ids);
    for (IndexedDocument& document : block) visit(document);
    // A short block is the last one. When exactly 1000 came, one more query is needed, which finds
    // nothing and ends the loop above.
    if (ids.size() < LoadBlock) return;
  }
}

std::vector<std::pair<std::string, std::string>> PgIndexStore::Failures(std::int64_t root) {
  Flush();
  // Answered from the document rows alone, without loading references or properties.
  const PgResult r = db_.Exec(
      "SELECT path, failure FROM documents WHERE root_id = $1 AND failure IS NOT NULL AND "
      "walk_order IS NOT NULL AND NOT shadowed ORDER BY walk_order",
      {Int(root)});
  std::vector<std::pair<std::string, std::string>> failures;
  for (int row = 0; row < r.Rows(); ++row) {
    failures.emplace_back(FromBytea(r.Text(row, 0)), std::string(r.Text(row, 1)));
  }
  return failures;
}

std::vector<std::int64_t> PgIndexStore::UsersOf(std::int64_t root, FileKey target) {
  Flush();
  // The inner query names documents, so one that refers to the file twice is still listed once. A
  // reference with found false or NULL does not count.
  const PgResult r = db_.Exec(
      "SELECT d.id FROM documents d WHERE d.root_id = $1 AND d.walk_order IS NOT NULL AND NOT "
      "d.shadowed AND d.id IN (SELECT r.document_id FROM document_references r WHERE "
      "r.target_device = $2 AND r.target_inode = $3 AND r.found) ORDER BY d.walk_order",
      {Int(root), Int(target.device), Int(target.inode)});
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(r.Rows()));
  for (int row = 0; row < r.Rows(); ++row) ids.push_back(r.Int(row, 0));
  ForgetUsers();
  // Kept so that Document can load these a block at a time. Filled after ForgetUsers, which
  // empties what the previous question left.
  users_ = ids;
  for (std::size_t i = 0; i < users_.size(); ++i) userAt_.emplace(users_[i], i);
  return ids;
}

}  // namespace vellum
