// The gathering of a listing run: mode choice, the reset of the records and what it reports back.
#include <gtest/gtest.h>

#include <algorithm>

#include "Fakes.h"
#include "ScanTestSupport.h"
#include "TestGlobals.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::ScanGlobals;
using test::TempTree;
using Strings = std::vector<std::string>;

void AddLeftoverRecord() { AllFiles->Add(test::MakeRecord({"", "left over"})); }

TEST(RunGathering, OnlyTheExactModeOpenOpensADocument) {
  ScanGlobals globals;
  TempTree tree({"sub/deeper/", "notes.txt"});
  for (const std::string mode : {"SEARCH", "open", "Open", ""}) {
    Strings gathered;
    ListingOptions options;
    options.onGathering = [&](const std::string& f) { gathered.push_back(f); };
    const ListingResult result = RunGathering(ListingModeOf(mode), tree.Root(), options);
    EXPECT_EQ(gathered, (Strings{tree.Root(), tree.Path("sub"), tree.Path("sub/deeper")})) << mode;
    EXPECT_FALSE(result.openError);
    EXPECT_FALSE(result.searchFolderProblem);
    EXPECT_GE(result.elapsedSeconds, 0.0f);
  }
  EXPECT_TRUE(globals.server().opened.empty());
}

TEST(RunGathering, OpenThatFailsKeepsTheErrorAndStartsFromEmptyRecords) {
  ScanGlobals globals;
  TempTree tree;
  tree.Add("broken.iam", test::UnreadableContents);
  AddLeftoverRecord();
  Strings gathered;
  ListingOptions options;
  options.onGathering = [&](const std::string& f) { gathered.push_back(f); };
  const ListingResult result = RunGathering(ListingMode::Open, tree.Path("broken.iam"), options);
  ASSERT_TRUE(result.openError);
  EXPECT_FALSE(result.openError->Description().empty());
  EXPECT_EQ(gathered, (Strings{tree.Path("broken.iam")}));
  ASSERT_TRUE(AllFiles);
  EXPECT_EQ(AllFiles->Count(), 0u);
}

TEST(RunGathering, FolderModeReportsAnUnreadableSearchFolderAndALogProblem) {
  ScanGlobals globals;
  TempTree tree;
  tree.Add("bad.ipt", test::UnreadableContents);
  AddLeftoverRecord();
  {
    std::vector<ScanFailure> failures;
    ListingOptions options;
    options.errorLogPath = tree.Path("missing folder/Error.log");
    options.onFailure = [&](const ScanFailure& f) { failures.push_back(f); };
    const ListingResult result = RunGathering(ListingMode::Search, tree.Root(), options);
    EXPECT_EQ(AllFiles->Count(), 0u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, tree.Path("bad.ipt"));
    ASSERT_TRUE(result.logProblem);
    EXPECT_NE(result.logProblem->find("missing folder/Error.log"), std::string::npos);
    EXPECT_FALSE(result.searchFolderProblem);
  }
  {
    const ListingResult result = RunGathering(ListingMode::Search, tree.Path("not there"), {});
    EXPECT_TRUE(result.searchFolderProblem);
    EXPECT_FALSE(result.logProblem);
  }
}

TEST(RunGathering, WithoutAServerEveryPartFileFailsToOpen) {
  ScanGlobals globals;
  ApprenticeServer.reset();
  TempTree tree({"a.ipt", "b.ipt", "c.txt"});
  std::vector<ScanFailure> failures;
  ListingOptions options;
  options.onFailure = [&](const ScanFailure& f) { failures.push_back(f); };
  RunGathering(ListingMode::Search, tree.Root(), options);
  EXPECT_EQ(AllFiles->Count(), 0u);
  EXPECT_EQ(failures.size(), 2u);
}

TEST(RunGathering, EveryRunListsFoldersAfresh) {
  ScanGlobals globals;
  TempTree tree({"b/"});
  tree.Add("a/bad.ipt", test::UnreadableContents);
  tree.Link("a/back", tree.Root());
  for (int run = 0; run < 2; ++run) {
    Strings failed;
    ListingOptions options;
    options.onFailure = [&](const ScanFailure& f) { failed.push_back(f.path); };
    RunGathering(ListingMode::Search, tree.Root(), options);
    EXPECT_EQ(failed, (Strings{tree.Path("a/bad.ipt")})) << "run " << run;
  }
}

}  // namespace
}  // namespace vellum
