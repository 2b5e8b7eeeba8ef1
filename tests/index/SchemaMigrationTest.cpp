// An index written by an older vellum-report: migrated on opening, step by step, each step whole
// or not at all, and answering as an index made now.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempTree.h"
#include "index/IndexStore.h"
#include "index/SqliteStore.h"

namespace vellum {
namespace {

using test::ProgramRun;
using test::TempTree;

const std::string Fixtures = VELLUM_INDEX_FIXTURES;

// Runs in the folder given, so that the fixture's relative paths lead to the copy there.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// One value of a query on the index, read beside the program.
std::string Ask(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  std::string answer = "(cannot open)";
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    answer = "(no answer)";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      answer = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return answer;
}

class SchemaMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(Fixtures + "/v1/proj", tree_ / "proj",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(Fixtures + "/v1/index.sqlite", old_);
  }
  ProgramRun Run(std::vector<std::string> args) const {
    InFolder here(tree_.Root());
    return test::RunVellumReport(args, scratch_.Root());
  }
  // The command answers from db, as it stands, as it does from the disk.
  void ExpectAnswersAsTheDisk(std::vector<std::string> args, const std::string& db) const {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun plain = Run(args);
    args.insert(args.end(), {"--db", db, "--no-refresh"});
    const ProgramRun held = Run(args);
    EXPECT_EQ(held.out, plain.out);
    EXPECT_EQ(held.err, plain.err);
    EXPECT_EQ(held.status, plain.status);
  }
  // What the index holds of the documents, whatever their keys.
  static std::string Contents(const std::string& db) {
    return Ask(db,
               "SELECT group_concat(row, char(10)) FROM (SELECT d.path || ' ' || "
               "coalesce(d.walk_order, '-') || ' ' || d.shadowed || ' ' || coalesce(d.failure, '') "
               "|| ' ' || coalesce(d.internal_name, '') || ' ' || d.resolved || ' ' || "
               "d.reference_count || ' ' || (SELECT count(*) FROM properties p WHERE "
               "p.document_id = d.id) || ' ' || coalesce((SELECT group_concat(r.stored_path || '>' "
               "|| coalesce(r.found, '-') || coalesce(r.target_path, ''), ';') FROM "
               "document_references r WHERE r.document_id = d.id), '') AS row FROM documents d "
               "ORDER BY d.path)") +
           "\n" +
           Ask(db, "SELECT group_concat(name || ' ' || folder || ' ' || complete || ' ' || "
                   "documents || ' ' || unreadable) FROM roots");
  }

  TempTree tree_;
  TempTree scratch_;
  std::string old_ = scratch_ / "old.sqlite";
};

TEST_F(SchemaMigration, AnIndexOfVersionOneIsMigratedAndAnswersAsOneMadeNow) {
  ASSERT_EQ(Ask(old_, "PRAGMA user_version"), "1");
  const std::string v1 = Contents(old_);
  ASSERT_NE(v1.find("proj/sub/sub.iam"), std::string::npos) << v1;
  // As it stands: what version 1 stored reads back whole.
  ExpectAnswersAsTheDisk({"search", "-q", "-p", "Part Number", "proj"}, old_);
  EXPECT_EQ(Ask(old_, "PRAGMA user_version"), std::to_string(IndexStore::SchemaVersion));
  EXPECT_EQ(Ask(old_, "SELECT count(*) FROM unlisted_folders"), "0");
  EXPECT_EQ(Contents(old_), v1);
  for (const char* format : {"vlm", "csv", "json"}) {
    ExpectAnswersAsTheDisk({"search", "-q", "--format", format, "proj"}, old_);
    ExpectAnswersAsTheDisk({"check", "-q", "--format", format, "proj"}, old_);
  }

  // The copies are other files than those indexed, elsewhere (the files a reference leads to
  // are held by their full paths): both indexes read them all, and then hold the same.
  const std::string fresh = scratch_ / "fresh.sqlite";
  EXPECT_EQ(Run({"index", "-q", "proj", "--db", old_}).out, "read 6, unchanged 0, removed 0\n");
  EXPECT_EQ(Run({"index", "-q", "proj", "--db", fresh}).out, "read 6, unchanged 0, removed 0\n");
  EXPECT_EQ(Contents(old_), Contents(fresh));
  for (const std::string& db : {old_, fresh}) {
    ExpectAnswersAsTheDisk({"where-used", "-q", "proj/a.ipt", "proj"}, db);
    ExpectAnswersAsTheDisk({"where-used", "-q", "--levels", "all", "proj/sub/c.ipt", "proj"}, db);
    ExpectAnswersAsTheDisk({"open", "-q", "--quantities", "-p", "Part Number", "proj/asm.iam"}, db);
    ExpectAnswersAsTheDisk({"open", "-q", "proj/sub/sub.iam"}, db);
    ExpectAnswersAsTheDisk({"audit", "-q", "--target", "2024", "proj"}, db);
    ExpectAnswersAsTheDisk({"census", "-q", "--order", "proj"}, db);
  }
}

// The step being killed, for the hooks of the child's connection.
enum class KillAt { SecondStatement, Commit };
KillAt killAt = KillAt::Commit;

int KillAtIndex(void*, int action, const char*, const char*, const char*, const char*) {
  if (killAt == KillAt::SecondStatement && action == SQLITE_CREATE_INDEX) raise(SIGKILL);
  return SQLITE_OK;
}

int KillAtCommit(void*) {
  if (killAt == KillAt::Commit) raise(SIGKILL);
  return 0;
}

int Hook(sqlite3* db, const char**, const void*) {
  sqlite3_set_authorizer(db, KillAtIndex, nullptr);
  sqlite3_commit_hook(db, KillAtCommit, nullptr);
  return SQLITE_OK;
}

TEST_F(SchemaMigration, AMigrationKilledPartWayLeavesVersionOneWhole) {
  const std::string v1 = Contents(old_);
  struct Case {
    const char* where;
    KillAt at;
  };
  const Case cases[] = {
      {"after the step's first statement", KillAt::SecondStatement},
      {"as the step commits", KillAt::Commit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAt = c.at;
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(Hook));
      try {
        SqliteStore store(old_);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Ask(old_, "PRAGMA user_version"), "1");
    EXPECT_EQ(Ask(old_, "SELECT count(*) FROM sqlite_master WHERE name = 'unlisted_folders'"),
              "0");
    EXPECT_EQ(Ask(old_, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Contents(old_), v1);
  }
  // The next run migrates it and answers.
  ExpectAnswersAsTheDisk({"check", "-q", "proj"}, old_);
  EXPECT_EQ(Ask(old_, "PRAGMA user_version"), std::to_string(IndexStore::SchemaVersion));
}

}  // namespace
}  // namespace vellum
