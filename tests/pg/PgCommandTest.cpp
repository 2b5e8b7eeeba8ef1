// vellum-report with --db postgresql://, run as a program against a throwaway server: the answers
// are the disk's, byte for byte; machines share one database under their root names; a run whose
// connection is cut in the middle says so, keeps nothing of that batch, and the next run finishes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PgCluster.h"
#include "ProgramRun.h"
#include "TempTree.h"
#include "index/IndexStore.h"
#include "index/PgConnection.h"

namespace vellum {
namespace {

using test::PgClusterTest;
using test::ProgramRun;
using test::TempTree;

const std::string Samples = VELLUM_SAMPLES_DIR;

class PgCommandTest : public PgClusterTest {
 protected:
  ProgramRun Run(std::vector<std::string> args) const {
    return test::RunVellumReport(args, scratch_.Root());
  }
  // A command without and with --db (refreshing, then as it stands): the same report, messages
  // and exit status.
  void ExpectAlike(std::vector<std::string> args, const std::string& url) const {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun plain = Run(args);
    args.insert(args.end(), {"--db", url});
    for (const bool refresh : {true, false}) {
      if (!refresh) args.push_back("--no-refresh");
      const ProgramRun indexed = Run(args);
      EXPECT_EQ(indexed.out, plain.out);
      EXPECT_EQ(indexed.err, plain.err);
      EXPECT_EQ(indexed.status, plain.status);
    }
  }
  TempTree scratch_;
};

TEST_F(PgCommandTest, TheSamplesAnswerAsFromTheDisk) {
  const std::string url = Cluster().CreateDatabase("samples");
  const ProgramRun first = Run({"index", "-q", Samples, "--db", url});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out.rfind("read ", 0), 0u) << first.out;
  EXPECT_NE(first.out.find(", unchanged 0, removed 0"), std::string::npos) << first.out;
  const ProgramRun again = Run({"index", "-q", Samples, "--db", url});
  EXPECT_EQ(again.out.rfind("read 0, unchanged ", 0), 0u) << again.out;
  for (const char* format : {"vlm", "csv", "json", "html"}) {
    ExpectAlike({"search", "-q", "--format", format, Samples}, url);
    ExpectAlike({"search", "-q", "--format", format, "-p", "Part Number", "-p", "Mass", Samples},
                url);
    ExpectAlike({"check", "-q", "--format", format, Samples}, url);
    ExpectAlike({"where-used", "-q", "--format", format, Samples + "/ied2/Part6.ipt", Samples},
                url);
  }
  ExpectAlike({"where-used", "-q", "-p", "Part Number", Samples + "/ied2/Part6.ipt", Samples}, url);
  for (const char* levels : {"1", "all"}) {
    ExpectAlike({"where-used", "-q", "--levels", levels, "-p", "Part Number",
                 Samples + "/ied2/Part6.ipt", Samples},
                url);
  }
  ExpectAlike({"where-used", "-q", "--top", Samples + "/ied2/Part6.ipt", Samples}, url);
  ExpectAlike({"audit", "-q", "--target", "2020", Samples}, url);
  ExpectAlike({"census", "-q", "--order", "--format", "csv", Samples}, url);
  std::vector<std::string> documents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Samples)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".iam" || ext == ".idw") documents.push_back(entry.path().string());
  }
  std::sort(documents.begin(), documents.end());
  ASSERT_FALSE(documents.empty());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    ExpectAlike({"open", "-q", documents[i]}, url);
    if (i % 10 == 0) ExpectAlike({"open", "-q", "--quantities", "-p", "Part Number", documents[i]}, url);
  }
}

TEST_F(PgCommandTest, TwoMachinesShareOneDatabaseUnderTheirRootNames) {
  // Two "machines": the same tree at the same path would collide; their root names keep them
  // apart, and a question across both goes to the database itself.
  TempTree a;
  TempTree b;
  std::filesystem::copy(Samples + "/ied2", a / "cad", std::filesystem::copy_options::recursive);
  std::filesystem::copy(Samples + "/ied2", b / "cad", std::filesystem::copy_options::recursive);
  std::filesystem::remove(b / "cad/Part7.idw");
  const std::string url = Cluster().CreateDatabase("team");
  for (const auto& [root, folder] : {std::pair{"office-a", a / "cad"}, {"office-b", b / "cad"}}) {
    const ProgramRun run = Run({"index", "-q", folder, "--db", url, "--root", root});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  for (const auto& [root, folder] : {std::pair{"office-a", a / "cad"}, {"office-b", b / "cad"}}) {
    SCOPED_TRACE(root);
    for (const char* command : {"search", "check"}) {
      const ProgramRun plain = Run({command, "-q", folder});
      const ProgramRun held =
          Run({command, "-q", folder, "--db", url, "--root", root, "--no-refresh"});
      EXPECT_EQ(held.out, plain.out);
      EXPECT_EQ(held.status, plain.status);
    }
    const ProgramRun plain = Run({"where-used", "-q", folder + "/Part6.ipt", folder});
    const ProgramRun held = Run({"where-used", "-q", folder + "/Part6.ipt", folder, "--db", url,
                                 "--root", root, "--no-refresh"});
    EXPECT_EQ(held.out, plain.out);
  }
  // Where-used across the machines: the documents of every root whose references lead to a file
  // of that internal name.
  PgConnection db(url);
  const PgResult users = db.Exec(
      "SELECT r.name, count(DISTINCT u.id) FROM documents u JOIN roots r ON r.id = u.root_id "
      "JOIN document_references x ON x.document_id = u.id JOIN documents t ON t.root_id = "
      "u.root_id AND t.device = x.target_device AND t.inode = x.target_inode WHERE x.found AND "
      "t.internal_name = (SELECT internal_name FROM documents WHERE convert_from(path, 'UTF8') "
      "LIKE '%/Part6.ipt' LIMIT 1) GROUP BY r.name ORDER BY r.name");
  ASSERT_EQ(users.Rows(), 2);
  EXPECT_EQ(users.Text(0, 0), "office-a");
  EXPECT_EQ(users.Text(1, 0), "office-b");
  EXPECT_EQ(users.Int(0, 1), 1);  // Part6.idw
  EXPECT_EQ(users.Int(1, 1), 1);
  EXPECT_EQ(db.Exec("SELECT count(*) FROM documents d JOIN roots r ON r.id = d.root_id WHERE "
                    "r.name = 'office-b' AND convert_from(d.path, 'UTF8') LIKE '%/Part7.idw'")
                .Int(0, 0),
            0);
}

TEST_F(PgCommandTest, ARunWhoseConnectionIsCutKeepsNothingOfItsBatchAndTheNextFinishes) {
  const std::string url = Cluster().CreateDatabase("cut");
  // The schema and the root exist; then the documents are held so that the run stops, at its
  // first batch, where we cut it.
  ASSERT_EQ(Run({"index", "-q", Samples + "/ied2", "--db", url}).status, 0);
  PgConnection admin(url);
  admin.Exec("BEGIN");
  admin.Exec("LOCK TABLE documents IN SHARE MODE");
  const pid_t child = test::StartVellumReport({"index", "-q", Samples, "--db", url}, scratch_.Root());
  std::string backend;
  PgConnection watch(Cluster().Url());
  for (int i = 0; i < 600 && backend.empty(); ++i) {
    const PgResult waiting = watch.Exec(
        "SELECT pid FROM pg_stat_activity WHERE datname = 'cut' AND application_name = "
        "'vellum-report' AND wait_event_type = 'Lock'");
    if (waiting.Rows() > 0) {
      backend = waiting.Text(0, 0);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_FALSE(backend.empty()) << "the run never waited for the documents";
  watch.Exec("SELECT pg_terminate_backend($1)", {backend});
  const ProgramRun cut = test::WaitFor(child, scratch_.Root());
  admin.Exec("ROLLBACK");
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.err.find("connection to the database postgresql:///cut"), std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("was lost"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find('\n'), cut.err.size() - 1) << "one line: " << cut.err;
  // Nothing of the other folders went in.
  EXPECT_EQ(PgConnection(url).Exec("SELECT count(*) FROM documents WHERE convert_from(path, "
                                   "'UTF8') NOT LIKE '%/ied2/%'").Int(0, 0),
            0);
  const ProgramRun finish = Run({"index", "-q", Samples, "--db", url});
  EXPECT_EQ(finish.status, 0) << finish.err;
  EXPECT_EQ(Run({"index", "-q", Samples, "--db", url}).out.rfind("read 0, ", 0), 0u);
  ExpectAlike({"search", "-q", Samples}, url);
  ExpectAlike({"check", "-q", Samples}, url);
}

// The backend of a run of the program that waits for a lock; empty when none came to wait.
std::string WaitingRun(const std::string& serverUrl, const std::string& database) {
  PgConnection watch(serverUrl);
  for (int i = 0; i < 600; ++i) {
    const PgResult waiting = watch.Exec(
        "SELECT pid FROM pg_stat_activity WHERE datname = $1 AND application_name = "
        "'vellum-report' AND wait_event_type = 'Lock'",
        {database});
    if (waiting.Rows() > 0) return std::string(waiting.Text(0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST_F(PgCommandTest, AnIndexOfVersionOneIsMigratedAndAKilledMigrationLeavesIt) {
  const std::string url = Cluster().CreateDatabase("old");
  const std::string ied2 = Samples + "/ied2";
  ASSERT_EQ(Run({"index", "-q", ied2, "--db", url}).status, 0);
  // Version 2 only added the table of unlisted folders: without it, this is what version 1 wrote.
  PgConnection admin(url);
  admin.Exec("DROP TABLE unlisted_folders");
  admin.Exec("UPDATE vellum_index SET version = 1");
  const auto version = [&] { return admin.Exec("SELECT version FROM vellum_index").Int(0, 0); };
  const auto hasTable = [&] {
    return admin.Exec("SELECT to_regclass('unlisted_folders') IS NOT NULL").Text(0, 0) == "t";
  };

  // Killed inside the step, after its first statement: held at the version's own row.
  admin.Exec("BEGIN");
  admin.Exec("LOCK TABLE vellum_index IN SHARE MODE");
  const pid_t child = test::StartVellumReport({"search", "-q", ied2, "--db", url, "--no-refresh"},
                                              scratch_.Root());
  const bool waited = !WaitingRun(Cluster().Url(), "old").empty();
  ::kill(child, SIGKILL);
  const ProgramRun killed = test::WaitFor(child, scratch_.Root());
  admin.Exec("ROLLBACK");
  ASSERT_TRUE(waited) << "the migration never waited";
  EXPECT_EQ(killed.signal, SIGKILL);
  // The server ends the killed run's transaction once it sees the run gone.
  for (int i = 0; i < 600; ++i) {
    if (admin.Exec("SELECT count(*) FROM pg_stat_activity WHERE datname = 'old' AND pid <> "
                   "pg_backend_pid()")
            .Int(0, 0) == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(version(), 1);
  EXPECT_FALSE(hasTable());

  // The next run migrates it, and it answers as it did.
  ExpectAlike({"search", "-q", "-p", "Part Number", ied2}, url);
  EXPECT_EQ(version(), IndexStore::SchemaVersion);
  EXPECT_TRUE(hasTable());
  ExpectAlike({"check", "-q", ied2}, url);
  ExpectAlike({"where-used", "-q", ied2 + "/Part6.ipt", ied2}, url);
}

TEST_F(PgCommandTest, ADatabaseThatCannotServeIsNamedWithoutItsPassword) {
  const std::string newer = Cluster().CreateDatabase("newer");
  ASSERT_EQ(Run({"index", "-q", Samples + "/ied2", "--db", newer}).status, 0);
  const std::string later = std::to_string(IndexStore::SchemaVersion + 1);
  PgConnection(newer).Exec("UPDATE vellum_index SET version = " + later);
  struct Case {
    std::string url;
    std::string says;
  };
  const Case cases[] = {
      {"postgresql://ann:hunter2secret@/vault?host=" + scratch_.Root() + "/nowhere",
       "cannot connect to the database postgresql://ann:***@/vault"},
      {newer, "schema version " + later + " of a newer vellum-report"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"index", "-q", Samples + "/ied2", "--db", c.url},
          std::vector<std::string>{"search", "-q", Samples + "/ied2", "--db", c.url}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const ProgramRun run = Run(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("hunter2secret"), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(PgConnection(newer).Exec("SELECT version FROM vellum_index").Int(0, 0),
            IndexStore::SchemaVersion + 1);
}

// libpq is loaded only for --db postgresql://; a library that cannot be loaded, or one without
// libpq's functions, is a clear error and not a crash. LD_LIBRARY_PATH puts the stand-in first.
TEST(PgLibraryTest, AnUnloadableClientLibraryIsAClearError) {
  test::TempTree scratch;
  const std::filesystem::path folder = scratch.Root() + "/lib";
  std::filesystem::create_directories(folder);
  void* sqlite = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(sqlite, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(sqlite, RTLD_DI_LINKMAP, &map), 0);
  const std::string otherLibrary = map->l_name;
  dlclose(sqlite);
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"not a shared object", [](const std::filesystem::path& to) { std::ofstream(to) << "junk"; }},
      {"no libpq functions",
       [&](const std::filesystem::path& to) { std::filesystem::copy_file(otherLibrary, to); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "libpq.so.5");
    c.make(folder / "libpq.so.5");
    setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
    const ProgramRun run = test::RunVellumReport(
        {"index", "-q", Samples, "--db", "postgresql://127.0.0.1:1/none"}, scratch.Root());
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("PostgreSQL client library libpq.so.5 could not be loaded: "),
              std::string::npos)
        << run.err;
  }
  // Without a --db nothing loads libpq, so the stand-in without its functions is never looked at.
  const ProgramRun plain = test::RunVellumReport({"search", Samples}, scratch.Root());
  setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
  const ProgramRun beside = test::RunVellumReport({"search", Samples}, scratch.Root());
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(beside.status, plain.status) << beside.err;
  EXPECT_EQ(beside.out, plain.out);
}

}  // namespace
}  // namespace vellum
