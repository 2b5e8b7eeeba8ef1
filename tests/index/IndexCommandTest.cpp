// vellum-report index and --db, run as a program: answers from the index are the answers from the
// disk, byte for byte, after every kind of change to the tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "index/Refresh.h"
#include "index/SqliteStore.h"
#include "TempTree.h"

namespace vellum {
namespace {

namespace fx = test;
using test::ProgramRun;
using test::TempTree;

// Runs the report program on a small tree of generated documents and compares its answers from the
// disk with those from an index database. The fixture writes the tree and keeps the database in a
// separate scratch folder, so the index never lies among the files it describes. Tests change the
// tree, update the index, check how many documents were read, and then repeat commands without the
// index, with a refreshing index and with the index held as it stands. That order matters, because
// a held index can match the disk only after a refresh has seen the latest change. Documents point
// at each other by stored path and by a small design number that becomes their internal name.
struct Ref {
  std::string path;
  std::uint8_t design = 0;
};

// A document to be generated. The design number must match the one in any Ref that means this
// document, and two documents with the same number share an internal name, as an old copy does
// with its original.
struct Doc {
  const fx::Clsid* kind = &fx::PartClsid;
  std::string storedPath;
  std::uint8_t design = 1;
  std::vector<Ref> references;
  std::string partNumber;  // empty: none stored
};

// Turns a Doc into the bytes of a compound file. The same Doc with another part number of equal
// length is expected to give a file of the same size, which the replacement step below relies on
// and asserts.
std::string Bytes(const Doc& doc) {
  fx::DocumentLayout layout;
  layout.internalName = fx::Id16(doc.design);
  layout.storedPath = doc.storedPath;
  for (std::size_t i = 0; i < doc.references.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = doc.references[i].path;
    // A design of 0 leaves the entry's internal name at the layout's default.
    if (doc.references[i].design != 0) entry.internalName = fx::Id16(doc.references[i].design);
    // Reference numbers start at 1, in the order the references are listed.
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
  }
  std::vector<fx::StreamData> streams = fx::DocumentStreams(layout);
  // Without a part number the whole property stream is left out, rather than written with an empty
  // value.
  if (!doc.partNumber.empty()) {
    streams.push_back(
        {fx::DesignTracking, fx::PropertySetWith({{5, fx::TextValue(doc.partNumber)}})});
  }
  return fx::WriteCompoundFile(streams, *doc.kind);
}

// Makes two outputs comparable when only the order of their lines may differ. Duplicates are kept,
// so a message told twice still differs from one told once; text after the last line break is
// dropped.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class IndexCommand : public ::testing::Test {
 protected:
  // Serves for both new and existing files: calling it again with the same path replaces the
  // content.
  void Put(const std::string& relative, const Doc& doc) const {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, Bytes(doc));
  }
  ProgramRun Run(std::vector<std::string> args) const {
    return test::RunVellumReport(args, scratch_.Root());
  }
  // The index's own line, "read 1, unchanged 4, removed 0".
  std::string Index(const std::string& folder) const {
    // Even with -q the index command prints its line of counts, which the tests compare whole.
    // Anything on stderr fails the test, so a tree with a folder that cannot be listed needs its
    // own call.
    const ProgramRun run = Run({"index", "-q", folder, "--db", db_});
    EXPECT_EQ(run.err, "");
    return run.out;
  }
  // A command without and with --db (refreshing, then as it stands) gives the same report,
  // messages and exit status.
  void ExpectAlike(std::vector<std::string> args) const {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun plain = Run(args);
    // args is this method's own copy, so the options added here do not reach the caller's list.
    args.insert(args.end(), {"--db", db_});
    const ProgramRun indexed = Run(args);
    EXPECT_EQ(indexed.out, plain.out);
    EXPECT_EQ(indexed.err, plain.err);
    EXPECT_EQ(indexed.status, plain.status);
    // Must follow the refreshing run, which brings the index up to date; held back first, it could
    // answer from before the latest change.
    args.push_back("--no-refresh");
    const ProgramRun held = Run(args);
    EXPECT_EQ(held.out, plain.out);
    EXPECT_EQ(held.err, plain.err);
    EXPECT_EQ(held.status, plain.status);
  }
  void ExpectAllAlike() const {
    const std::string proj = tree_ / "proj";
    // Each format goes through all the commands, since a difference might show in one format and
    // not in another.
    for (const char* format : {"vlm", "csv", "json"}) {
      ExpectAlike({"search", "-q", "--format", format, "-p", "Part Number", proj});
      ExpectAlike({"check", "-q", "--format", format, proj});
      ExpectAlike({"where-used", "-q", "--format", format, tree_ / "proj/a.ipt", proj});
      ExpectAlike({"where-used", "-q", "--format", format, "-p", "Part Number",
                   tree_ / "proj/sub/b.ipt", proj});
    }
    // c.ipt is used by sub.iam only, and nothing in the first tree uses sub.iam, so the deeper
    // levels also test where a climb ends.
    for (const char* levels : {"1", "2", "all"}) {
      ExpectAlike({"where-used", "-q", "--levels", levels, "-p", "Part Number",
                   tree_ / "proj/sub/c.ipt", proj});
    }
    ExpectAlike({"where-used", "-q", "--top", "--format", "csv", tree_ / "proj/a.ipt", proj});
    ExpectAlike({"where-used", "-q", "--levels", "all", "--top", tree_ / "proj/sub/c.ipt", proj});
    ExpectAlike({"audit", "-q", "--target", "2024", proj});
    ExpectAlike({"census", "-q", "--order", proj});
    ExpectAlike({"open", "-q", "--quantities", "-p", "Part Number", tree_ / "proj/asm.iam"});
    ExpectAlike({"open", "-q", tree_ / "proj/sub/sub.iam"});
  }

  void SetUp() override {
    // Only the path is set here; the first command given --db creates the file.
    db_ = scratch_ / "index.sqlite";
    // Six files in all. asm.iam uses a.ipt, b.ipt and a gone.ipt that does not exist, so one
    // reference is broken from the start; sub.iam uses c.ipt and a.ipt. c.ipt has no part number,
    // which tests an empty column.
    Put("proj/a.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}, "A-1"});
    Put("proj/sub/b.ipt", {&fx::PartClsid, "C:\\P\\sub\\b.ipt", 2, {}, "B-1"});
    Put("proj/sub/c.ipt", {&fx::PartClsid, "C:\\P\\sub\\c.ipt", 3, {}});
    Put("proj/asm.iam", {&fx::AssemblyClsid,
                         "C:\\P\\asm.iam",
                         4,
                         {{"C:\\P\\a.ipt", 1}, {"C:\\P\\sub\\b.ipt", 2}, {"C:\\P\\gone.ipt", 5}}});
    Put("proj/sub/sub.iam", {&fx::AssemblyClsid,
                             "C:\\P\\sub\\sub.iam",
                             6,
                             {{"C:\\P\\sub\\c.ipt", 3}, {"C:\\P\\a.ipt", 1}}});
    // Counted among the six documents read, though it is no compound file; later runs find it
    // unchanged and do not try it again.
    tree_.Add("proj/notes.ipt", "not a compound file");
  }

  TempTree tree_;
  TempTree scratch_;
  std::string db_;
};

TEST_F(IndexCommand, ReadsOnlyWhatChangedAndAnswersAsTheDiskDoes) {
  const std::string proj = tree_ / "proj";
  EXPECT_EQ(Index(proj), "read 6, unchanged 0, removed 0\n");
  ExpectAllAlike();
  // The refreshing commands in between found nothing new either, so all six are still unchanged.
  EXPECT_EQ(Index(proj), "read 0, unchanged 6, removed 0\n");

  // The steps build on each other: every step starts from the tree the one before it left, so
  // their order and counts belong together.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* counts;
  };
  const std::string b = tree_ / "proj/sub/b.ipt";
  const Step steps[] = {
      {"changed", [&] { Put("proj/sub/b.ipt", {&fx::PartClsid, "C:\\P\\sub\\b.ipt", 2, {}, "B-2"}); },
       "read 1, unchanged 5, removed 0\n"},
      {"touched but equal",
       [&] {
         struct stat info;
         ASSERT_EQ(stat(b.c_str(), &info), 0);
         // Moves the modification time on by 100 seconds and leaves the bytes alone. The file is
         // still expected to be read again, since equal content cannot be known without reading
         // it.
         const struct utimbuf later{info.st_atime, info.st_mtime + 100};
         ASSERT_EQ(utime(b.c_str(), &later), 0);
       },
       "read 1, unchanged 5, removed 0\n"},
      {"replaced: same size and times, another inode",
       [&] {
         struct stat info;
         ASSERT_EQ(stat(b.c_str(), &info), 0);
         const std::string other = tree_ / "proj/b.new";
         test::WriteAll(other, Bytes({&fx::PartClsid, "C:\\P\\sub\\b.ipt", 2, {}, "B-3"}));
         // The replacement has to match in size, or the step would pass without testing the inode.
         ASSERT_EQ(std::filesystem::file_size(other), static_cast<std::uintmax_t>(info.st_size));
         const struct utimbuf same{info.st_atime, info.st_mtime};
         ASSERT_EQ(utime(other.c_str(), &same), 0);
         // The rename puts a different inode at the old path and takes b.new away, so the index
         // meets no extra file.
         ASSERT_EQ(std::rename(other.c_str(), b.c_str()), 0);
       },
       "read 1, unchanged 5, removed 0\n"},
      {"removed", [&] { ASSERT_EQ(std::remove((tree_ / "proj/sub/c.ipt").c_str()), 0); },
       "read 0, unchanged 5, removed 1\n"},
      {"added", [&] { Put("proj/sub/d.ipt", {&fx::PartClsid, "C:\\P\\sub\\d.ipt", 7, {}}); },
       "read 1, unchanged 5, removed 0\n"},
      // The assembly is not read again, yet its broken reference is resolved again.
      {"a new file mends a broken reference",
       [&] { Put("proj/gone.ipt", {&fx::PartClsid, "C:\\P\\gone.ipt", 5, {}}); },
       "read 1, unchanged 6, removed 0\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // An ASSERT inside a step's lambda leaves only the lambda, so a fatal failure has to be caught
    // here before the later steps run on a wrong tree.
    if (HasFatalFailure()) return;
    // The counts follow the tree: six documents, five once c.ipt is removed, six again with d.ipt
    // and seven with gone.ipt.
    EXPECT_EQ(Index(proj), step.counts);
    ExpectAllAlike();
  }
  // Held as it stands, so the mended reference must come from what the index stored and not from a
  // fresh look at the disk.
  const ProgramRun check = Run({"check", "-q", proj, "--db", db_, "--no-refresh"});
  EXPECT_EQ(check.out.find("gone.ipt"), std::string::npos) << check.out;
}

TEST_F(IndexCommand, AnswersRefreshTheIndexThemselves) {
  const std::string proj = tree_ / "proj";
  // This search is the first command to use the database, so it has to fill the index itself; the
  // next line then finds all six documents unchanged.
  ASSERT_EQ(Run({"search", "-q", proj, "--db", db_}).status, 1);
  EXPECT_EQ(Index(proj), "read 0, unchanged 6, removed 0\n");
  Put("proj/new.ipt", {&fx::PartClsid, "C:\\P\\new.ipt", 8, {}});
  // As it stands, the index does not know the new file; refreshed, it does.
  const ProgramRun held = Run({"search", "-q", proj, "--db", db_, "--no-refresh"});
  EXPECT_EQ(held.out.find("new.ipt"), std::string::npos);
  // Its refreshing run picks up new.ipt, after which the held run must know it too.
  ExpectAlike({"search", "-q", proj});
}

TEST_F(IndexCommand, ARunKilledAtAFixedPointLosesNothingAndTheNextFinishes) {
  const std::string proj = tree_ / "proj";
  struct Case {
    const char* where;
    std::size_t afterBatch;  // killed once this batch is committed; 0: not so
    std::size_t atRead;      // killed while the batch of this read is written; 0: not so
    const char* next;
  };
  // Six documents in batches of two make three batches. Killed after the second commit, four are
  // kept and two remain. Killed at the third read, only the first batch is committed, so two are
  // kept and four remain.
  const Case cases[] = {
      {"between two batches", 2, 0, "read 2, unchanged 4, removed 0\n"},
      {"inside a batch", 0, 3, "read 4, unchanged 2, removed 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case starts without a database, or the first case's documents would count as unchanged
    // in the second.
    std::remove(db_.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SqliteStore store(db_);
      RefreshOptions options;
      // One reading thread makes the reads come one at a time, so the third read always falls at
      // the same point.
      options.readThreads = 1;
      options.batchSize = 2;
      std::size_t reads = 0;
      options.afterBatch = [&](std::size_t batches) {
        // SIGKILL cannot be caught, so no destructor or rollback runs in the child and the store
        // is left as a sudden end leaves it.
        if (batches == c.afterBatch) raise(SIGKILL);
      };
      options.onRead = [&](const std::string&) {
        if (++reads == c.atRead) raise(SIGKILL);
      };
      RefreshIndex(store, proj, options);
      // Reached only if the kill never came; the parent's check for SIGKILL then fails instead of
      // passing by accident.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Index(proj), c.next);
    // The counts show how much was kept; this shows that what was kept is also right.
    ExpectAllAlike();
  }
}

TEST_F(IndexCommand, AFolderThatCannotBeListedIsToldAsStoredWhenNotRefreshed) {
  // Has to be written before the folder is locked. Its use of a.ipt is what a where-used report
  // misses when the folder cannot be listed.
  Put("proj/locked/d.iam", {&fx::AssemblyClsid, "C:\\P\\locked\\d.iam", 9, {{"C:\\P\\a.ipt", 1}}});
  ASSERT_EQ(::chmod(tree_.Root().c_str(), 0755), 0);  // others may enter, but not locked/
  // Mode 0 does not stop root, which is why the program runs as another user in this test.
  ASSERT_EQ(::chmod((tree_ / "proj/locked").c_str(), 0), 0);
  // The other user has to create the database and the output in this folder.
  ASSERT_EQ(::chmod(scratch_.Root().c_str(), 0777), 0);
  const std::string proj = tree_ / "proj";
  const auto run = [&](std::vector<std::string> args) {
    return test::RunVellumReportUnprivileged(args, scratch_.Root());
  };
  const ProgramRun indexed = run({"index", "-q", proj, "--db", db_});
  // A status of 127 means the program could not be started as that user, so the test is skipped,
  // not failed.
  if (indexed.status == 127) GTEST_SKIP() << "cannot run the program as another user";
  EXPECT_EQ(indexed.status, 1) << indexed.err;
  const std::string message =
      "vellum-report: cannot list the folder \"" + (tree_ / "proj/locked") + "\": Permission denied\n";
  // The whole of stderr: indexing tells the locked folder once and nothing else.
  EXPECT_EQ(indexed.err, message);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "-q", proj},
        {"check", "-q", proj},
        {"where-used", "-q", tree_ / "proj/a.ipt", proj},
        {"where-used", "-q", "--levels", "all", tree_ / "proj/sub/c.ipt", proj},
        {"where-used", "-q", "--top", tree_ / "proj/a.ipt", proj},
        {"audit", "-q", proj},
        {"census", "-q", "--order", proj}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun plain = run(args);
    EXPECT_NE(plain.status, 0) << plain.err;
    // Searched for, not compared whole, because these commands may report other failures beside
    // it.
    EXPECT_NE(plain.err.find(message), std::string::npos) << plain.err;
    // Refreshing comes first. The held run then has to repeat the folder's message from what the
    // index stored.
    for (const bool refresh : {true, false}) {
      std::vector<std::string> withDb = args;
      withDb.insert(withDb.end(), {"--db", db_});
      if (!refresh) withDb.push_back("--no-refresh");
      const ProgramRun held = run(withDb);
      EXPECT_EQ(held.out, plain.out) << refresh;
      // The same messages; a walk tells a folder it cannot list as it comes to it, which the
      // reading ahead of documents may put before or after a document's failure.
      EXPECT_EQ(SortedLines(held.err), SortedLines(plain.err)) << refresh;
      EXPECT_EQ(held.status, plain.status) << refresh;
    }
  }
  // Listed again, the folder is no longer told.
  ASSERT_EQ(::chmod((tree_ / "proj/locked").c_str(), 0755), 0);
  // Indexing again clears the stored message; the held check below would otherwise go on repeating
  // it.
  EXPECT_EQ(run({"index", "-q", proj, "--db", db_}).status, 0);
  const ProgramRun held = run({"check", "-q", proj, "--db", db_, "--no-refresh"});
  EXPECT_EQ(held.err.find("cannot list"), std::string::npos) << held.err;
  // The folder is no longer at fault, but the check still does not end with 0: asm.iam still
  // refers to the absent gone.ipt.
  EXPECT_EQ(held.status, 3);
}

TEST_F(IndexCommand, AuditAndCensusAsTheIndexStandsNeedNoDisk) {
  // A presentation, a link to a folder (its documents reached twice, checked once) and an old
  // copy kept in OldVersions.
  Put("proj/show.ipn", {&fx::PresentationClsid, "C:\\P\\show.ipn", 10, {{"C:\\P\\asm.iam", 4}}});
  // Same stored path and design number as asm.iam, so only its place in OldVersions tells the two
  // apart.
  Put("proj/OldVersions/asm.0001.iam",
      {&fx::AssemblyClsid, "C:\\P\\asm.iam", 4, {{"C:\\P\\a.ipt", 1}}});
  ASSERT_EQ(::symlink("sub", (tree_ / "proj/again").c_str()), 0);
  ASSERT_EQ(::symlink("show.ipn", (tree_ / "proj/shown.ipn").c_str()), 0);
  const std::string proj = tree_ / "proj";
  // Nine are the six of the fixture, show.ipn, the old copy and the link shown.ipn. The linked
  // folder again adds none, since its documents are counted under sub.
  EXPECT_EQ(Index(proj), "read 9, unchanged 0, removed 0\n");
  const std::vector<std::vector<std::string>> commands = {
      {"audit", "-q", "--target", "2024", proj},
      {"audit", "-q", "--format", "csv", proj},
      {"census", "-q", proj},
      {"census", "-q", "--order", "--format", "json", proj},
  };
  std::vector<ProgramRun> plain;
  for (const std::vector<std::string>& args : commands) {
    ExpectAlike(args);
    // Kept while the folder still exists, because after the rename no run from the disk can supply
    // the expected answer.
    plain.push_back(Run(args));
  }
  ExpectAlike({"check", "-q", proj});
  ExpectAlike({"where-used", "-q", "--levels", "all", tree_ / "proj/a.ipt", proj});
  // The folder gone: the index as it stands still answers, so nothing was walked or read.
  std::filesystem::rename(proj, tree_ / "moved");
  // The arguments still name the old folder, so the index has to answer for a path that is no
  // longer there.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::vector<std::string> args = commands[i];
    args.insert(args.end(), {"--db", db_, "--no-refresh"});
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun held = Run(args);
    EXPECT_EQ(held.out, plain[i].out);
    EXPECT_EQ(held.err, plain[i].err);
    EXPECT_EQ(held.status, plain[i].status);
  }
}

TEST_F(IndexCommand, TheRootNameKeepsTwoCopiesApart) {
  // The copy holds the same documents under the same relative paths, so only the root name can
  // keep the two sets apart.
  std::filesystem::copy(tree_ / "proj", tree_ / "copy", std::filesystem::copy_options::recursive);
  EXPECT_EQ(Run({"index", "-q", tree_ / "proj", "--db", db_, "--root", "site"}).out,
            "read 6, unchanged 0, removed 0\n");
  // The same name for another folder: the same documents by path are new there.
  EXPECT_EQ(Run({"index", "-q", tree_ / "copy", "--db", db_, "--root", "other"}).out,
            "read 6, unchanged 0, removed 0\n");
  const ProgramRun site = Run({"search", "-q", tree_ / "proj", "--db", db_, "--root", "site",
                               "--no-refresh"});
  // Indexing the copy afterwards must not have changed what is stored under site.
  EXPECT_EQ(site.out, Run({"search", "-q", tree_ / "proj"}).out);
  // The folder was stored under the name site only. Without --root it is not found, and
  // --no-refresh forbids reading it in, so the command ends with 2.
  const ProgramRun none = Run({"search", "-q", tree_ / "proj", "--db", db_, "--no-refresh"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("holds no folder"), std::string::npos) << none.err;
}

TEST_F(IndexCommand, AFileThatIsNoIndexIsNamedAndLeftAsItIs) {
  const std::string proj = tree_ / "proj";
  ASSERT_EQ(Index(proj), "read 6, unchanged 0, removed 0\n");
  std::string damaged = test::ReadAll(db_);
  // Makes sure there is something past the first 4096 bytes to damage.
  ASSERT_GT(damaged.size(), 4096u);
  // Every fifth byte is overwritten, but the first 4096, with the SQLite header, stay as they
  // were. The file still passes for a database and must be told as damaged, unlike the plain text
  // in the other case.
  for (std::size_t i = 4096; i < damaged.size(); i += 5) damaged[i] = '\x33';
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"words.txt", std::string(2000, 'w'), "is no database"},
      {"damaged.sqlite", damaged, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_ / c.name;
    test::WriteAll(path, c.bytes);
    // One command that writes the index, one that lists a folder and one that opens a single
    // document, since each might reach the bad file in its own way.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"index", "-q", proj, "--db", path},
          std::vector<std::string>{"search", "-q", proj, "--db", path},
          std::vector<std::string>{"open", "-q", tree_ / "proj/asm.iam", "--db", path}}) {
      const ProgramRun run = Run(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // Compared after every command, so none of them may repair, empty or replace a file it was
      // pointed at.
      EXPECT_EQ(test::ReadAll(path), c.bytes);
    }
  }
}

TEST_F(IndexCommand, UsageOfTheIndexOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string proj = tree_ / "proj";
  // Two options used without --db, --db on a command that does not take it, and an option that
  // contradicts indexing. Each must end with 2 and a message that names the trouble.
  const Case cases[] = {
      {{"search", proj, "--no-refresh"}, "--no-refresh goes with --db"},
      {{"search", proj, "--root", "x"}, "--root goes with --db"},
      {{"bom", tree_ / "proj/asm.iam", "--db", db_}, "--db is an option of"},
      {{"index", proj, "--db", db_, "--no-refresh"}, "does not apply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramRun run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // As it stands, an index knows no document it was never told of.
  const ProgramRun unknown =
      Run({"open", "-q", tree_ / "proj/asm.iam", "--db", db_, "--no-refresh"});
  // No command above has put asm.iam into this database, and --no-refresh keeps the program from
  // reading it now, although the file is there on the disk.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("holds no document"), std::string::npos) << unknown.err;
  // --db alone: $VELLUM_DB.
  setenv("VELLUM_DB", (scratch_ / "from-env.sqlite").c_str(), 1);
  // --db stands last, so no path follows it. The program inherits the environment of the test,
  // which is how it sees the variable.
  const ProgramRun run = Run({"index", "-q", proj, "--db"});
  // Removed at once, so that later tests in this process do not pass it on to their programs.
  unsetenv("VELLUM_DB");
  EXPECT_EQ(run.out, "read 6, unchanged 0, removed 0\n");
  // The counts alone would not show which file was used; this shows that it was the one named by
  // the variable.
  EXPECT_TRUE(std::filesystem::exists(scratch_ / "from-env.sqlite"));
}

}  // namespace
}  // namespace vellum
