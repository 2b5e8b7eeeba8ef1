// vellum-report's html format: chosen by --format or the file's ending, for listings only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

TEST(HtmlOutput, TheFormatOrTheEndingChoosesAPageForListingsOnly) {
  const std::string samples = std::string(VELLUM_SAMPLES_DIR) + "/ied2";
  test::TempTree tree;
  struct Case {
    std::vector<std::string> args;
    int status;
    bool page;  // an HTML page written to out
  };
  // The ending is matched without regard to case (.HTM), and --format wins over it, as with
  // out.csv. check and the levels of where-used are no plain listings, so they end with status 2.
  const std::vector<Case> cases = {
      {{"search", samples, "-q", "-o", tree / "out.HTM"}, 0, true},
      {{"search", samples, "-q", "--format", "html", "-o", tree / "out"}, 0, true},
      {{"search", samples, "-q", "--format=html", "-o", tree / "out.csv"}, 0, true},
      {{"check", samples, "--format", "html", "-o", tree / "out"}, 2, false},
      {{"where-used", samples + "/Part6.ipt", samples, "--levels", "all", "-o", tree / "o.html"},
       2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The second and fourth cases share the name "out". Without this, the page written by search
    // would still be there when check is refused, and would be taken for its output.
    std::remove((tree / "out").c_str());
    const test::ProgramRun run = test::RunVellumReport(c.args, tree.Root());
    EXPECT_EQ(run.status, c.status) << run.err;
    // The last argument is read as the report's path, so a new case must end with its -o file.
    const std::string written = test::ReadAll(c.args.back());
    EXPECT_EQ(written.starts_with("<!DOCTYPE html>"), c.page);
    if (c.page) EXPECT_NE(written.find("data:image/png;base64,"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellum
