// The gathering of a listing run: mode choice, the reset of the records and what it reports back.
#include <gtest/gtest.h>

#include <algorithm>

#include "Fakes.h"
#include "ScanTestSupport.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::ScanFixture;
using test::TempTree;
using Strings = std::vector<std::string>;

// A record from before the run, with only its file name set. A run that forgets to clear the
// records shows it as a count other than 0.
void AddLeftoverRecord(Files& files) { files.Add(test::MakeRecord({"", "left over"})); }

TEST(RunGathering, OnlyTheExactModeOpenOpensADocument) {
  ScanFixture globals;
  TempTree tree({"sub/deeper/", "notes.txt"});
  // The mode word is compared exactly, case included: open, Open and the empty text all lead to a
  // search, not to an error.
  for (const std::string mode : {"SEARCH", "open", "Open", ""}) {
    Strings gathered;
    ListingOptions options = globals.Options();
    options.onGathering = [&](const std::string& f) { gathered.push_back(f); };
    const ListingResult result = RunGathering(ListingModeOf(mode), tree.Root(), options);
    // The callback is told each folder, a parent before its subfolder, and no files: notes.txt
    // does not appear.
    EXPECT_EQ(gathered, (Strings{tree.Root(), tree.Path("sub"), tree.Path("sub/deeper")})) << mode;
    EXPECT_FALSE(result.openError);
    EXPECT_FALSE(result.searchFolderProblem);
    EXPECT_GE(result.elapsedSeconds, 0.0f);
  }
  // The tree holds no part file, so the searches have nothing to open either, and an entry here
  // would mean that the root was opened as a document.
  EXPECT_TRUE(globals.server().opened.empty());
}

TEST(RunGathering, OpenThatFailsKeepsTheErrorAndStartsFromEmptyRecords) {
  ScanFixture globals;
  TempTree tree;
  tree.Add("broken.iam", test::UnreadableContents);
  AddLeftoverRecord(*globals.files);
  Strings gathered;
  ListingOptions options = globals.Options();
  options.onGathering = [&](const std::string& f) { gathered.push_back(f); };
  // The failed open does not throw out of RunGathering; it comes back in openError for the caller
  // to show.
  const ListingResult result = RunGathering(ListingMode::Open, tree.Path("broken.iam"), options);
  ASSERT_TRUE(result.openError);
  EXPECT_FALSE(result.openError->Description().empty());
  EXPECT_EQ(gathered, (Strings{tree.Path("broken.iam")}));
  // The result refers to the same Files that the options handed in, and the leftover record is
  // gone although nothing was listed.
  EXPECT_EQ(result.files, globals.files);
  EXPECT_EQ(globals.files->Count(), 0u);
}

TEST(RunGathering, FolderModeReportsAnUnreadableSearchFolderAndALogProblem) {
  ScanFixture globals;
  TempTree tree;
  tree.Add("bad.ipt", test::UnreadableContents);
  AddLeftoverRecord(*globals.files);
  {
    std::vector<ScanFailure> failures;
    ListingOptions options = globals.Options();
    // The log's folder does not exist, so the log cannot be written. That must not stop the run:
    // the failure still reaches onFailure, and the log's trouble is told apart in logProblem.
    options.errorLogPath = tree.Path("missing folder/Error.log");
    options.onFailure = [&](const ScanFailure& f) { failures.push_back(f); };
    const ListingResult result = RunGathering(ListingMode::Search, tree.Root(), options);
    EXPECT_EQ(globals.files->Count(), 0u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, tree.Path("bad.ipt"));
    ASSERT_TRUE(result.logProblem);
    EXPECT_NE(result.logProblem->find("missing folder/Error.log"), std::string::npos);
    EXPECT_FALSE(result.searchFolderProblem);
  }
  {
    // Fresh options without the log path above: a search folder that is not there is reported in
    // the result and raises nothing.
    const ListingResult result = RunGathering(ListingMode::Search, tree.Path("not there"), globals.Options());
    EXPECT_TRUE(result.searchFolderProblem);
    EXPECT_FALSE(result.logProblem);
  }
}

TEST(RunGathering, FoldersNotListedOrListedInPartAreToldWithEveryReadingOrder) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "A/a1.ipt", "A/a2.ipt", "B/b.ipt", "C/c.ipt"});
  // One thread and four must give the same records and the same reports in the same order.
  for (const std::size_t threads : {1u, 4u}) {
    auto enumerator = std::make_shared<test::ChosenOrderEnumerator>();
    // The keys carry a trailing slash, while the folder reported further down has none. Breaking
    // off after three entries loses a2.ipt but leaves a1.ipt listed.
    enumerator->breakOffAfter[tree.Path("A/")] = 3;  // ".", "..", a1.ipt
    enumerator->unlistable.insert(tree.Path("B/"));
    ListingOptions options = globals.Options();
    options.readThreads = threads;
    options.enumerator = enumerator;
    std::vector<UnlistedFolder> told;
    options.onUnlistedFolder = [&told](const UnlistedFolder& f) { told.push_back(f); };
    const ListingResult result = RunGathering(ListingMode::Search, tree.Root(), options);
    Strings recorded;
    for (std::size_t i = 1; i <= globals.files->Count(); ++i) {
      recorded.push_back(globals.files->Item(i)->FullName());
    }
    // The root's own file comes before those of the subfolders. What was seen of A before the
    // break is kept, B gives nothing, and C shows that the search goes on after both.
    EXPECT_EQ(recorded, (Strings{tree.Path("a.ipt"), tree.Path("A/a1.ipt"), tree.Path("C/c.ipt")}))
        << threads;
    EXPECT_EQ(result.unlistedFolders, 2u) << threads;
    ASSERT_EQ(told.size(), 2u) << threads;
    EXPECT_EQ(told[0].folder, tree.Path("A"));
    // A was listed in part and B not at all, which is what partly tells apart.
    EXPECT_TRUE(told[0].partly);
    EXPECT_EQ(told[1].folder, tree.Path("B"));
    EXPECT_FALSE(told[1].partly);
    // The problems lie in subfolders; the search folder itself could be listed, so it is not
    // blamed.
    EXPECT_FALSE(result.searchFolderProblem);
  }
}

TEST(RunGathering, WithoutAServerEveryPartFileFailsToOpen) {
  ScanFixture globals;
  TempTree tree({"a.ipt", "b.ipt", "c.txt"});
  std::vector<ScanFailure> failures;
  ListingOptions options = globals.Options();
  // With no server each part file is reported as a failure of its own, and the run still ends
  // normally. The file c.txt is no part file and is never tried, hence two failures for three
  // files.
  options.server.reset();
  options.onFailure = [&](const ScanFailure& f) { failures.push_back(f); };
  RunGathering(ListingMode::Search, tree.Root(), options);
  EXPECT_EQ(globals.files->Count(), 0u);
  EXPECT_EQ(failures.size(), 2u);
}

TEST(RunGathering, EveryRunListsFoldersAfresh) {
  ScanFixture globals;
  TempTree tree({"b/"});
  tree.Add("a/bad.ipt", test::UnreadableContents);
  // The link leads back to the root and makes a loop. Following it without remembering visited
  // folders would reach bad.ipt again and again.
  tree.Link("a/back", tree.Root());
  for (int run = 0; run < 2; ++run) {
    Strings failed;
    ListingOptions options = globals.Options();
    options.onFailure = [&](const ScanFailure& f) { failed.push_back(f.path); };
    RunGathering(ListingMode::Search, tree.Root(), options);
    // Exactly one failure in each run: the loop is not walked twice, and the second run does not
    // skip folders because the first one had visited them.
    EXPECT_EQ(failed, (Strings{tree.Path("a/bad.ipt")})) << "run " << run;
  }
}

}  // namespace
}  // namespace vellum
