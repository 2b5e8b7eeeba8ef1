// vellum-report search run as a program: exit status, failures named on stderr, the report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScanTestSupport.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"

namespace vellum {
namespace {

using test::TempTree;

// Each test passes a command line to Search, which runs the real program through the shell and
// returns its exit status with the text of both output streams. The streams go to files in the
// fixture's scratch tree, while the folders being searched are mostly separate trees, so captured
// output doesn't mix with the input. Every run overwrites the same two files, so runs within a
// test must follow one another.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The arguments go into the shell line as they are, so callers put single quotes around each path,
// and a path must not contain one itself.
Outcome Search(const TempTree& scratch, const std::string& arguments) {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr");
  const std::string command = std::string("'") + VELLUM_REPORT_PROGRAM + "' search " + arguments +
                              " >'" + out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome o;
  // A program ended by a signal has no exit status; -1 then matches none of the statuses the tests
  // expect.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = Slurp(out);
  o.err = Slurp(err);
  return o;
}

class SearchCommand : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    try {
      CreateApprenticeServer();
    } catch (const Error& e) {
      GTEST_SKIP() << "no server component: " << e.Description();
    }
  }
  TempTree scratch_;
};

TEST_F(SearchCommand, ExitStatusTellsWhetherEveryPartFileWasRead) {
  TempTree clean({"sub/notes.txt", "readme"});
  Outcome o = Search(scratch_, "-q '" + clean.Root() + "'");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");  // no progress line when stderr is no terminal, no summary with -q

  TempTree broken({"sub/notes.txt"});
  broken.Add("sub/not a part.ipt", "no compound file");
  o = Search(scratch_, "'" + broken.Root() + "'");
  EXPECT_EQ(o.status, 1);
  // Takes the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
  // comparison fails on an empty string.
  EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1),
            "vellum-report: not an Inventor document (not a compound file): " +
                broken.Path("sub/not a part.ipt") + "\n");
  // Two lines in all: the failure and the summary.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  EXPECT_NE(o.err.find("vellum-report: 1 part file, 1 unreadable, "), std::string::npos) << o.err;
}

TEST_F(SearchCommand, AFolderThatCannotBeListedExitsWithTwo) {
  Outcome o = Search(scratch_, "'" + scratch_.Path("not there") + "'");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot list the folder"), std::string::npos) << o.err;
  // The quotes make the shell pass an empty argument instead of none.
  EXPECT_EQ(Search(scratch_, "''").status, 2);
}

TEST_F(SearchCommand, WritesTheReportToTheGivenFile) {
  TempTree clean({"a.txt"});
  const std::string report = scratch_.Path("report.vlm");
  const Outcome o = Search(scratch_, "'" + clean.Root() + "' -o '" + report + "'");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::ifstream(report).good());
}

TEST_F(SearchCommand, ReadingAheadGivesTheSameReportAndMessagesAsJobsOne) {
  if (!std::filesystem::exists(VELLUM_SAMPLES_DIR)) GTEST_SKIP() << "no samples";
  const std::string samples = std::string("'") + VELLUM_SAMPLES_DIR + "'";
  const Outcome one = Search(scratch_, samples + " -q --jobs 1");
  // Two empty reports would compare equal below and prove nothing.
  ASSERT_NE(one.out, "");
  for (const char* jobs : {"2", "64"}) {
    const Outcome ahead = Search(scratch_, samples + " -q --jobs " + jobs);
    EXPECT_EQ(ahead.status, one.status) << jobs;
    EXPECT_EQ(ahead.out, one.out) << jobs;
    EXPECT_EQ(ahead.err, one.err) << jobs;
  }
  for (const char* bad : {"0", "-3", "x", "2x", "1025", ""}) {
    const Outcome o = Search(scratch_, samples + " --jobs '" + bad + "'");
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("--jobs needs a number"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace vellum
