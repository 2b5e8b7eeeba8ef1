// vellum-report check on the sample set: every reference references.tsv marks missing is listed,
// none that it resolves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

using Reference = std::pair<std::string, std::string>;  // document (relative), stored path

// The table is the reference: its rows are sorted into missing and resolved ones, and the report
// of one check run is held against both sets. A listed reference that the table does not know is
// not looked at.
TEST(SampleCheck, ListsEveryMissingReferenceAndNoResolvedOne) {
  const std::string samples = VELLUM_SAMPLES_DIR;
  std::ifstream table(samples + "/references.tsv");
  if (!table) GTEST_SKIP() << "no sample set at " << samples;

  std::set<Reference> missing, resolved;
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    // getline yields no cell after a closing tab, so a row whose fifth field is empty has four
    // cells and is skipped below.
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 5) continue;
    (cells[4] == "MISSING" ? missing : resolved).insert({cells[0], cells[1]});
  }
  // With no missing references the last loop would check nothing and the test would pass for no
  // reason.
  ASSERT_FALSE(missing.empty());

  test::TempTree scratch;
  const test::ProgramRun run =
      test::RunVellumReport({"check", "-q", "--format", "json", samples}, scratch.Root());
  EXPECT_EQ(run.status, 3) << run.err;
  std::set<Reference> listed;
  std::istringstream rows(run.out);
  // The report may name a document by the resolved path or by the path as given, while the table
  // has paths relative to the samples folder. Either root is therefore removed before comparing.
  const std::string prefix = std::filesystem::canonical(samples).string() + "/";
  const std::string given = samples + "/";
  while (std::getline(rows, line)) {
    const auto row = nlohmann::json::parse(line);
    std::string document = row["Document"];
    for (const std::string& root : {prefix, given}) {
      if (document.rfind(root, 0) == 0) document = document.substr(root.size());
    }
    listed.insert({document, row["StoredPath"]});
  }

  for (const Reference& reference : resolved) {
    EXPECT_FALSE(listed.count(reference)) << reference.first << ": " << reference.second;
  }
  for (const Reference& reference : missing) {
    EXPECT_TRUE(listed.count(reference)) << "not listed: " << reference.first << ": "
                                         << reference.second;
  }
}

// Read side by side ahead of the walk, the documents give the report, the messages and the exit
// status of reading them one after another; where-used is asked of every resolved reference's
// target until a few have users.
TEST(SampleCheck, ReadingAheadGivesTheSequentialResults) {
  const std::string samples = VELLUM_SAMPLES_DIR;
  std::ifstream table(samples + "/references.tsv");
  if (!table) GTEST_SKIP() << "no sample set at " << samples;
  test::TempTree scratch;
  // Runs the same command with one job and with 16 and compares status, output and messages. The
  // runs follow one another, as they share the scratch folder. The sequential result is returned
  // for further checks.
  auto same = [&](std::vector<std::string> args) {
    std::vector<std::string> ahead = args;
    args.insert(args.end(), {"-q", "--jobs", "1"});
    ahead.insert(ahead.end(), {"-q", "--jobs", "16"});
    const test::ProgramRun one = test::RunVellumReport(args, scratch.Root());
    const test::ProgramRun many = test::RunVellumReport(ahead, scratch.Root());
    EXPECT_EQ(many.status, one.status) << args[0] << " " << args[1];
    EXPECT_EQ(many.out, one.out) << args[0] << " " << args[1];
    EXPECT_EQ(many.err, one.err) << args[0] << " " << args[1];
    return one;
  };
  const test::ProgramRun check = same({"check", samples});
  // Two empty reports would be equal as well, so the comparison needs some rows to mean anything.
  EXPECT_FALSE(check.out.empty());

  std::set<std::string> targets;
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    // The text after the last tab is the target; a line without a tab is taken whole, since npos +
    // 1 is 0. The set keeps a target that many references share from being asked for again.
    const std::string target = line.substr(line.rfind('\t') + 1);
    if (!target.empty() && target != "MISSING") targets.insert(target);
  }
  int withUsers = 0;
  for (const std::string& target : targets) {
    // where-used runs twice over the samples for each target, so three targets with users are
    // enough. Targets without users are compared on the way but not counted.
    if (withUsers == 3) break;
    if (!same({"where-used", samples + "/" + target, samples}).out.empty()) ++withUsers;
  }
  EXPECT_EQ(withUsers, 3);
}

}  // namespace
}  // namespace vellum
