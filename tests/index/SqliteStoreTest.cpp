// The SQLite store: what it keeps comes back whole; files that are no index are left alone.
#include <gtest/gtest.h>

#include <string>

#include "index/IndexStore.h"
#include "index/SqliteStore.h"
#include "IndexSamples.h"
#include "TempTree.h"

namespace vellum {
namespace {

using test::Assembly;
using test::ReadAll;
using test::TempTree;
using test::WriteAll;

// The inner block closes the first store before a second one opens the same file, so the values
// compared come from the database and not from anything the writing store still held.
TEST(SqliteStore, KeepsADocumentWholeAcrossReopening) {
  TempTree tree;
  const std::string db = tree / "index.sqlite";
  const IndexedDocument stored = Assembly();
  // Declared outside the block because the id given while writing is compared with the one read
  // after reopening.
  std::int64_t id = 0;
  {
    SqliteStore store(db);
    store.Begin();
    // The last argument lets Root create a missing root. After reopening it is false and the
    // folder is empty, so the root must be found by its name and bring back the stored "/p".
    const std::optional<IndexRoot> root = store.Root("r", "/p", true);
    ASSERT_TRUE(root);
    id = store.PutDocument(root->id, stored);
    store.Commit();
  }
  SqliteStore store(db);
  const std::optional<IndexRoot> root = store.Root("r", "", false);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->folder, "/p");
  const std::optional<IndexedDocument> back = store.DocumentAt(root->id, stored.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_EQ(back->walkOrder, stored.walkOrder);
  EXPECT_EQ(back->identity, stored.identity);
  EXPECT_EQ(back->folder, stored.folder);
  EXPECT_TRUE(back->thumbnail);
  EXPECT_EQ(back->targets, stored.targets);
  EXPECT_EQ(back->streamProblems, stored.streamProblems);
  const InventorFacts& facts = back->facts;
  EXPECT_EQ(facts.kind, DocumentKind::Assembly);
  EXPECT_EQ(facts.caption, "Frame");
  EXPECT_TRUE(facts.compacted);
  EXPECT_EQ(facts.internalName, stored.facts.internalName);
  EXPECT_EQ(facts.storedPath, stored.facts.storedPath);
  EXPECT_EQ(facts.quantityProblem, stored.facts.quantityProblem);
  // Must stop the test on failure, since the lines below index both elements.
  ASSERT_EQ(facts.references.size(), 2u);
  const StoredReference& r = facts.references[0];
  const StoredReference& s = stored.facts.references[0];
  EXPECT_EQ(std::tie(r.path, r.hasRoot, r.root, r.relative, r.locationName, r.locationKind,
                     r.displayName, r.internalName, r.refId, r.flags, r.memberRow, r.quantity),
            std::tie(s.path, s.hasRoot, s.root, s.relative, s.locationName, s.locationKind,
                     s.displayName, s.internalName, s.refId, s.flags, s.memberRow, s.quantity));
  // An absent quantity has to come back absent; stored as 0 it would pass for a real count.
  EXPECT_FALSE(facts.references[1].quantity);
  ASSERT_TRUE(facts.properties);
  EXPECT_EQ(facts.properties->predefined, stored.facts.properties->predefined);
  ASSERT_EQ(facts.properties->custom.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(facts.properties->custom[i].name, stored.facts.properties->custom[i].name);
    EXPECT_EQ(facts.properties->custom[i].value, stored.facts.properties->custom[i].value);
  }
  // Looks from a target back to its users: key 7, 100 leads to this document, while the
  // neighbouring 7, 101 must find nobody.
  EXPECT_EQ(store.UsersOf(root->id, FileKey{7, 100}), std::vector<std::int64_t>{id});
  EXPECT_TRUE(store.UsersOf(root->id, FileKey{7, 101}).empty());
  ASSERT_TRUE(store.DocumentWithKey(root->id, FileKey{7, 1ull << 40}));
}

// The root is committed in a batch of its own, so its id stays valid after the rollback and the
// empty list can only mean that the document was undone.
TEST(SqliteStore, ABatchRolledBackLeavesTheIndexAsItWas) {
  TempTree tree;
  SqliteStore store(tree / "index.sqlite");
  store.Begin();
  const std::int64_t root = store.Root("r", "/p", true)->id;
  store.Commit();
  store.Begin();
  store.PutDocument(root, Assembly());
  store.Rollback();
  EXPECT_TRUE(store.States(root).empty());
}

// Two stores on one file stand in for two runs. The second is given a wait of 200 ms, which keeps
// the test short and must appear in the message.
TEST(SqliteStore, ASecondWriterWaitsThenFailsClearly) {
  TempTree tree;
  SqliteStore first(tree / "index.sqlite");
  SqliteStore second(tree / "index.sqlite", 200);
  first.Begin();
  first.Root("r", "/p", true);
  try {
    second.Begin();
    // Reached only if the second Begin succeeds. ADD_FAILURE records the failure without throwing,
    // so the catch below doesn't swallow it.
    ADD_FAILURE() << "both write";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another run (waited 200 ms)"),
              std::string::npos)
        << e.what();
  }
  // A reader is not held up by the writer (WAL), and sees the index before its batch.
  EXPECT_FALSE(second.Root("r", "", false));
  // After the commit the same second store must see the root. Its earlier read may therefore not
  // leave a read transaction open, because a WAL reader keeps its old snapshot until that ends.
  first.Commit();
  EXPECT_TRUE(second.Root("r", "", false));
}

TEST(SqliteStore, RefusesFilesThatAreNoIndexAndLeavesThemAsTheyWere) {
  TempTree tree;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string damaged;
  {
    SqliteStore store(tree / "good.sqlite");
    store.Begin();
    const std::int64_t root = store.Root("r", "/p", true)->id;
    // Enough documents to spread the database over several pages, each with its own path through
    // the number added.
    for (int i = 0; i < 200; ++i) {
      IndexedDocument document = Assembly();
      document.path += std::to_string(i);
      store.PutDocument(root, document);
    }
    store.Commit();
  }
  // Keep the header, scribble over the pages after it.
  damaged = ReadAll(tree / "good.sqlite");
  // The damage starts at byte 4096, so a smaller file would leave little or nothing to spoil and
  // the case would prove nothing.
  ASSERT_GT(damaged.size(), 8192u);
  // Overwrites bytes 4096, 4103, 4110 and so on. The file still begins as a database does, so it
  // can't be turned away as "no database" and has to be recognised as damaged.
  for (std::size_t i = 4096; i < damaged.size(); i += 7) damaged[i] = '\x5a';
  const Case cases[] = {
      {"text.sqlite", "just some words, more than a header's worth of them, surely", "no database"},
      {"damaged.sqlite", damaged, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree / c.name;
    WriteAll(path, c.bytes);
    try {
      SqliteStore store(path);
      // The damage may show in the constructor, here or in States; all three stand in one try
      // because an error from whichever comes first is accepted.
      const std::optional<IndexRoot> root = store.Root("r", "/p", false);
      ASSERT_TRUE(root);
      store.States(root->id);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The store has gone out of scope by now, so a write made while closing would show here as
    // well.
    EXPECT_EQ(ReadAll(path), c.bytes);
  }
}

// The second file is made by SqliteStore itself and differs from a good index in its version
// number, so the refusal must come from that number.
TEST(SqliteStore, RefusesAnotherProgramsDatabaseAndANewerSchema) {
  TempTree tree;
  const std::string other = tree / "other.sqlite";
  const std::string newer = tree / "newer.sqlite";
  { SqliteStore store(newer); }
  // Needs the sqlite3 command-line shell; without it the status isn't 0 and the test stops here.
  ASSERT_EQ(std::system(("sqlite3 '" + other + "' 'CREATE TABLE t (x)'").c_str()), 0);
  ASSERT_EQ(std::system(("sqlite3 '" + newer + "' 'PRAGMA user_version=99'").c_str()), 0);
  // Taken after the shell's changes and before the store opens the files, so that a later
  // difference can only come from the store.
  const std::string otherBytes = ReadAll(other);
  const std::string newerBytes = ReadAll(newer);
  try {
    SqliteStore store(other);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("not an index"), std::string::npos) << e.what();
  }
  try {
    SqliteStore store(newer);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadAll(other), otherBytes);
  EXPECT_EQ(ReadAll(newer), newerBytes);
}

}  // namespace
}  // namespace vellum
