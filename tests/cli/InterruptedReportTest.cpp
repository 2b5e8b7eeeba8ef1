// vellum-report ended by a signal while it writes its report: the hidden file goes with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuseMount.h"
#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

using test::TempTree;

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    timespec t{0, 10 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  return false;
}

// The report's first write waits on the file system until the signal is sent, so the signal
// comes while the hidden file exists, every time.
TEST(InterruptedReport, TheHiddenFileIsRemovedAndTheProgramDiesByTheSignal) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    TempTree tree, source, mountPoint, control, scratch;
    tree.Add("proj/p.ipt", "");
    test::WriteAll(tree / "proj/p.ipt",
                   test::WriteCompoundFile(test::DocumentStreams({}), test::PartClsid));
    test::WriteAll(source / "r.vlm", "old report");
    std::string why;
    auto mount = test::FuseMount::Start(source.Root(), mountPoint.Root(),
                                        {"--hold-until", control / "go"}, why);
    if (!mount) GTEST_SKIP() << why;

    const pid_t run = test::StartVellumReport(
        {"search", "-q", tree / "proj", "-o", mountPoint / "r.vlm"}, scratch.Root());
    const bool held = WaitForFile(control / "go.held");
    kill(run, signalNumber);
    test::WriteAll(control / "go", "");
    const test::ProgramRun ended = test::WaitFor(run, scratch.Root());
    ASSERT_TRUE(held) << "the report was never written: " << ended.err;

    EXPECT_EQ(ended.signal, signalNumber) << strsignal(signalNumber) << ": " << ended.status;
    EXPECT_EQ(source.Entries(), std::vector<std::string>{"r.vlm"}) << strsignal(signalNumber);
    EXPECT_EQ(source.Read("r.vlm"), "old report");
  }
}

}  // namespace
}  // namespace vellum
