// The report file layer: which targets are replaced by rename and which are written in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FuseMount.h"
#include "TempTree.h"
#include "core/Error.h"
#include "reports/ByteSink.h"

namespace vellum {
namespace {

using test::TempTree;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

void WriteReportTo(const std::string& path, const std::string& bytes) {
  AtomicFileSink sink(path);
  sink.Write(bytes);
  sink.Commit();
}

std::string ErrorOf(const std::string& path, const std::string& bytes) {
  try {
    WriteReportTo(path, bytes);
  } catch (const Error& e) {
    return e.Description();
  }
  return {};
}

std::string ReadAvailable(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

TEST(ReportFile, ARegularFileIsReplacedKeepingModeAndOwner) {
  TempTree tree({"r.vlm"}, "old");
  const std::string target = tree / "r.vlm";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // Root can give the file away first; others keep their own ownership.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  }
  const ino_t before = StatOf(target).st_ino;

  WriteReportTo(target, "new report");
  const struct stat after = StatOf(target);
  EXPECT_EQ(tree.Read("r.vlm"), "new report");
  EXPECT_NE(after.st_ino, before) << "replaced by rename";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
  }
  EXPECT_EQ(tree.Entries(), std::vector<std::string>{"r.vlm"}) << "no temporary file is left";
}

TEST(ReportFile, HardLinksKeepSeeingOneFile) {
  TempTree tree({"a.vlm"}, "old");
  ASSERT_EQ(link((tree / "a.vlm").c_str(), (tree / "b.vlm").c_str()), 0);
  const ino_t inode = StatOf(tree / "a.vlm").st_ino;

  {  // A report that fails on the way leaves both names as they were.
    AtomicFileSink sink(tree / "a.vlm");
    sink.Write(std::string(200000, 'x'));
  }
  EXPECT_EQ(tree.Read("b.vlm"), "old");

  WriteReportTo(tree / "a.vlm", "new, longer report");
  EXPECT_EQ(tree.Read("b.vlm"), "new, longer report");
  EXPECT_EQ(StatOf(tree / "a.vlm").st_ino, inode);
  EXPECT_EQ(StatOf(tree / "a.vlm").st_nlink, 2u);
  WriteReportTo(tree / "b.vlm", "short");
  EXPECT_EQ(tree.Read("a.vlm"), "short") << "a shorter report is cut to its length";
  EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"a.vlm", "b.vlm"}));
}

// As "> link" in a shell: the file the link names gets the report, the link stays a link.
TEST(ReportFile, ALinkIsWrittenThrough) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
    std::string written;                                     // the file that gets the report
  };
  const std::vector<Case> cases = {
      {"dangling", {{"r.vlm", "made.vlm"}}, "made.vlm"},
      {"to an old report", {{"r.vlm", "old.vlm"}}, "old.vlm"},
      {"into a folder", {{"r.vlm", "sub/made.vlm"}}, "sub/made.vlm"},
      {"a chain, dangling", {{"r.vlm", "mid.vlm"}, {"mid.vlm", "sub/end.vlm"}}, "sub/end.vlm"},
  };
  for (const Case& c : cases) {
    TempTree tree({"sub/", "old.vlm"}, "old");
    for (const auto& [name, target] : c.links) tree.Link(name, target);
    WriteReportTo(tree / "r.vlm", "report");
    EXPECT_EQ(tree.Read(c.written), "report") << c.name;
    for (const auto& [name, target] : c.links) {
      struct stat st {};
      EXPECT_EQ(lstat((tree / name).c_str(), &st), 0) << c.name;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name << ": " << name;
    }
    std::vector<std::string> hidden;
    for (const std::string& folder : {tree.Root(), tree / "sub"}) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().starts_with(".vellum-")) hidden.push_back(e.path());
      }
    }
    EXPECT_TRUE(hidden.empty()) << c.name;
  }

  TempTree tree({"sub/"});
  tree.Link("loop.vlm", "loop.vlm");
  EXPECT_NE(ErrorOf(tree / "loop.vlm", "report").find("Too many levels of symbolic links"),
            std::string::npos);
}

// A share that fills up part way through the rewrite of a hard-linked report: the old bytes come
// back under every name, or, when even they cannot be written back, stay in a copy the error names.
TEST(ReportFile, AHardLinkedReportSurvivesAWriteThatFailsPartWay) {
  struct Case {
    std::size_t oldSize;
    bool restored;  // the writes fail past 70 KB: an old report below that goes back
  };
  for (const Case c : {Case{50000, true}, Case{100000, false}}) {
    TempTree source, mountPoint;
    const std::string old(c.oldSize, 'o');
    test::WriteAll(source / "a.vlm", old);
    ASSERT_EQ(link((source / "a.vlm").c_str(), (source / "b.vlm").c_str()), 0);
    std::string why;
    auto mount =
        test::FuseMount::Start(source.Root(), mountPoint.Root(), {"--fail-after", "70000"}, why);
    if (!mount) GTEST_SKIP() << why;

    const std::string error = ErrorOf(mountPoint / "a.vlm", std::string(200000, 'n'));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    std::vector<std::string> hidden;
    for (const std::string& name : source.Entries()) {
      if (name.starts_with(".vellum-")) hidden.push_back(name);
    }
    if (c.restored) {
      EXPECT_EQ(source.Read("a.vlm"), old);
      EXPECT_EQ(source.Read("b.vlm"), old);
      EXPECT_TRUE(hidden.empty());
    } else {
      ASSERT_EQ(hidden.size(), 1u);
      EXPECT_NE(error.find("the old report is kept in \"" + mountPoint / hidden[0] + "\""),
                std::string::npos)
          << error;
      EXPECT_EQ(source.Read(hidden[0]), old);
    }
    EXPECT_EQ(StatOf(source / "a.vlm").st_nlink, 2u);
  }
}

TEST(ReportFile, AFifoIsWrittenInPlace) {
  TempTree tree;
  tree.Fifo("pipe.vlm");
  const std::string fifo = tree / "pipe.vlm";

  // Nobody reads: a clear error at once, not a wait.
  EXPECT_NE(ErrorOf(fifo, "report").find("no program is reading from it"), std::string::npos);

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteReportTo(fifo, "a|b\r\n");
  EXPECT_EQ(ReadAvailable(reader), "a|b\r\n");
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

  // A reader that goes away gives an error, not the end of the program.
  AtomicFileSink sink(fifo);
  close(reader);
  sink.Write("lost");
  EXPECT_THROW(sink.Commit(), Error);
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(tree.Entries(), std::vector<std::string>{"pipe.vlm"});
}

TEST(ReportFile, ATerminalIsWrittenInPlace) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Keep one end open so the terminal stays while the sink opens and closes it.
  const int keep = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);

  WriteReportTo(terminal, "row");
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(ReadAvailable(master), "row");
  EXPECT_TRUE(S_ISCHR(StatOf(terminal).st_mode));
  close(keep);
  close(master);
}

TEST(ReportFile, FoldersSocketsAndReadOnlyFilesAreRefused) {
  TempTree tree({"sub/", "ro.vlm"}, "kept");
  ASSERT_EQ(chmod((tree / "ro.vlm").c_str(), 0444), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree / "s.vlm";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::pair<std::string, std::string> cases[] = {
      {"sub", "it is a folder"},
      {"ro.vlm", "the file is read-only"},
      {"s.vlm", "neither a file nor a FIFO"},
      {"", "no file name given"},
  };
  for (const auto& [name, reason] : cases) {
    const std::string path = name.empty() ? "" : tree / name;
    EXPECT_NE(ErrorOf(path, "report").find(reason), std::string::npos) << name;
  }
  EXPECT_EQ(tree.Read("ro.vlm"), "kept");
  close(sock);
  EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"ro.vlm", "s.vlm", "sub"}));
}

}  // namespace
}  // namespace vellum
