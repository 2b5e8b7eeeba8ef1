// The index in an SQLite database file: WAL, a busy timeout, every value a bound parameter.
#include "index/SqliteStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Text.h"
#include "index/Schema.h"

namespace vellum {
namespace {

// "VLMX": tells our index apart from any other SQLite database.
constexpr int ApplicationId = 0x564C4D58;
// Property rows written by one statement.
constexpr std::size_t PropertyRowsAtOnce = 16;
// Pages of the write-ahead log after which it is copied into the database (SQLite's default),
// and the most it may hold before a commit waits for that copy.
constexpr int CheckpointPages = 1000;
// 16 * 1000 = 16000 pages, about 65 MB at SQLite's default page of 4096 bytes. Below this
// AfterCommit can leave the copy to the other thread; from here on it copies on the committing
// connection.
constexpr int MostLogPages = 16 * CheckpointPages;

}  // namespace

// One prepared statement; Reset before reuse.
class SqliteStore::Statement {
 public:
  // The persistent flag tells SQLite that the statement will be kept and run many times, as the
  // ones cached by Query are. When preparing fails, Fail throws and stmt_ is still null, so
  // nothing is left to finalize.
  Statement(SqliteStore& store, const char* sql) : store_(store) {
    if (sqlite3_prepare_v3(store.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK) {
      store.Fail("cannot prepare a query");
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Both calls are needed: sqlite3_reset ends the run but keeps the bound values, and clearing
  // them also drops pointers to texts that were bound without a copy. Binding then starts again at
  // parameter 1.
  Statement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    next_ = 1;
    return *this;
  }
  // The Bind calls fill the parameters from left to right through next_, so the order of a chain
  // must match the numbers in the SQL. Binding to a statement that is still being stepped is
  // refused by SQLite, hence the Reset before each new run.
  Statement& Bind(std::int64_t value) {
    Check(sqlite3_bind_int64(stmt_, next_++, value));
    return *this;
  }
  // A text that outlives the statement's run (every caller's does): not copied.
  Statement& Bind(const std::string& text) {
    // An empty string binds as an empty text and not as NULL, because data() is never null. The
    // columns declared NOT NULL rely on that.
    Check(sqlite3_bind_text(stmt_, next_++, text.data(), static_cast<int>(text.size()),
                            SQLITE_STATIC));
    return *this;
  }
  // A temporary text: copied.
  Statement& Bind(std::string&& text) {
    Check(sqlite3_bind_text(stmt_, next_++, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // A constant text, not copied.
  Statement& BindStatic(const char* text) {
    Check(sqlite3_bind_text(stmt_, next_++, text, -1, SQLITE_STATIC));
    return *this;
  }
  Statement& BindReal(double value) {
    Check(sqlite3_bind_double(stmt_, next_++, value));
    return *this;
  }
  Statement& BindNull() {
    Check(sqlite3_bind_null(stmt_, next_++));
    return *this;
  }
  // Goes through the uncopied overload, so the optional itself has to live until the statement has
  // run.
  Statement& Bind(const std::optional<std::string>& text) {
    return text ? Bind(*text) : BindNull();
  }
  Statement& Bind(const std::optional<std::int64_t>& value) {
    return value ? Bind(*value) : BindNull();
  }

  // True while there is a row.
  bool Step() {
    // A failed step never reads as the end of the rows: Fail throws for whatever code is neither a
    // row nor done, so a loop over Step ends normally just when the result is complete.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    store_.Fail(nullptr, rc);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }

  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }
  // The text is fetched before its byte count, the order SQLite asks for, since fetching may
  // convert the value. The count keeps bytes after an embedded zero, and the copy is needed
  // because the pointer dies with the next step or reset. NULL comes back as an empty string;
  // OptionalText keeps the two apart.
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::optional<std::string> OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
  }
  std::optional<std::int64_t> OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int(column);
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) store_.Fail(nullptr, rc);
  }

  SqliteStore& store_;
  sqlite3_stmt* stmt_ = nullptr;
  // The parameter the next Bind fills; SQLite counts them from 1.
  int next_ = 1;
};

// Copies the write-ahead log into the database on a connection and thread of its own, so the
// writing connection never waits for the copy and its syncs. A copy that fails (another run
// reading an old snapshot, say) is tried again after the next commit.
class SqliteStore::Checkpointer {
 public:
  // Opened without the create flag, so it never makes a file. A connection that cannot be opened
  // is not an error here: Open() then answers false and AfterCommit copies the log itself. No
  // mutex is needed on the connection, as the constructor, the thread and, after the join, the
  // destructor use it one after the other.
  Checkpointer(const std::string& path, int busyTimeoutMs) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, and it must be closed; closing
      // null does nothing.
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the connection is
      // closed here.
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }
  ~Checkpointer() {
    {
      // Set under the mutex, so that the thread cannot test the flags, miss the change and then
      // sleep through the wake-up. The join must come before the close, because the thread may
      // still be copying on this connection.
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (db_) sqlite3_close(db_);
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  bool Open() const { return db_ != nullptr; }

  // Called on the committing thread and returns at once. Requests are not counted: several made
  // during one copy lead to a single further copy.
  void Ask() {
    {
      std::lock_guard lock(mutex_);
      asked_ = true;
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return asked_ || closing_; });
        // Closing wins over a pending request, so the destructor waits for the copy under way at
        // most, not for another one.
        if (closing_) return;
        asked_ = false;
      }
      // Run with the mutex released, otherwise Ask would hold up the committing thread for the
      // whole copy. A passive checkpoint copies what it can without waiting for readers or
      // writers, and its result is not looked at.
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  bool closing_ = false;
  std::thread thread_;
};

// SQLite calls this after a commit with the number of pages now in the log. Below 1000 nothing is
// done, from 1000 to 15999 the other thread is asked, and from 16000 on this connection copies.
// The answer is SQLITE_OK even when a copy fails: the commit already stands, and an error returned
// here would be reported as the commit's own.
int SqliteStore::AfterCommit(void* store, sqlite3* db, const char* name, int pages) {
  auto& self = *static_cast<SqliteStore*>(store);
  if (pages < CheckpointPages) return SQLITE_OK;
  // Called from inside SQLite: nothing may be raised through it.
  if (!self.checkpointer_) {
    // Made at the first commit that needs it, so a run with little to write pays for neither a
    // thread nor a second connection. If making it throws, the pointer stays empty and the next
    // commit of 1000 pages or more tries again.
    try {
      self.checkpointer_ = std::make_unique<Checkpointer>(self.path_, self.busyTimeoutMs_);
    } catch (const std::exception&) {
      // No thread or memory to be had: this connection copies the log itself.
    }
  }
  if (self.checkpointer_ && self.checkpointer_->Open() && pages < MostLogPages) {
    self.checkpointer_->Ask();
    return SQLITE_OK;
  }
  // The other thread has not kept up (or has no connection): the log is bounded here.
  sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

SqliteStore::SqliteStore(const std::string& path, int busyTimeoutMs)
    : path_(path), busyTimeoutMs_(busyTimeoutMs) {
  // A path that does not exist passes, since the open below creates the file; a folder, pipe or
  // device is turned away before SQLite touches it.
  struct stat info;
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) {
    throw Error(ErrorNumber::PathFileAccess,
                "the index \"" + LocaleToUtf8(path) + "\" is not a regular file");
  }
  // No counting of SQLite's allocations, which takes a lock for each; before the first open only.
  static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)uncounted;
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close. Without a handle,
    // which happens when memory runs out, the text comes from the code alone.
    const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(ErrorNumber::PathFileAccess,
                "cannot open the index \"" + LocaleToUtf8(path) + "\": " + why);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  try {
    Prepare();
  } catch (...) {
    // Prepared statements go before the connection: sqlite3_close refuses to close one that still
    // has any and would leave it open. The destructor keeps the same order.
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteStore::~SqliteStore() {
  // Its connection closed first: the last one to close copies the rest of the log.
  checkpointer_.reset();
  statements_.clear();
  if (db_) sqlite3_close(db_);
}

// Turns an SQLite code into the program's error and never returns normally. Without rc the code is
// taken from the connection, so nothing else may run on it between the failing call and this one.
void SqliteStore::Fail(const char* what, int rc) {
  const int code = rc ? rc : sqlite3_extended_errcode(db_);
  std::string reason = sqlite3_errmsg(db_);
  const std::string name = "the index \"" + LocaleToUtf8(path_) + "\"";
  // Extended codes carry the basic one in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xFF gives 5, SQLITE_BUSY. One case thus covers all variants of an error.
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
      throw Error(ErrorNumber::InvalidFileFormat, name + " is no database (" + reason + ")");
    case SQLITE_CORRUPT:
      throw Error(ErrorNumber::InvalidFileFormat, name + " is damaged (" + reason + ")");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw Error(ErrorNumber::PermissionDenied,
                  name + " is in use by another run (waited " +
                      std::to_string(busyTimeoutMs_) + " ms): " + reason);
    case SQLITE_FULL:
      throw Error(ErrorNumber::DiskFull, name + " cannot grow, the disk is full: " + reason);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      throw Error(ErrorNumber::PermissionDenied, name + " cannot be written: " + reason);
    default:
      break;
  }
  if (what) reason = std::string(what) + ": " + reason;
  throw Error(ErrorNumber::PathFileAccess, name + ": " + reason);
}

void SqliteStore::Execute(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Freed before Fail throws; the connection still holds the same reason for Fail to read.
    sqlite3_free(message);
    Fail(nullptr, rc);
  }
}

// Uses a statement of its own instead of the cached ones, finalized on return, so that no
// half-read result keeps a transaction open while Prepare changes the journal mode or migrates. No
// row gives 0, and so does a text that does not start with a number.
int SqliteStore::PragmaInt(const char* sql) {
  Statement statement(*this, sql);
  return statement.Step() ? static_cast<int>(statement.Int(0)) : 0;
}

void SqliteStore::Prepare() {
  // Reading the header first: a file that is no database fails here, before anything is written.
  const int version = PragmaInt("PRAGMA user_version");
  const int application = PragmaInt("PRAGMA application_id");
  const int tables = PragmaInt("SELECT count(*) FROM sqlite_master");
  const std::string name = "the index \"" + LocaleToUtf8(path_) + "\"";
  // A file without tables passes whatever its application id, as a newly created one has 0 there.
  // Once it holds tables, the id must be ours, or the steps below would write into a foreign
  // database.
  if (application != ApplicationId && tables > 0) {
    throw Error(ErrorNumber::InvalidFileFormat,
                name + " is an SQLite database, but not an index of vellum-report");
  }
  // Checked before the journal mode is switched, because that already writes to the file.
  if (version > IndexStore::SchemaVersion) {
    throw Error(ErrorNumber::InvalidFileFormat,
                name + " has the schema version " + std::to_string(version) +
                    " of a newer vellum-report; this one knows up to version " +
                    std::to_string(IndexStore::SchemaVersion) + " and leaves it as it is");
  }
  if (PragmaInt("PRAGMA journal_mode=WAL") == 0) {
    // journal_mode answers with a text; nothing to check beyond that it ran.
  }
  // In WAL mode NORMAL syncs at checkpoints instead of at each commit: a power cut may lose the
  // latest commits but does not damage the database. A negative cache size counts KiB, so -65536
  // is 64 MiB.
  Execute("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536");
  // Instead of the copy into the database on the committing thread.
  sqlite3_wal_hook(db_, &SqliteStore::AfterCommit, this);
  // Each step in a transaction of its own, the version with it: a run killed during one leaves
  // the index at the version before it.
  for (const Migration& step : SqliteMigrations()) {
    // Example: a file at version 1 skips the first step and runs the second; a new file at 0 runs
    // both.
    if (step.to <= version) continue;
    // Takes the write lock at once, so the version read next cannot change before the commit. With
    // a plain BEGIN two runs could both read the old version and both try to create the tables.
    Execute("BEGIN IMMEDIATE");
    try {
      // Another run may have made or migrated it meanwhile.
      if (PragmaInt("PRAGMA user_version") < step.to) {
        Execute(step.sql);
        Execute(("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str());
        Execute(("PRAGMA user_version=" + std::to_string(step.to)).c_str());
      }
      Execute("COMMIT");
    } catch (...) {
      // Called directly and its result ignored, so that the first error goes on to the caller and
      // not one from the rollback.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

// Prepares a statement on first use and hands the same one back later, reset and unbound. The
// callers pass literals or strings in static storage. A reference stays good while others are
// added, as the map holds pointers, but asking again for the same statement while its rows are
// being read starts it over.
SqliteStore::Statement& SqliteStore::Query(const char* sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    found = statements_.emplace(sql, std::make_unique<Statement>(*this, sql)).first;
  }
  return found->second->Reset();
}

// IMMEDIATE makes another writer show up here, where the busy timeout applies, and not halfway
// through a batch when a read transaction has to become a write.
void SqliteStore::Begin() { Execute("BEGIN IMMEDIATE"); }
void SqliteStore::Commit() { Execute("COMMIT"); }
void SqliteStore::Rollback() {
  // After some errors, such as a full disk, SQLite has already rolled back by itself; autocommit
  // is then on again and a second ROLLBACK would only fail. This makes the call harmless without
  // an open transaction too.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Looks a root up by its name alone. For a known name the stored folder is returned and the one
// passed in is ignored; it is used just when a new root is made, which starts as not complete.
std::optional<IndexRoot> SqliteStore::Root(const std::string& name, const std::string& folder,
                                           bool create) {
  auto& select = Query(
      "SELECT id, name, folder, complete, documents, unreadable FROM roots WHERE name = ?1");
  select.Bind(name);
  if (select.Step()) {
    IndexRoot root = RootOf(select);
    // A statement left on a row keeps its read transaction open, which holds back checkpoints and
    // pins an old snapshot. Where a method stops before the last row, it therefore resets.
    select.Reset();
    return root;
  }
  if (!create) return std::nullopt;
  Query("INSERT INTO roots (name, folder, complete) VALUES (?1, ?2, 0)").Bind(name).Bind(folder).Run();
  return IndexRoot{sqlite3_last_insert_rowid(db_), name, folder, false};
}

// Reads by position, so both SELECTs on roots must list id, name, folder, complete, documents and
// unreadable in that order.
IndexRoot SqliteStore::RootOf(Statement& row) {
  return IndexRoot{row.Int(0), row.Text(1), row.Text(2), row.Int(3) != 0, row.Int(4), row.Int(5)};
}

std::vector<IndexRoot> SqliteStore::Roots() {
  auto& select = Query(
      "SELECT id, name, folder, complete, documents, unreadable FROM roots ORDER BY name");
  std::vector<IndexRoot> roots;
  while (select.Step()) roots.push_back(RootOf(select));
  return roots;
}

// Name and folder stay as they were. An id that is not there changes no row and raises nothing.
void SqliteStore::PutRootSummary(const IndexRoot& root) {
  Query("UPDATE roots SET complete = ?1, documents = ?2, unreadable = ?3 WHERE id = ?4")
      .Bind(std::int64_t{root.complete})
      .Bind(root.documents)
      .Bind(root.unreadable)
      .Bind(root.id)
      .Run();
}

// Replaces the whole list, so an empty vector clears it. Called outside Begin and Commit, each
// statement would commit alone, and a run stopped in between would leave a partial list.
void SqliteStore::PutUnlistedFolders(std::int64_t root,
                                     const std::vector<UnlistedFolder>& folders) {
  Query("DELETE FROM unlisted_folders WHERE root_id = ?1").Bind(root).Run();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    Query("INSERT INTO unlisted_folders (root_id, position, folder, problem, partly) VALUES "
          "(?1, ?2, ?3, ?4, ?5)")
        .Bind(root)
        .Bind(static_cast<std::int64_t>(i))
        .Bind(folders[i].folder)
        .Bind(folders[i].problem)
        .Bind(std::int64_t{folders[i].partly})
        .Run();
  }
}

std::vector<UnlistedFolder> SqliteStore::UnlistedFolders(std::int64_t root) {
  auto& select = Query(
      "SELECT folder, problem, partly FROM unlisted_folders WHERE root_id = ?1 ORDER BY position");
  select.Bind(root);
  std::vector<UnlistedFolder> folders;
  while (select.Step()) folders.push_back({select.Text(0), select.Text(1), select.Int(2) != 0});
  return folders;
}

namespace {

// ReadState reads these by position, 0 to 14, and DocumentColumns starts with the same fifteen. A
// new column needs a change in all three places.
constexpr const char* StateColumns =
    "id, path, walk_order, shadowed, device, inode, size, mtime_ns, ctime_ns, folder_device, "
    "folder_inode, failure, resolved, reference_count, internal_name";

template <typename Row>
void ReadState(const Row& row, IndexedState& state) {
  state.id = row.Int(0);
  state.path = row.Text(1);
  state.walkOrder = row.OptionalInt(2);
  state.shadowed = row.Int(3) != 0;
  if (!row.IsNull(4)) {
    // The device column stands for all five: PutDocument writes them together or leaves them all
    // NULL. Device and inode are unsigned but SQLite's integers are signed, so the bits are kept
    // and the value is not: 2^64 - 1 is stored as -1 and cast back to 2^64 - 1.
    state.identity = DiskIdentity{{static_cast<std::uint64_t>(row.Int(4)),
                                   static_cast<std::uint64_t>(row.Int(5))},
                                  row.Int(6),
                                  row.Int(7),
                                  row.Int(8)};
  }
  if (!row.IsNull(9)) {
    state.folder =
        FileKey{static_cast<std::uint64_t>(row.Int(9)), static_cast<std::uint64_t>(row.Int(10))};
  }
  state.failure = row.OptionalText(11);
  state.resolved = row.Int(12) != 0;
  state.references = static_cast<std::size_t>(row.Int(13));
  state.internalName = row.Text(14);
}

}  // namespace

std::vector<IndexedState> SqliteStore::States(std::int64_t root) {
  // A root with most of the documents is read in the table's order, without a look-up in the
  // index for each row; a small one of many through the index.
  auto& share = Query(
      "SELECT documents, (SELECT sum(documents) FROM roots) FROM roots WHERE id = ?1");
  share.Bind(root);
  // The limit is a quarter of all documents: with 1000 in the index, a root of 300 gives 1200 >=
  // 1000 and is read in table order, one of 200 gives 800 and goes through the index. The counts
  // come from PutRootSummary and may be out of date, which affects speed but not the rows
  // returned.
  const bool most = share.Step() && share.Int(0) * 4 >= share.Int(1);
  const std::int64_t expected = most ? share.Int(0) : 0;
  share.Reset();
  static const std::string byIndex =
      std::string("SELECT ") + StateColumns + " FROM documents WHERE root_id = ?1";
  // The unary plus leaves the value as it is but keeps SQLite from using an index on root_id,
  // which forces the table scan.
  static const std::string byTable =
      std::string("SELECT ") + StateColumns + " FROM documents WHERE +root_id = ?1";
  // Neither query has an ORDER BY, so callers must not count on an order of the states.
  auto& select = Query(most ? byTable.c_str() : byIndex.c_str());
  select.Bind(root);
  std::vector<IndexedState> states;
  states.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)));
  while (select.Step()) ReadState(select, states.emplace_back());
  return states;
}

// Writes a document with all its dependent rows, replacing what was stored under the same root and
// path, and returns its id. It spans many statements and opens no transaction itself, so the
// caller's Begin and Commit keep a document from being half written.
std::int64_t SqliteStore::PutDocument(std::int64_t root, const IndexedDocument& document) {
  const InventorFacts& facts = document.facts;
  std::int64_t id = 0;
  // With fresh set the look-up is skipped, so the caller must know that the path is not stored
  // yet. If it were, the REPLACE below would give the row a new id and leave the old id's
  // references and properties behind.
  if (!document.fresh) {
    auto& find = Query("SELECT id FROM documents WHERE root_id = ?1 AND path = ?2");
    find.Bind(root).Bind(document.path);
    if (find.Step()) id = find.Int(0);
    find.Reset();
  }
  if (id != 0) {
    // The old rows would collide with the new ones on (document_id, position), and a shorter new
    // list would leave the old tail in place.
    Query("DELETE FROM document_references WHERE document_id = ?1").Bind(id).Run();
    Query("DELETE FROM properties WHERE document_id = ?1").Bind(id).Run();
    Query("DELETE FROM property_streams WHERE document_id = ?1").Bind(id).Run();
  }
  auto& put = Query(
      "INSERT OR REPLACE INTO documents (id, root_id, path, walk_order, shadowed, device, inode, "
      "size, mtime_ns, ctime_ns, folder_device, folder_inode, failure, kind, caption, compacted, "
      "fact_problem, version_created, version_last_saved, internal_name, stored_path, "
      "quantity_problem, thumbnail, resolved, resolve_failure, reference_count) VALUES (?1, ?2, "
      "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
      "?22, ?23, ?24, ?25, ?26)");
  if (id != 0) {
    // Binding the old id keeps it across the replacement, so ids held by callers stay good. A NULL
    // id makes SQLite choose a new one.
    put.Bind(id);
  } else {
    put.BindNull();
  }
  put.Bind(root).Bind(document.path).Bind(document.walkOrder).Bind(std::int64_t{document.shadowed});
  if (document.identity) {
    const DiskIdentity& identity = *document.identity;
    put.Bind(static_cast<std::int64_t>(identity.key.device))
        .Bind(static_cast<std::int64_t>(identity.key.inode))
        .Bind(identity.size)
        .Bind(identity.mtimeNs)
        .Bind(identity.ctimeNs);
  } else {
    put.BindNull().BindNull().BindNull().BindNull().BindNull();
  }
  if (document.folder) {
    put.Bind(static_cast<std::int64_t>(document.folder->device))
        .Bind(static_cast<std::int64_t>(document.folder->inode));
  } else {
    put.BindNull().BindNull();
  }
  put.Bind(document.failure);
  if (document.failure) {
    // The ten columns from kind to thumbnail. This number has to follow the column list, or the
    // values after them would land in the wrong columns.
    for (int i = 0; i < 10; ++i) put.BindNull();
  } else {
    put.Bind(std::string(KindNames[static_cast<int>(facts.kind)]))
        .Bind(facts.caption)
        .Bind(std::int64_t{facts.compacted})
        .Bind(facts.problem)
        .Bind(facts.versionCreated)
        .Bind(facts.versionLastSaved)
        .Bind(facts.internalName)
        .Bind(facts.storedPath)
        .Bind(facts.quantityProblem)
        .Bind(std::int64_t{document.thumbnail});
  }
  put.Bind(std::int64_t{document.resolved})
      .Bind(document.resolveFailure)
      .Bind(static_cast<std::int64_t>(facts.references.size()));
  put.Run();
  // Read right after the insert, as any later insert on this connection changes it. The rows below
  // need the id.
  if (id == 0) id = sqlite3_last_insert_rowid(db_);

  auto& reference = Query(
      "INSERT INTO document_references (document_id, position, stored_path, has_root, "
      "root_path, relative_path, location_name, location_kind, display_name, internal_name, "
      "ref_id, flags, member_row, quantity, found, target_path, target_device, target_inode) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
  for (std::size_t i = 0; i < facts.references.size(); ++i) {
    const StoredReference& r = facts.references[i];
    reference.Reset()
        .Bind(id)
        .Bind(static_cast<std::int64_t>(i))
        .Bind(r.path)
        .Bind(std::int64_t{r.hasRoot})
        .Bind(r.root)
        .Bind(r.relative)
        .Bind(r.locationName)
        .Bind(std::int64_t{r.locationKind})
        .Bind(r.displayName)
        .Bind(r.internalName)
        .Bind(std::int64_t{r.refId})
        .Bind(std::int64_t{r.flags})
        .Bind(r.memberRow);
    if (r.quantity) {
      reference.Bind(std::int64_t{*r.quantity});
    } else {
      reference.BindNull();
    }
    // Without a target, found stays NULL, meaning not resolved yet, as opposed to 0 for looked for
    // and not found. ReadDocument tells the two apart.
    if (i < document.targets.size()) {
      BindTarget(reference, document.targets[i]);
    } else {
      reference.BindNull().BindNull().BindNull().BindNull();
    }
    reference.Run();
  }

  for (int s = 0; s < 4; ++s) {
    if (!document.streamProblems[s]) continue;
    Query("INSERT INTO property_streams (document_id, stream, problem) VALUES (?1, ?2, ?3)")
        .Bind(id)
        .Bind(std::string(StreamNames[s]))
        .Bind(*document.streamProblems[s])
        .Run();
  }
  if (facts.properties) {
    struct Row {
      PropertyStream stream;
      const std::string* name;
      std::string predefinedName;
      const PropertyValue* value;
    };
    // Gathered completely before anything is bound: names are bound by pointer, and a vector that
    // still grew would move the strings. The predefined properties come first, then the custom
    // ones in their order, and the index in this vector becomes the stored position.
    std::vector<Row> rows;
    for (std::size_t k = 0; k < PredefinedCount; ++k) {
      if (const auto& value = facts.properties->predefined[k]) {
        rows.push_back({PredefinedProperties[k].stream, nullptr,
                        std::string(PredefinedProperties[k].name), &*value});
      }
    }
    for (const CustomProperty& custom : facts.properties->custom) {
      rows.push_back({PropertyStream::Custom, &custom.name, {}, &custom.value});
    }
    // Many rows a statement (one for each count up to PropertyRowsAtOnce): a document's
    // properties cost a step or two, not one each.
    static const std::vector<std::string> many = [] {
      // The text at index n inserts n rows, so index 0 stays empty and is not used. The largest
      // has 16 * 8 = 128 parameters, well under SQLite's default limit.
      std::vector<std::string> texts(PropertyRowsAtOnce + 1);
      for (std::size_t count = 1; count <= PropertyRowsAtOnce; ++count) {
        std::string& sql = texts[count];
        sql = "INSERT INTO properties (document_id, position, stream, name, type, text, number, "
              "integer) VALUES ";
        for (std::size_t i = 0; i < count; ++i) {
          sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
        }
      }
      return texts;
    }();
    std::size_t position = 0;
    while (position < rows.size()) {
      // 40 properties go out as 16, 16 and 8. The position runs on across the statements, so the
      // primary key stays unique within the document.
      const std::size_t count = std::min(rows.size() - position, PropertyRowsAtOnce);
      auto& property = Query(many[count].c_str());
      for (std::size_t n = 0; n < count; ++n, ++position) {
        const Row& row = rows[position];
        const PropertyValue& value = *row.value;
        // Binding runs on through all rows of the statement: the first row takes parameters 1 to
        // 8, the second 9 to 16.
        property.Bind(id)
            .Bind(static_cast<std::int64_t>(position))
            .BindStatic(StreamNames[static_cast<int>(row.stream)])
            .Bind(row.name ? *row.name : row.predefinedName)
            .BindStatic(ValueKindNames[static_cast<int>(value.kind)]);
        // The text column is filled for all kinds, so a value can be shown or searched without
        // knowing its kind. The exact value of a number is in number, that of a date, integer or
        // bool in integer, and ReadDocument takes it from there.
        if (value.kind == PropertyKind::Text) {
          property.Bind(value.text).BindNull().BindNull();
        } else if (value.kind == PropertyKind::Number) {
          property.Bind(FormatValue(value)).BindReal(value.number).BindNull();
        } else {
          property.Bind(FormatValue(value)).BindNull().Bind(value.integer);
        }
      }
      property.Run();
    }
  }
  return id;
}

// Fills four parameters in a row: found, path, device, inode. Both statements that use it list
// them in this order, at 15 to 18 in the insert and 1 to 4 in the update. The path is bound by
// pointer, so target must outlive the run.
void SqliteStore::BindTarget(Statement& statement, const ReferenceTarget& target) {
  statement.Bind(std::int64_t{target.found}).Bind(target.path);
  if (target.key) {
    statement.Bind(static_cast<std::int64_t>(target.key->device))
        .Bind(static_cast<std::int64_t>(target.key->inode));
  } else {
    statement.BindNull().BindNull();
  }
}

// Changes a document's place in the walk without touching its contents. With no walk order it
// stays stored but drops out of ForEachWalked, Failures and UsersOf, which all ask for one.
void SqliteStore::PutWalkOrder(std::int64_t id, std::optional<std::int64_t> walkOrder,
                               bool shadowed) {
  Query("UPDATE documents SET walk_order = ?1, shadowed = ?2 WHERE id = ?3")
      .Bind(walkOrder)
      .Bind(std::int64_t{shadowed})
      .Bind(id)
      .Run();
}

// The targets match the stored references by position, so a list that is not empty should have one
// for each reference: positions past its end keep their earlier target.
void SqliteStore::PutResolution(std::int64_t id, const std::vector<ReferenceTarget>& targets,
                                const std::optional<std::string>& failure) {
  auto& update = Query(
      "UPDATE document_references SET found = ?1, target_path = ?2, target_device = ?3, "
      "target_inode = ?4 WHERE document_id = ?5 AND position = ?6");
  for (std::size_t i = 0; i < targets.size(); ++i) {
    update.Reset();
    BindTarget(update, targets[i]);
    update.Bind(id).Bind(static_cast<std::int64_t>(i)).Run();
  }
  // No targets sets all references back to unresolved, so an earlier result does not outlive a
  // failed attempt. The document is still marked resolved below, with the failure beside it.
  if (targets.empty()) {
    Query(
        "UPDATE document_references SET found = NULL, target_path = NULL, target_device = NULL, "
        "target_inode = NULL WHERE document_id = ?1")
        .Bind(id)
        .Run();
  }
  Query("UPDATE documents SET resolved = 1, resolve_failure = ?1 WHERE id = ?2")
      .Bind(failure)
      .Bind(id)
      .Run();
}

// The schema has no cascading deletes, so the dependent rows are removed by hand. References from
// other documents that point at this one's file are not touched.
void SqliteStore::RemoveDocument(std::int64_t id) {
  Query("DELETE FROM document_references WHERE document_id = ?1").Bind(id).Run();
  Query("DELETE FROM properties WHERE document_id = ?1").Bind(id).Run();
  Query("DELETE FROM property_streams WHERE document_id = ?1").Bind(id).Run();
  Query("DELETE FROM documents WHERE id = ?1").Bind(id).Run();
}

namespace {

// The first fifteen must equal StateColumns, as ReadState reads them from this row too;
// ReadDocument takes 15 to 24 from the rest.
constexpr const char* DocumentColumns =
    "id, path, walk_order, shadowed, device, inode, size, mtime_ns, ctime_ns, folder_device, "
    "folder_inode, failure, resolved, reference_count, internal_name, kind, caption, "
    "compacted, fact_problem, version_created, version_last_saved, stored_path, "
    "quantity_problem, thumbnail, resolve_failure";

}  // namespace

// The row must stay on its record until the columns have been read, while the queries for
// references, streams and properties run on statements of their own.
void SqliteStore::ReadDocument(Statement& row, IndexedDocument& document) {
  IndexedState state;
  ReadState(row, state);
  TakeState(std::move(state), document);
  InventorFacts& facts = document.facts;
  if (!document.failure) {
    const int kind = IndexOfName(KindNames, row.Text(15));
    // A word that is not in KindNames gives -1, which is taken as a part instead of an error.
    facts.kind = kind < 0 ? DocumentKind::Part : static_cast<DocumentKind>(kind);
    facts.caption = row.Text(16);
    facts.compacted = row.Int(17) != 0;
    facts.problem = row.OptionalText(18);
    facts.versionCreated = row.Text(19);
    facts.versionLastSaved = row.Text(20);
    facts.storedPath = row.Text(21);
    facts.quantityProblem = row.OptionalText(22);
    document.thumbnail = row.Int(23) != 0;
  }
  document.resolveFailure = row.OptionalText(24);
  const std::int64_t id = document.id;

  // The stored count saves a query for documents without references.
  if (state.references > 0) {
    auto& references = Query(
        "SELECT stored_path, has_root, root_path, relative_path, location_name, location_kind, "
        "display_name, internal_name, ref_id, flags, member_row, quantity, found, target_path, "
        "target_device, target_inode FROM document_references WHERE document_id = ?1 ORDER BY "
        "position");
    references.Bind(id);
    bool allResolved = true;
    while (references.Step()) {
      StoredReference& r = facts.references.emplace_back();
      r.path = references.Text(0);
      r.hasRoot = references.Int(1) != 0;
      r.root = references.Text(2);
      r.relative = references.Text(3);
      r.locationName = references.Text(4);
      r.locationKind = static_cast<std::uint16_t>(references.Int(5));
      r.displayName = references.Text(6);
      r.internalName = references.Text(7);
      r.refId = static_cast<std::uint32_t>(references.Int(8));
      r.flags = static_cast<std::uint32_t>(references.Int(9));
      r.memberRow = references.Text(10);
      if (!references.IsNull(11)) r.quantity = static_cast<std::uint32_t>(references.Int(11));
      if (references.IsNull(12)) {
        allResolved = false;
        continue;
      }
      ReferenceTarget& target = document.targets.emplace_back();
      target.found = references.Int(12) != 0;
      target.path = references.Text(13);
      if (!references.IsNull(14)) {
        target.key = FileKey{static_cast<std::uint64_t>(references.Int(14)),
                             static_cast<std::uint64_t>(references.Int(15))};
      }
    }
    // Targets are handed out for all references or for none. With three references of which the
    // second has a NULL found, two targets would be left and the last would sit at the wrong
    // index.
    if (!allResolved) document.targets.clear();
  }

  if (document.failure) return;
  {
    auto& streams = Query("SELECT stream, problem FROM property_streams WHERE document_id = ?1");
    streams.Bind(id);
    while (streams.Step()) {
      const int s = IndexOfName(StreamNames, streams.Text(0));
      if (s >= 0) document.streamProblems[s] = streams.Text(1);
    }
  }
  // Made even when no rows follow, so a document that was read but has no properties differs from
  // one that failed, which returned above with none.
  DocumentProperties& properties = facts.properties.emplace();
  auto& values = Query(
      "SELECT stream, name, type, text, number, integer FROM properties WHERE document_id = ?1 "
      "ORDER BY position");
  values.Bind(id);
  while (values.Step()) {
    PropertyValue value;
    const int kind = IndexOfName(ValueKindNames, values.Text(2));
    value.kind = kind < 0 ? PropertyKind::Text : static_cast<PropertyKind>(kind);
    // One field is filled according to the kind. For a kind other than text the stored text is a
    // formatted copy and is not read back.
    if (value.kind == PropertyKind::Text) value.text = values.Text(3);
    if (value.kind == PropertyKind::Number) value.number = values.Real(4);
    if (value.kind != PropertyKind::Text && value.kind != PropertyKind::Number) {
      value.integer = values.Int(5);
    }
    const std::string stream = values.Text(0);
    std::string name = values.Text(1);
    if (stream == "custom") {
      // Rows come in position order, so custom properties return in the order they were stored in,
      // duplicate names included.
      properties.custom.push_back({std::move(name), std::move(value)});
      continue;
    }
    for (std::size_t k = 0; k < PredefinedCount; ++k) {
      if (PredefinedProperties[k].name == name) properties.predefined[k] = std::move(value);
    }
  }
}

std::optional<IndexedDocument> SqliteStore::Document(std::int64_t id) {
  static const std::string sql =
      std::string("SELECT ") + DocumentColumns + " FROM documents WHERE id = ?1";
  auto& select = Query(sql.c_str());
  select.Bind(id);
  // An unknown id is an ordinary answer, not an error; the methods that look an id up first pass
  // it on unchanged.
  if (!select.Step()) return std::nullopt;
  IndexedDocument document;
  // The row's texts are copied before the next queries reuse nothing of this statement.
  ReadDocument(select, document);
  select.Reset();
  return document;
}

std::optional<IndexedDocument> SqliteStore::DocumentAt(std::int64_t root, const std::string& path) {
  auto& find = Query("SELECT id FROM documents WHERE root_id = ?1 AND path = ?2");
  find.Bind(root).Bind(path);
  if (!find.Step()) return std::nullopt;
  const std::int64_t id = find.Int(0);
  // The id is already copied, so the look-up is ended before the document's own queries run.
  find.Reset();
  return Document(id);
}

// Hard links give several paths the same device and inode, so one must be chosen. The first sort
// key is 0 for walked documents and 1 for the others, the second is the walk order: among NULL, 7
// and 3 the one at 3 wins.
std::optional<IndexedDocument> SqliteStore::DocumentWithKey(std::int64_t root, FileKey key) {
  auto& find = Query(
      "SELECT id FROM documents WHERE root_id = ?1 AND device = ?2 AND inode = ?3 ORDER BY "
      "walk_order IS NULL, walk_order LIMIT 1");
  find.Bind(root)
      .Bind(static_cast<std::int64_t>(key.device))
      .Bind(static_cast<std::int64_t>(key.inode));
  if (!find.Step()) return std::nullopt;
  const std::int64_t id = find.Int(0);
  find.Reset();
  return Document(id);
}

void SqliteStore::ForEachWalked(std::int64_t root,
                                const std::function<void(IndexedDocument&)>& visit) {
  // The ids first: the visitor may query the store while the walk goes on.
  std::vector<std::int64_t> ids;
  {
    auto& select = Query(
        "SELECT id FROM documents WHERE root_id = ?1 AND walk_order IS NOT NULL ORDER BY "
        "walk_order");
    select.Bind(root);
    while (select.Step()) ids.push_back(select.Int(0));
  }
  for (const std::int64_t id : ids) {
    // A document that the visitor removed in the meantime is skipped. One it changed is seen as it
    // is now, though still at its old place in the walk.
    if (std::optional<IndexedDocument> document = Document(id)) visit(*document);
  }
}

std::vector<std::pair<std::string, std::string>> SqliteStore::Failures(std::int64_t root) {
  // Documents outside the walk and shadowed ones are left out, so a failure is listed for the
  // documents that count in the walk, in its order.
  auto& select = Query(
      "SELECT path, failure FROM documents WHERE root_id = ?1 AND failure IS NOT NULL AND "
      "walk_order IS NOT NULL AND shadowed = 0 ORDER BY walk_order");
  select.Bind(root);
  std::vector<std::pair<std::string, std::string>> failures;
  while (select.Step()) failures.emplace_back(select.Text(0), select.Text(1));
  return failures;
}

std::vector<std::int64_t> SqliteStore::UsersOf(std::int64_t root, FileKey target) {
  // From the part's references outwards (CROSS JOIN keeps that order), so the answer costs
  // the users, not the documents of the index.
  auto& select = Query(
      "SELECT DISTINCT d.id, d.walk_order FROM document_references r CROSS JOIN documents d "
      "WHERE r.target_device = ?2 AND r.target_inode = ?3 AND r.found = 1 AND d.id = "
      "r.document_id AND d.root_id = ?1 AND d.walk_order IS NOT NULL AND d.shadowed = 0 "
      "ORDER BY d.walk_order");
  // The numbers in the SQL decide, not the order of appearance: root is ?1 although ?2 and ?3 come
  // first in the text. DISTINCT lists a document once even when several of its references lead to
  // the same file.
  select.Bind(root)
      .Bind(static_cast<std::int64_t>(target.device))
      .Bind(static_cast<std::int64_t>(target.inode));
  std::vector<std::int64_t> ids;
  while (select.Step()) ids.push_back(select.Int(0));
  return ids;
}

}  // namespace vellum
