// The folder scan: walk order, the "IPT" rule, dot folders, stop, failures and the error log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ScanTestSupport.h"
#include "records/Files.h"
#include "search/FolderScan.h"

namespace vellum {
namespace {

using test::ChosenOrderEnumerator;
using test::ScanFixture;
using test::TempTree;
using Strings = std::vector<std::string>;

// Runs FolderScan over small trees made on disk and checks which files are recorded, which folders
// are walked and what is told of failures. ScanRun joins a scan to an enumerator whose order and
// faults a test can set, and collects what the callbacks deliver. Those callbacks hold its
// address, so a ScanRun must stay where it was built. Faults and the progress hook are set before
// Queue or ScanFolder is called. Recorded paths are kept outside ScanRun and read with
// test::RecordedPaths, so they outlast a run; tests that read them hold a ScanFixture. Some tests
// build a FolderScan directly to use other settings.
struct ScanRun {
  std::shared_ptr<ChosenOrderEnumerator> enumerator;
  std::string logPath;
  Strings gathered;
  std::vector<ScanFailure> failures;
  std::function<void()> progress;  // told behind every entry
  StopFlag stop{false};            // the Stop command's flag
  // Declared last and so destroyed first, while the flag, the enumerator and the lists its
  // callbacks use still exist.
  std::unique_ptr<FolderScan> scan;

  explicit ScanRun(std::string errorLog = {},
                   ChosenOrderEnumerator::Order order = ChosenOrderEnumerator::ByName)
      : enumerator(std::make_shared<ChosenOrderEnumerator>(std::move(order))),
        logPath(std::move(errorLog)) {
    FolderScanSettings settings;
    // Taken from the member, because errorLog has already been moved from.
    settings.errorLogPath = logPath;
    settings.onFailure = [this](const ScanFailure& f) { failures.push_back(f); };
    settings.partFile = test::RecordFullPath;
    settings.enumerator = enumerator;
    // Looks at `progress` on each call, so a test can set it after the scan is built.
    settings.onProgress = [this] {
      if (progress) progress();
    };
    settings.stop = &stop;
    scan = std::make_unique<FolderScan>(std::move(settings));
  }

  void Queue(const std::string& searchPath) {
    // Collects each folder as it leaves the queue, the search folder included, even if a stop
    // keeps it from being listed.
    scan->RunFolderQueue(searchPath, [this](const std::string& f) { gathered.push_back(f); });
  }
};

// Only the last three characters count, with no dot needed: "receipt" is a part, "a.ipt " with its
// trailing blank is not, and "pt" is too short. The last row shows that a non-ASCII letter is not
// taken for an I.
TEST(PartFileRule, LastThreeCharactersUpperCasedAreIpt) {
  const struct {
    const char* path;
    bool part;
  } cases[] = {
      {"/p/a.ipt", true},   {"/p/a.IPT", true},       {"/p/b.Ipt", true},      {"/p/receipt", true},
      {"ipt", true},        {"/p/.hidden.ipt", true}, {"/p/c.ipt.bak", false}, {"/p/d.iptx", false},
      {"/p/a.iam", false},  {"/p/a.ipt ", false},     {"pt", false},           {"", false},
      {"/p/a.i pt", false}, {"/p/\xC4\xB1pt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPartFilePath(c.path), c.part) << c.path;
}

// Unlike the part rule, this one needs the dot: "receipt" and "aiam" fail, while ".iam" passes
// with nothing before it.
TEST(CheckedDocumentRule, PartsAssembliesAndDrawingsByExtensionAnyCase) {
  const struct {
    const char* path;
    bool checked;
  } cases[] = {
      {"/p/a.ipt", true},    {"/p/a.IAM", true},  {"/p/a.Idw", true},      {".iam", true},
      {"/p/receipt", false}, {"/p/a.ipn", false}, {"/p/a.iam.bak", false}, {"/p/aiam", false},
      {"iam", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCheckedDocumentPath(c.path), c.checked) << c.path;
}

TEST(FolderScan, AFileRuleChoosesWhatTheSinkReceives) {
  TempTree tree({"a.ipt", "b.iam", "sub/c.idw", "notes.txt"});
  Strings received;
  FolderScanSettings settings;
  settings.fileRule = IsCheckedDocumentPath;
  settings.partFile = [&](const std::string& path) { received.push_back(path); };
  FolderScan scan(std::move(settings));
  // An empty function is accepted when no one wants the folders.
  scan.RunFolderQueue(tree.Root(), {});
  // No enumerator is set, so the order is the system's and can differ between machines; sorting
  // makes the comparison stable.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (Strings{tree / "a.ipt", tree / "b.iam", tree / "sub/c.idw"}));
}

TEST(FolderScan, WalksTheTreeBreadthFirstInEnumerationOrder) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "B/b.ipt", "C/c.ipt", "C/D/d.ipt", "B/notes.txt"});
  const std::string r = tree.Root();
  {
    ScanRun run;  // B is listed before C
    run.Queue(r);
    // a.ipt comes first wherever it is listed, since subfolders are only queued while their parent
    // is scanned. C/D waits until B and C are done.
    EXPECT_EQ(test::RecordedPaths(r + "/"), (Strings{"a.ipt", "B/b.ipt", "C/c.ipt", "C/D/d.ipt"}));
    EXPECT_EQ(run.gathered, (Strings{r, r + "/B", r + "/C", r + "/C/D"}));
    EXPECT_TRUE(run.scan->ListBoxDirs.empty());
    EXPECT_TRUE(run.failures.empty());
  }
  // Without this the second run's paths would follow those of the first.
  globals.files->Clear();
  {
    ScanRun run({}, ChosenOrderEnumerator::ByNameReversed);  // nothing is sorted by the scan
    run.Queue(r + "/");
    EXPECT_EQ(test::RecordedPaths(r + "/"), (Strings{"a.ipt", "C/c.ipt", "B/b.ipt", "C/D/d.ipt"}));
    // The search folder is reported as it was given, slash included, yet the subfolder paths get
    // no doubled separator.
    EXPECT_EQ(run.gathered, (Strings{r + "/", r + "/C", r + "/B", r + "/C/D"}));
  }
}

TEST(FolderScan, QueuesEverySubfolderOfOneCallBeforeAnyBelowThem) {
  ScanFixture globals;
  TempTree tree({"A/A1/", "B/B1/", "x.ipt"});
  ScanRun run;
  // A direct ScanFolder call lists one folder and leaves its subfolders in ListBoxDirs. A1 and B1
  // are missing there because A and B have not been listed yet.
  run.scan->ScanFolder(tree.Root(), "*.*");
  EXPECT_EQ(run.scan->ListBoxDirs, (std::deque<std::string>{tree.Path("A"), tree.Path("B")}));
  EXPECT_EQ(test::RecordedPaths(), (Strings{tree.Path("x.ipt")}));
}

TEST(FolderScan, FolderTextGetsOneSeparatorAndKeepsItsBlanks) {
  ScanFixture globals;
  TempTree tree({" spaced /in.ipt", "top.ipt"});
  ScanRun run;
  // The empty folder text below becomes "/"; this keeps the test from scanning the machine's real
  // root.
  run.enumerator->unlistable.insert("/");
  run.scan->ScanFolder(tree.Root() + "/", "*.*");
  run.scan->ScanFolder(tree.Path(" spaced "), "*.*");
  run.scan->ScanFolder("", "*.*");
  // Stops the test here if a call is missing, since the next lines index the list.
  ASSERT_EQ(run.enumerator->asked.size(), 3u);
  EXPECT_EQ(run.enumerator->asked[0], tree.Root() + "/");
  EXPECT_EQ(run.enumerator->asked[1], tree.Path(" spaced /"));
  EXPECT_EQ(run.enumerator->asked[2], "/");
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"top.ipt", " spaced /in.ipt"}));
}

TEST(FolderScan, OpensExactlyThePartFilesAndWalksAFolderNamedLikeOne) {
  ScanFixture globals;
  TempTree tree({"a.IPT", "b.Ipt", "receipt", "c.ipt.bak", "d.iptx", "e.iam", "old.ipt/inner.ipt"});
  ScanRun run;
  run.Queue(tree.Root());
  const std::string r = tree.Root() + "/";
  // old.ipt is absent: a folder is walked, not opened, even when its name fits the part rule.
  EXPECT_EQ(globals.server().opened,
            (Strings{r + "a.IPT", r + "b.Ipt", r + "receipt", r + "old.ipt/inner.ipt"}));
  EXPECT_EQ(test::RecordedPaths(r), (Strings{"a.IPT", "b.Ipt", "receipt", "old.ipt/inner.ipt"}));
  // The last document opened stays the current one.
  ASSERT_TRUE(globals.current);
  EXPECT_EQ(globals.current->FullFileName(), r + "old.ipt/inner.ipt");
}

TEST(FolderScan, PassesOverDotFoldersButRecordsDotFiles) {
  ScanFixture globals;
  // "..." is a real folder name here, passed over for its leading dot just like .git.
  TempTree tree({".git/x.ipt", ".../y.ipt", ".hidden.ipt", "a.b/z.ipt"});
  ScanRun run;
  run.Queue(tree.Root());
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{".hidden.ipt", "a.b/z.ipt"}));
  // The dot folders never enter the queue, so they aren't reported as walked either.
  EXPECT_EQ(run.gathered, (Strings{tree.Root(), tree.Path("a.b")}));
}

TEST(FolderScan, NamesWithBlanksAreUsedAsDelivered) {
  ScanFixture globals;
  TempTree tree({"  lead.ipt", "mid dle.ipt", " both /in.ipt", "  deep/ x /y.ipt"});
  ScanRun run;
  run.Queue(tree.Root());
  // Trimming or merging blanks anywhere on the way would give paths that don't exist, and the
  // files would turn up as failures.
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"),
            (Strings{"  lead.ipt", "mid dle.ipt", " both /in.ipt", "  deep/ x /y.ipt"}));
  EXPECT_TRUE(run.failures.empty());
}

TEST(FolderScan, ProcessesEventsOnceBehindEveryDeliveredEntry) {
  ScanFixture globals;
  TempTree tree({"sub/", "a.ipt", "b.txt"});
  // A file that fails to open must still be followed by a progress call.
  tree.Add("bad.ipt", test::UnreadableContents);
  int calls = 0;
  ScanRun run;
  run.progress = [&] { ++calls; };
  run.scan->ScanFolder(tree.Root(), "*.*");
  EXPECT_EQ(calls, 6);  // ".", "..", sub, a.ipt, b.txt, bad.ipt
}

TEST(FolderScan, StopDuringAFolderFinishesItAndDrainsTheQueue) {
  ScanFixture globals;
  TempTree tree({"S1/s1.ipt", "S2/S3/s3.ipt", "p1.ipt", "p2.ipt", "p3.ipt"});
  int calls = 0;
  ScanRun run;
  run.progress = [&] {
    // The third call comes when S1 is already queued and the rest of the folder is still to be
    // handled.
    if (++calls == 3) run.stop = true;  // after ".", ".." and S1
  };
  run.Queue(tree.Root());
  // S2 and the part files after the stop are still handled in the folder under scan...
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"p1.ipt", "p2.ipt", "p3.ipt"}));
  // ...but no further folder is listed; the queued ones pass through and leave the queue empty.
  EXPECT_EQ(run.enumerator->asked, (Strings{tree.Root() + "/"}));
  // S3 is missing because S2 left the queue without being listed.
  EXPECT_EQ(run.gathered, (Strings{tree.Root(), tree.Path("S1"), tree.Path("S2")}));
  EXPECT_TRUE(run.scan->ListBoxDirs.empty());
}

TEST(FolderScan, AFailedPartFileGivesOneLogLineAndTheScanGoesOn) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "d.ipt", "Error.log"});
  // Text written before the scan shows that the log is appended to, not replaced.
  tree.Add("Error.log", "earlier line\r\n");
  tree.Add("b.ipt", test::UnreadableContents);  // the server cannot open it
  tree.Add("c.ipt", test::BadFactsContents);    // the record step fails
  ScanRun run(tree.Path("Error.log"));
  run.Queue(tree.Root());
  const std::string r = tree.Root() + "/";
  EXPECT_EQ(test::RecordedPaths(r), (Strings{"a.ipt", "d.ipt"}));
  EXPECT_EQ(tree.Read("Error.log"),
            "earlier line\r\n"
            "File has created Error: " +
                r +
                "b.ipt\r\n"
                "File has created Error: " +
                r + "c.ipt\r\n");
  // Both failures are told in walk order, with the same paths as the log lines. The count is
  // asserted first because the entries are indexed below.
  ASSERT_EQ(run.failures.size(), 2u);
  EXPECT_EQ(run.failures[0].path, r + "b.ipt");
  EXPECT_EQ(run.failures[0].description, "\"" + r + "b.ipt\" is damaged.");
  EXPECT_EQ(run.failures[1].path, r + "c.ipt");
  EXPECT_EQ(run.failures[1].description, "The facts of \"" + r + "c.ipt\" are damaged.");
  EXPECT_FALSE(run.scan->LogProblem());
}

TEST(FolderScan, AFolderNotListedOrListedInPartIsToldButLeavesNoLogLine) {
  ScanFixture globals;
  TempTree tree(
      {"A/a.ipt", "B/b.ipt", "B/Deep/deep.ipt", "C/c1.ipt", "C/c2.ipt", "C/c3.ipt", "top.ipt"});
  ScanRun run(tree.Path("Error.log"));
  std::vector<UnlistedFolder> told;
  FolderScanSettings settings;
  settings.errorLogPath = run.logPath;
  settings.partFile = test::RecordFullPath;
  settings.enumerator = run.enumerator;
  settings.onUnlistedFolder = [&told](const UnlistedFolder& f) { told.push_back(f); };
  // Replaces the scan built by ScanRun, whose settings have no onUnlistedFolder. The new one uses
  // the same enumerator, so the faults set below reach it.
  run.scan = std::make_unique<FolderScan>(std::move(settings));
  // Keys end in a separator, because that is the form in which the scan asks for a folder.
  run.enumerator->unlistable.insert(tree.Path("B/"));
  // What was delivered before the break still counts: c1.ipt is recorded, c2.ipt and c3.ipt are
  // not.
  run.enumerator->breakOffAfter[tree.Path("C/")] = 3;    // ".", "..", c1.ipt
  run.enumerator->breakOffAfter[tree.Root() + "/"] = 5;  // ".", "..", A, B, C: not top.ipt
  run.Queue(tree.Root());

  // B/Deep is missing as well, since a folder is only found by listing its parent.
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"A/a.ipt", "C/c1.ipt"}));
  ASSERT_EQ(told.size(), 3u);
  const struct {
    std::string folder;
    bool partly;
    const char* problem;
  } expected[] = {{tree.Root(), true, "Input/output error"},
                  {tree.Path("B"), false, "Permission denied"},
                  {tree.Path("C"), true, "Input/output error"}};
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].folder, expected[i].folder);
    EXPECT_EQ(told[i].partly, expected[i].partly) << told[i].folder;
    EXPECT_EQ(told[i].problem, expected[i].problem) << told[i].folder;
  }
  EXPECT_EQ(run.scan->UnlistedFolders(), 3u);
  // The scan's own skip stays silent: no log line, no failed entry, the search folder was listed.
  EXPECT_TRUE(run.failures.empty());
  EXPECT_FALSE(std::filesystem::exists(tree.Path("Error.log")));
  // A search folder listed in part is no search folder problem; only one that could not be listed
  // at all is.
  EXPECT_FALSE(run.scan->SearchFolderProblem().has_value());
}

TEST(FolderScan, WalksATreeDeeperThanTheLongestPathTheSystemTakes) {
  TempTree tree({"top.ipt"});
  // Thirty levels of 200 characters pass 6000 in total, beyond the 4096 bytes Linux takes in one
  // path, so opening the deepest folders by full path would fail.
  const std::string deep = tree.AddDeep(std::string(200, 'd'), 30, "deep.ipt");
  ASSERT_GT(deep.size(), 6000u);
  FolderScanSettings settings;
  std::vector<UnlistedFolder> told;
  Strings found;
  settings.partFile = [&found](const std::string& path) { found.push_back(path); };
  settings.onUnlistedFolder = [&told](const UnlistedFolder& f) { told.push_back(f); };
  FolderScan scan(std::move(settings));  // the system's enumeration
  scan.RunFolderQueue(tree.Root(), {});
  EXPECT_EQ(found, (Strings{tree.Path("top.ipt"), deep}));
  // The message is built only when the check fails, so told[0] then exists.
  EXPECT_TRUE(told.empty()) << told[0].folder.size() << ": " << told[0].problem;
}

TEST(FolderScan, TellsWhenTheSearchFolderItselfCannotBeListed) {
  ScanFixture globals;
  TempTree tree({"a.ipt"});
  {
    ScanRun run;
    run.enumerator->unlistable.insert(tree.Root() + "/");
    run.Queue(tree.Root());
    EXPECT_TRUE(run.scan->SearchFolderProblem().has_value());
  }
  {
    ScanRun run;
    // A missing folder is a search folder problem too, but not a failed entry, as no file was
    // tried.
    run.Queue(tree.Path("missing"));
    EXPECT_TRUE(run.scan->SearchFolderProblem().has_value());
    EXPECT_TRUE(run.failures.empty());
  }
  {
    ScanRun run;
    run.stop = true;  // a stopped run is not an unreadable folder
    run.Queue(tree.Root());
    EXPECT_FALSE(run.scan->SearchFolderProblem().has_value());
  }
}

TEST(FolderScan, AFolderWithoutPermissionIsSkipped) {
  // Root may list a folder whatever its mode bits say, so the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  ScanFixture globals;
  TempTree tree({"open/a.ipt", "closed/b.ipt"});
  // With mode 0 the folder shows up in its parent's listing but can't be listed itself.
  ASSERT_EQ(chmod(tree.Path("closed").c_str(), 0), 0);
  ScanRun run(tree.Path("Error.log"));
  run.Queue(tree.Root());
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"open/a.ipt"}));
  EXPECT_TRUE(run.failures.empty());
}

TEST(FolderScan, FollowsLinksToFoldersButListsEachFolderOnce) {
  ScanFixture globals;
  TempTree tree({"a/x.ipt"});
  TempTree elsewhere({"e.ipt"});
  tree.Link("a/loop", tree.Root());    // back to the top: a loop
  tree.Link("b", "a");                 // a second way into a
  tree.Link("ext", elsewhere.Root());  // a folder outside the tree
  tree.Link("dangling.ipt", tree.Path("nowhere"));
  tree.Link("linked.ipt", tree.Path("a/x.ipt"));
  ScanRun run(tree.Path("Error.log"));
  run.Queue(tree.Root());
  // Folders are listed once, files are not compared: a/x.ipt appears once although b leads to it
  // too, yet linked.ipt is recorded beside its own target. By name, a comes before b, so the path
  // through a is the one kept.
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"),
            (Strings{"linked.ipt", "a/x.ipt", "ext/e.ipt"}));
  ASSERT_EQ(run.failures.size(), 1u);
  // A dangling link is taken for a part by its name and fails when it is opened.
  EXPECT_EQ(run.failures[0].path, tree.Path("dangling.ipt"));
  EXPECT_TRUE(run.scan->ListBoxDirs.empty());
}

TEST(FolderScan, AFifoNamedLikeAPartFileGivesOneLogLineAtOnce) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "z.ipt"});
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
  // the scan here.
  tree.Fifo("x.ipt");
  ScanRun run(tree.Path("Error.log"));
  run.Queue(tree.Root());
  EXPECT_EQ(tree.Read("Error.log"), "File has created Error: " + tree.Path("x.ipt") + "\r\n");
  EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"a.ipt", "z.ipt"}));
}

TEST(FolderScan, GoesOnWhenTheLogCannotBeWrittenAndTellsWhyOnce) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "c.ipt", "LogIsAFolder/"});
  tree.Add("b.ipt", test::UnreadableContents);
  tree.Add("d.ipt", test::UnreadableContents);
  // Two ways a log can't be opened: its folder is missing, or its path is itself a folder.
  for (const std::string& log :
       {tree.Path("no such folder/Error.log"), tree.Path("LogIsAFolder")}) {
    globals.files->Clear();
    ScanRun run(log);
    run.Queue(tree.Root());
    EXPECT_EQ(test::RecordedPaths(tree.Root() + "/"), (Strings{"a.ipt", "c.ipt"}));
    EXPECT_EQ(run.failures.size(), 2u);
    // Asserted because the next line dereferences it. The problem text has to name the log path.
    ASSERT_TRUE(run.scan->LogProblem());
    EXPECT_NE(run.scan->LogProblem()->find(log), std::string::npos) << *run.scan->LogProblem();
  }
}

TEST(FolderScan, AnEmptyLogPathWritesNoLog) {
  ScanFixture globals;
  TempTree tree;
  tree.Add("b.ipt", test::UnreadableContents);
  ScanRun run;
  run.Queue(tree.Root());
  EXPECT_EQ(run.failures.size(), 1u);
  EXPECT_FALSE(run.scan->LogProblem());
  // b.ipt is still the only entry, so no log was created in the tree under any name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Root()), {}), 1);
}

TEST(FolderScan, PatternsOtherThanAllMatchNamesWithoutCase) {
  // "*.*" takes every name, even one without a dot.
  EXPECT_TRUE(MatchesPattern("anything", "*.*"));
  EXPECT_TRUE(MatchesPattern("no dot", "*"));
  EXPECT_TRUE(MatchesPattern("A.IPT", "*.ipt"));
  EXPECT_FALSE(MatchesPattern("a.iam", "*.ipt"));
}

TEST(FolderScan, FindsThePartFilesOfTheSampleTree) {
  const std::filesystem::path samples = VELLUM_SAMPLES_DIR;
  if (!std::filesystem::exists(samples / "expected.tsv")) GTEST_SKIP() << "no sample tree";
  Strings expected;
  std::ifstream tsv(samples / "expected.tsv");
  std::string line;
  // Dropped so that the column title isn't taken for a path.
  std::getline(tsv, line);  // header
  while (std::getline(tsv, line)) {
    // The path is the first column, relative to the sample folder.
    const std::string path = line.substr(0, line.find('\t'));
    if (IsPartFilePath(path)) expected.push_back(path);
  }
  // Two empty lists would compare equal below and prove nothing.
  ASSERT_FALSE(expected.empty());

  ScanFixture globals(/*requireCompoundFile=*/true);
  // This order function leaves the entries as the system delivers them, which is why both lists
  // are sorted before they are compared.
  ScanRun run({}, [](std::vector<DirectoryEntry>&) {});  // the system's own order
  run.Queue(samples.string());
  Strings found = test::RecordedPaths(samples.string() + "/");
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // The one file named like a part that is no compound file fails, and only it.
  ASSERT_EQ(run.failures.size(), 1u);
  EXPECT_EQ(run.failures[0].path, samples.string() + "/sidewinder/GreyT shaft hub.ipt");
}

}  // namespace
}  // namespace vellum
