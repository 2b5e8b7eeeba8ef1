// The PostgreSQL store against a throwaway server: it answers as the SQLite store does after the
// same writes, keeps roots apart, refuses what is no index of ours, and loses nothing when the
// connection drops in the middle of a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "IndexSamples.h"
#include "PgCluster.h"
#include "TempTree.h"
#include "index/IndexStore.h"
#include "index/PgIndexStore.h"
#include "index/Schema.h"
#include "index/SqliteStore.h"

namespace vellum {
namespace {

using test::Assembly;
using test::PgClusterTest;
using test::TempTree;

// Everything a store gives back of a document, as text, so two stores' answers compare whole.
std::string Dump(const IndexedDocument& d) {
  std::ostringstream out;
  const auto opt = [](const auto& v) {
    std::ostringstream s;
    if (v) {
      s << *v;
    } else {
      s << "-";
    }
    return s.str();
  };
  out << d.path << "|" << opt(d.walkOrder) << "|" << d.shadowed << "|";
  if (d.identity) {
    out << d.identity->key.device << "," << d.identity->key.inode << "," << d.identity->size
        << "," << d.identity->mtimeNs << "," << d.identity->ctimeNs;
  }
  out << "|" << (d.folder ? std::to_string(d.folder->device) + "," +
                                std::to_string(d.folder->inode)
                          : "-");
  out << "|" << opt(d.failure) << "|" << d.thumbnail << "|" << d.resolved << "|"
      << opt(d.resolveFailure) << "\n";
  const InventorFacts& f = d.facts;
  out << static_cast<int>(f.kind) << "|" << f.caption << "|" << f.compacted << "|"
      << opt(f.problem) << "|" << f.versionCreated << "|" << f.versionLastSaved << "|"
      << f.internalName << "|" << f.storedPath << "|" << opt(f.quantityProblem) << "\n";
  for (const StoredReference& r : f.references) {
    out << "ref " << r.path << "|" << r.hasRoot << "|" << r.root << "|" << r.relative << "|"
        << r.locationName << "|" << r.locationKind << "|" << r.displayName << "|"
        << r.internalName << "|" << r.refId << "|" << r.flags << "|" << r.memberRow << "|"
        << opt(r.quantity) << "\n";
  }
  for (const ReferenceTarget& t : d.targets) {
    out << "target " << t.found << "|" << t.path << "|"
        << (t.key ? std::to_string(t.key->device) + "," + std::to_string(t.key->inode) : "-")
        << "\n";
  }
  for (const auto& problem : d.streamProblems) out << "stream " << opt(problem) << "\n";
  if (f.properties) {
    const auto value = [&](const PropertyValue& v) {
      std::ostringstream s;
      s.precision(17);
      s << static_cast<int>(v.kind) << ":" << v.text << ":" << v.number << ":" << v.integer;
      return s.str();
    };
    for (const auto& p : f.properties->predefined) out << "pre " << (p ? value(*p) : "-") << "\n";
    for (const auto& c : f.properties->custom) out << "custom " << c.name << "=" << value(c.value) << "\n";
  } else {
    out << "no properties\n";
  }
  return out.str();
}

// Everything a store answers about a root, as text.
std::string DumpRoot(IndexStore& store, std::int64_t root) {
  std::ostringstream out;
  std::vector<std::string> states;
  for (const IndexedState& s : store.States(root)) {
    std::ostringstream line;
    line << s.path << "|" << (s.walkOrder ? *s.walkOrder : -1) << "|" << s.shadowed << "|"
         << (s.failure ? *s.failure : "-") << "|" << s.internalName << "|" << s.resolved << "|"
         << s.references;
    states.push_back(line.str());
  }
  std::sort(states.begin(), states.end());
  for (const auto& s : states) out << "state " << s << "\n";
  std::vector<std::int64_t> walked;
  store.ForEachWalked(root, [&](IndexedDocument& d) {
    walked.push_back(d.id);
    out << "walked " << Dump(d);
  });
  for (const std::uint64_t inode : {100, 101, 102}) {
    out << "users of " << inode << ":";
    const std::vector<std::int64_t> users = store.UsersOf(root, FileKey{7, inode});
    for (const std::int64_t id : users) {
      const auto at = std::find(walked.begin(), walked.end(), id);
      out << " #" << (at - walked.begin());
    }
    out << "\n";
    // As the where-used answer asks for them, one by one.
    for (const std::int64_t id : users) {
      const std::optional<IndexedDocument> user = store.Document(id);
      out << "user " << (user ? Dump(*user) : "-\n");
    }
  }
  for (const auto& [path, failure] : store.Failures(root)) out << "failed " << path << ": " << failure << "\n";
  const std::optional<IndexedDocument> byKey = store.DocumentWithKey(root, FileKey{7, 1ull << 40});
  out << "by key " << (byKey ? byKey->path : "-") << "\n";
  return out.str();
}

// Two dumps line by line: the first line that differs, not a diff of thousands of lines.
void ExpectSameLines(const std::string& got, const std::string& expected) {
  std::istringstream a(got), b(expected);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, x));
    const bool moreB = static_cast<bool>(std::getline(b, y));
    if (!moreA && !moreB) return;
    if (moreA != moreB || x != y) {
      ADD_FAILURE() << "line " << line << " differs:\n  got      "
                    << (moreA ? x : "(end)").substr(0, 300) << "\n  expected "
                    << (moreB ? y : "(end)").substr(0, 300);
      return;
    }
  }
}

// The same writes on any store: two batches, a replacement, a removal, resolutions, a failure,
// more documents than one load block. listFirst: each batch starts as a refresh does, with the
// root's states.
void Write(IndexStore& store, std::int64_t root, bool listFirst) {
  store.Begin();
  if (listFirst) store.States(root);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 1100; ++i) {
    IndexedDocument d = Assembly();
    d.path += std::to_string(i);
    d.walkOrder = 1100 - i;
    d.identity->key.inode += static_cast<std::uint64_t>(i);
    if (i % 3 == 0) d.targets.clear(), d.resolved = false;
    if (i % 5 == 0) d.facts.properties.reset();
    if (i % 7 == 0) d.streamProblems = {};
    if (i == 4) d.facts.references.clear(), d.targets.clear();
    ids.push_back(store.PutDocument(root, d));
  }
  IndexedDocument failed;
  failed.path = "/p/broken.ipt";
  failed.walkOrder = 0;
  failed.failure = "Damaged file: broken.ipt";
  failed.identity = DiskIdentity{{7, 5}, 10, 1, 2};
  ids.push_back(store.PutDocument(root, failed));
  IndexedDocument onlyReferenced;
  onlyReferenced.path = "/p/elsewhere/b.ipt";
  onlyReferenced.facts.caption = "tab\there, quote\" and back\\slash \xe2\x82\xac";
  store.PutDocument(root, onlyReferenced);
  // The same path again in the batch: replaced, its rows with it.
  IndexedDocument again = Assembly();
  again.path += "1";
  again.walkOrder = 5000;
  again.facts.caption = "replaced in the batch";
  again.facts.references.resize(1);
  again.targets = {{true, "/p/c.ipt", FileKey{7, 102}}};
  store.PutDocument(root, again);
  store.Commit();

  store.Begin();
  if (listFirst) store.States(root);
  store.PutResolution(ids[3], {{true, "/p/b\xfe.ipt", FileKey{7, 101}}, {false, "/p/x", {}}},
                      std::nullopt);
  // Resolved, then read again in the same batch: the new rows hold.
  IndexedDocument reread = Assembly();
  reread.path += "3";
  reread.walkOrder = 20003;
  reread.facts.caption = "read again after its resolution";
  store.PutDocument(root, reread);
  store.PutResolution(ids[6], {}, std::string("the folder could not be listed"));
  store.PutResolution(ids[7], {}, std::string("resolved twice"));
  store.PutResolution(ids[7], {{false, "/p/y", {}}, {true, "/p/b.ipt", FileKey{7, 100}}},
                      std::nullopt);
  store.PutWalkOrder(ids[9], std::nullopt, false);
  store.PutWalkOrder(ids[10], 20001, true);  // walk orders are unique, as a walk gives them
  store.RemoveDocument(ids[12]);
  IndexedDocument replaced = Assembly();
  replaced.path += "2";
  replaced.walkOrder = 20002;
  replaced.facts.properties->custom.push_back({"Mass2", PropertyValue::Number(0.1 + 0.2)});
  store.PutDocument(root, replaced);
  IndexedDocument removedAndBack = Assembly();
  removedAndBack.path += "12";
  removedAndBack.walkOrder = 12000;
  store.PutDocument(root, removedAndBack);
  store.PutWalkOrder(store.PutDocument(root, removedAndBack), 12001, false);
  store.Commit();
}

using PgIndexStoreTest = PgClusterTest;

TEST_F(PgIndexStoreTest, AnswersAsTheSqliteStoreAfterTheSameWrites) {
  TempTree tree;
  SqliteStore sqlite(tree / "index.sqlite");
  sqlite.Begin();
  const std::int64_t sqliteRoot = sqlite.Root("r", "/p", true)->id;
  sqlite.Commit();
  Write(sqlite, sqliteRoot, false);
  const std::string expected = DumpRoot(sqlite, sqliteRoot);

  for (const bool listFirst : {false, true}) {
    SCOPED_TRACE(listFirst ? "states read first" : "states not read");
    const std::string url = Cluster().CreateDatabase(listFirst ? "listed" : "unlisted");
    {
      PgIndexStore pg(url);
      pg.Begin();
      const std::int64_t root = pg.Root("r", "/p", true)->id;
      pg.Commit();
      Write(pg, root, listFirst);
      ExpectSameLines(DumpRoot(pg, root), expected);
    }
    // And from a new connection, through the factory.
    std::unique_ptr<IndexStore> reopened = OpenIndexStore(url);
    const std::optional<IndexRoot> root = reopened->Root("r", "", false);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->folder, "/p");
    ExpectSameLines(DumpRoot(*reopened, root->id), expected);
    const IndexedDocument first = Assembly();
    const std::optional<IndexedDocument> back = reopened->DocumentAt(root->id, first.path + "0");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, first.path + "0");
  }
}

TEST_F(PgIndexStoreTest, AUserChangedAfterTheQuestionIsReadAfresh) {
  PgIndexStore store(Cluster().CreateDatabase("fresh"));
  store.Begin();
  const std::int64_t root = store.Root("r", "/p", true)->id;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    IndexedDocument d = Assembly();
    d.path += std::to_string(i);
    d.walkOrder = i;
    ids.push_back(store.PutDocument(root, d));
  }
  store.Commit();
  ASSERT_EQ(store.UsersOf(root, FileKey{7, 100}), ids);
  EXPECT_EQ(store.Document(ids[0])->facts.caption, "Frame");  // the others are loaded with it
  store.Begin();
  IndexedDocument changed = Assembly();
  changed.path += "1";
  changed.walkOrder = 1;
  changed.facts.caption = "Frame, saved again";
  store.PutDocument(root, changed);
  store.Commit();
  EXPECT_EQ(store.Document(ids[1])->facts.caption, "Frame, saved again");
  store.Begin();
  store.RemoveDocument(ids[2]);
  store.Commit();
  EXPECT_FALSE(store.Document(ids[2]));
}

TEST_F(PgIndexStoreTest, ALargeRootComesBackWholeAcrossPages) {
  const std::string url = Cluster().CreateDatabase("large");
  PgIndexStore store(url);
  store.Begin();
  const std::int64_t root = store.Root("r", "/p", true)->id;
  store.Commit();
  // More rows than the store asks for at once, the walk order running against the ids.
  constexpr int count = 45001;
  PgConnection(url).Exec(
      "INSERT INTO documents (root_id, path, walk_order) SELECT $1, convert_to('/p/' || n, "
      "'UTF8'), $2 - n FROM generate_series(1, $2) AS n",
      {std::to_string(root), std::to_string(count)});
  const std::vector<IndexedState> states = store.States(root);
  ASSERT_EQ(states.size(), static_cast<std::size_t>(count));
  std::set<std::string> paths;
  for (const IndexedState& s : states) paths.insert(s.path);
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(count));
  std::int64_t next = 0;
  store.ForEachWalked(root, [&](IndexedDocument& d) { EXPECT_EQ(d.walkOrder, next++); });
  EXPECT_EQ(next, count);
}

TEST_F(PgIndexStoreTest, TwoRootsKeepTheSamePathsApart) {
  const std::string url = Cluster().CreateDatabase("team");
  PgIndexStore a(url);
  PgIndexStore b(url);
  a.Begin();
  const IndexRoot left = *a.Root("office-a", "/srv/cad", true);
  a.PutDocument(left.id, Assembly());
  a.Commit();
  b.Begin();
  const IndexRoot right = *b.Root("office-b", "/srv/cad", true);
  IndexedDocument other = Assembly();
  other.facts.caption = "B's frame";
  other.targets[0].key = FileKey{8, 100};
  b.PutDocument(right.id, other);
  b.Commit();
  EXPECT_NE(left.id, right.id);
  // The root of a name is made once, whoever asks.
  EXPECT_EQ(b.Root("office-a", "/elsewhere", true)->id, left.id);
  const std::vector<IndexRoot> roots = a.Roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].name, "office-a");
  EXPECT_EQ(roots[1].name, "office-b");
  EXPECT_EQ(a.DocumentAt(left.id, Assembly().path)->facts.caption, "Frame");
  EXPECT_EQ(a.DocumentAt(right.id, Assembly().path)->facts.caption, "B's frame");
  EXPECT_EQ(a.UsersOf(left.id, FileKey{7, 100}).size(), 1u);
  EXPECT_TRUE(a.UsersOf(right.id, FileKey{7, 100}).empty());
  EXPECT_EQ(a.UsersOf(right.id, FileKey{8, 100}).size(), 1u);
  a.Begin();
  a.RemoveDocument(a.DocumentAt(left.id, Assembly().path)->id);
  a.Commit();
  EXPECT_TRUE(b.States(left.id).empty());
  EXPECT_EQ(b.States(right.id).size(), 1u);
}

TEST_F(PgIndexStoreTest, ABatchCutByALostConnectionLeavesTheIndexAsItWas) {
  const std::string url = Cluster().CreateDatabase("cut");
  PgConnection admin(Cluster().Url());
  const auto batch = [](IndexStore& store, std::int64_t root, int from, int to) {
    for (int i = from; i < to; ++i) {
      IndexedDocument d = Assembly();
      d.path += std::to_string(i);
      d.walkOrder = i;
      store.PutDocument(root, d);
    }
  };
  std::int64_t root = 0;
  {
    PgIndexStore store(url);
    store.Begin();
    root = store.Root("r", "/p", true)->id;
    batch(store, root, 0, 10);
    store.Commit();
    store.Begin();
    batch(store, root, 10, 20);
    // A fixed point in the batch: the server ends our session.
    const std::string pid = std::to_string(
        PgConnection(url).Exec("SELECT pid FROM pg_stat_activity WHERE datname = 'cut' AND "
                               "state = 'idle in transaction'").Int(0, 0));
    admin.Exec("SELECT pg_terminate_backend($1)", {pid});
    try {
      batch(store, root, 20, 30);
      store.Commit();
      FAIL() << "the batch went on without a connection";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), ErrorNumber::NoConnection);
      EXPECT_NE(std::string(e.what()).find("connection to the database"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("postgresql:///cut"), std::string::npos) << e.what();
    }
    store.Rollback();  // what a caller does on any error: no second failure
  }
  PgIndexStore store(url);
  EXPECT_EQ(store.States(root).size(), 10u);
  store.Begin();
  batch(store, root, 10, 30);
  store.Commit();
  EXPECT_EQ(store.States(root).size(), 30u);
  int walked = 0;
  store.ForEachWalked(root, [&](IndexedDocument& d) {
    EXPECT_EQ(d.walkOrder, walked++);
    EXPECT_EQ(d.facts.references.size(), 2u);
  });
  EXPECT_EQ(walked, 30);
}

TEST_F(PgIndexStoreTest, RefusesANewerSchemaAndAnotherProgramsTablesLeavingThemAsTheyWere) {
  const std::string newer = Cluster().CreateDatabase("newer");
  { PgIndexStore made(newer); }
  PgConnection(newer).Exec("UPDATE vellum_index SET version = $1", {"99"});
  const std::string other = Cluster().CreateDatabase("other");
  PgConnection(other).Exec("CREATE TABLE documents (x integer)");
  const struct {
    std::string url;
    const char* message;
  } cases[] = {{newer, "schema version 99 of a newer vellum-report"},
               {other, "no index of vellum-report"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      OpenIndexStore(c.url);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(PgConnection(newer).Exec("SELECT version FROM vellum_index").Int(0, 0), 99);
  EXPECT_EQ(PgConnection(other).Exec("SELECT to_regclass('roots') IS NULL").Text(0, 0), "t");
}

TEST_F(PgIndexStoreTest, TwoMachinesMakingOrMigratingTheSchemaAtOnceAllOpenIt) {
  for (const bool fromVersionOne : {false, true}) {
    SCOPED_TRACE(fromVersionOne ? "from version 1" : "from nothing");
    const std::string url = Cluster().CreateDatabase(fromVersionOne ? "race1" : "race");
    if (fromVersionOne) {
      // What version 1 made: its step, then its version.
      PgConnection db(url);
      for (const std::string_view statement : PostgresStatements(PostgresMigrations().front())) {
        db.Exec(statement);
      }
      db.Exec("INSERT INTO vellum_index (version) VALUES (1)");
    }
    std::vector<std::thread> openers;
    std::atomic<int> opened{0};
    for (int i = 0; i < 4; ++i) {
      openers.emplace_back([&] {
        try {
          PgIndexStore store(url);
          ++opened;
        } catch (const Error& e) {
          ADD_FAILURE() << e.what();
        }
      });
    }
    for (auto& t : openers) t.join();
    EXPECT_EQ(opened, 4);
    PgConnection db(url);
    EXPECT_EQ(db.Exec("SELECT count(*) FROM vellum_index").Int(0, 0), 1);
    EXPECT_EQ(db.Exec("SELECT version FROM vellum_index").Int(0, 0), IndexStore::SchemaVersion);
    EXPECT_EQ(db.Exec("SELECT to_regclass('unlisted_folders') IS NOT NULL").Text(0, 0), "t");
  }
}

}  // namespace
}  // namespace vellum
