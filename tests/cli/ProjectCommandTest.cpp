// vellum-report check and where-used on small trees of real documents, run as a program.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

namespace fx = test;
using test::ProgramRun;
using test::RunVellumReport;
using test::TempTree;

// A document saved at storedPath ("C:\P\..."), with references to the stored paths given.
std::string Document(const fx::Clsid& kind, const std::string& storedPath,
                     const std::vector<std::string>& references = {}, std::uint8_t id = 1) {
  // Reference number i gets the internal name 100 + i and the refId i + 1, so two references carry
  // 100 and 101 with the ids 1 and 2. The documents themselves are written with 1, 7, 8 or 9 in
  // these tests, so the internal name in a reference differs from that of its target.
  fx::DocumentLayout layout;
  layout.internalName = fx::Id16(id);
  layout.storedPath = storedPath;
  for (std::size_t i = 0; i < references.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = references[i];
    entry.internalName = fx::Id16(static_cast<std::uint8_t>(100 + i));
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
  }
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), kind);
}

// Splits at CR LF, the line end of the report rows. Text after the last CR LF is dropped: "a\r\nb"
// gives just "a", and empty output gives no lines, so the size is the number of complete rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The program's output files go to scratch_, outside tree_, so a walk over the tree does not meet
// them. Both trees are new for each test.
class ProjectCommand : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, bytes);
  }
  // A later run overwrites the output files, but the returned ProgramRun has its own copy of the
  // text, so earlier results can still be compared.
  ProgramRun Run(std::vector<std::string> args) { return RunVellumReport(args, scratch_.Root()); }

  TempTree tree_;
  TempTree scratch_;
};

// The stored folder C:\P does not exist here; the files lie under proj/ of a temporary folder. The
// references must still resolve, the one to PARTS\B.IPT to parts/b.ipt.
TEST_F(ProjectCommand, CheckOfAProjectWhoseReferencesAllResolve) {
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam",
                               {"C:\\P\\a.ipt", "C:\\P\\PARTS\\B.IPT"}));  // case differs here
  Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt"));
  Put("proj/parts/b.ipt", Document(fx::PartClsid, "C:\\P\\parts\\b.ipt"));
  Put("proj/draw.idw", Document(fx::DrawingClsid, "C:\\P\\draw.idw", {"C:\\P\\asm.iam"}));
  const ProgramRun run = Run({"check", tree_ / "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // rfind with position 0 tests for a prefix. The rest of the summary line is left open.
  EXPECT_EQ(run.err.rfind("vellum-report: 4 documents, 0 unreadable, 0 broken references, ", 0), 0u)
      << run.err;
}

// Of the three references one resolves, one has no file and one leads to a file that cannot be
// read. The broken references decide the status, 3, although an unreadable document was met too;
// that alone gives 1, as the end of the test shows.
TEST_F(ProjectCommand, CheckListsAMissingAndAnUnreadableReference) {
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam",
                               {"C:\\P\\a.ipt", "C:\\P\\gone.ipt", "C:\\P\\bad.ipt"}));
  Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt"));
  Put("proj/bad.ipt", "no compound file");
  const std::string bad = tree_ / "proj/bad.ipt";
  const ProgramRun run = Run({"check", "-q", tree_ / "proj"});
  EXPECT_EQ(run.status, 3);
  const std::string document = tree_ / "proj/asm.iam";
  // The vectors compare in order, so the rows must follow the order of the references in asm.iam.
  // The third column holds either "missing" or the reason with the path of the file found.
  EXPECT_EQ(
      Lines(run.out),
      (std::vector<std::string>{
          document + "|C:\\P\\gone.ipt|missing",
          document + "|C:\\P\\bad.ipt|Not an Inventor document (not a compound file): " + bad}));
  // The walk met the unreadable file too, and says so once, in the words of every command.
  EXPECT_EQ(run.err,
            "vellum-report: not an Inventor document (not a compound file): " + bad + "\n");

  // Only the unreadable document, no broken reference: the status of unreadable input.
  TempTree other;
  other.Add("bad.ipt", "no compound file");
  EXPECT_EQ(Run({"check", "-q", other.Root()}).status, 1);
}

// One assembly can be reached under four names: its own path, two linked folders and a linked
// file. The summary must count one document and the report hold one row.
TEST_F(ProjectCommand, ADocumentReachedThroughLinksIsCheckedOnce) {
  Put("proj/Asm/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\Asm\\asm.iam", {"C:\\P\\gone.ipt"}));
  tree_.Link("proj/link", "Asm");
  tree_.Link("proj/asm", "Asm");  // differs only in case
  tree_.Add("proj/other/");
  tree_.Link("proj/other/asm-link.iam", "../Asm/asm.iam");
  // Run without -q, because the counts are read from the summary line.
  const ProgramRun run = Run({"check", tree_ / "proj"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_NE(run.err.find(" 1 document, 0 unreadable, 1 broken reference, "), std::string::npos)
      << run.err;

  // A hard link in another folder is another place: its references resolve from there.
  tree_.Add("proj/copy/");
  ASSERT_EQ(::link((tree_ / "proj/Asm/asm.iam").c_str(), (tree_ / "proj/copy/asm.iam").c_str()), 0);
  // This file lies beside the hard-linked copy, so the copy's reference to gone.ipt resolves while
  // that of Asm/asm.iam stays missing. The one row left must therefore name the document in Asm.
  Put("proj/copy/gone.ipt", Document(fx::PartClsid, "C:\\P\\copy\\gone.ipt"));
  const ProgramRun again = Run({"check", "-q", tree_ / "proj"});
  EXPECT_EQ(Lines(again.out),
            (std::vector<std::string>{tree_ / "proj/Asm/asm.iam|C:\\P\\gone.ipt|missing"}));
}

// p.ipt and q.ipt have different internal names, 7 and 8. two.iam references both, p.ipt second
// and in capitals, and must be listed; unrelated.iam references q.ipt alone and must not be.
TEST_F(ProjectCommand, WhereUsedListsEveryDocumentThatReferencesThePart) {
  Put("proj/p.ipt", Document(fx::PartClsid, "C:\\P\\p.ipt", {}, 7));
  Put("proj/q.ipt", Document(fx::PartClsid, "C:\\P\\q.ipt", {}, 8));
  Put("proj/one.iam", Document(fx::AssemblyClsid, "C:\\P\\one.iam", {"C:\\P\\p.ipt"}));
  Put("proj/sub/two.iam",
      Document(fx::AssemblyClsid, "C:\\P\\sub\\two.iam", {"C:\\P\\q.ipt", "C:\\P\\P.IPT"}));
  Put("proj/sheet.idw", Document(fx::DrawingClsid, "C:\\P\\sheet.idw", {"C:\\P\\p.ipt"}));
  Put("proj/unrelated.iam", Document(fx::AssemblyClsid, "C:\\P\\unrelated.iam", {"C:\\P\\q.ipt"}));
  tree_.Link("elsewhere.ipt", "proj/p.ipt");

  // The part named through a link is the same file.
  for (const std::string& part : {tree_ / "proj/p.ipt", tree_ / "elsewhere.ipt"}) {
    const ProgramRun run = Run({"where-used", "-q", part, tree_ / "proj"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const std::string& line : Lines(run.out)) {
      // The name stands between the first and second bar, the folder with its closing slash
      // between the second and third. Folder and name are joined again: "...|one.iam|/t/proj/|..."
      // gives "/t/proj/one.iam".
      const auto a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
      names.push_back(line.substr(b + 1, c - b - 1) + line.substr(a + 1, b - a - 1));
      // Eight bars separate the nine fixed columns of a row.
      EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 8) << line;
    }
    std::sort(names.begin(), names.end());  // folders in enumeration order
    EXPECT_EQ(names, (std::vector<std::string>{tree_ / "proj/one.iam", tree_ / "proj/sheet.idw",
                                               tree_ / "proj/sub/two.iam"}));
  }

  Put("proj/unused.ipt", Document(fx::PartClsid, "C:\\P\\unused.ipt", {}, 9));
  // A part that nothing references is a valid answer, not an error: status 0 and an empty report.
  // The run leaves out -q so that the summary can be checked for the zero.
  const ProgramRun none = Run({"where-used", tree_ / "proj/unused.ipt", tree_ / "proj"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find(", 0 using the part, "), std::string::npos) << none.err;
}

// where-used still lists what it could find, but the status 1 tells the caller that the list may
// be incomplete. One job and four must agree on this.
TEST_F(ProjectCommand, WhereUsedWithAnUnreadableDocumentListsTheRestAndExitsWithOne) {
  Put("proj/p.ipt", Document(fx::PartClsid, "C:\\P\\p.ipt", {}, 7));
  Put("proj/one.iam", Document(fx::AssemblyClsid, "C:\\P\\one.iam", {"C:\\P\\p.ipt"}));
  Put("proj/sub/bad.iam", "no compound file");
  for (const char* jobs : {"1", "4"}) {
    const ProgramRun run =
        Run({"where-used", "--jobs", jobs, tree_ / "proj/p.ipt", tree_ / "proj"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.err.rfind("vellum-report: ", 0), 0u);
    EXPECT_NE(run.err.find(tree_ / "proj/sub/bad.iam"), std::string::npos) << run.err;
    // The three documents are p.ipt, one.iam and bad.iam, so the part itself is counted. With
    // bad.iam unreadable, two were read, and one of them uses the part.
    EXPECT_NE(run.err.find("vellum-report: 3 documents, 1 unreadable, 1 using the part (complete "
                           "for the 2 documents read), "),
              std::string::npos)
        << run.err;
  }
}

// Two small file systems of the test's own, unmounted at the end.
class TwoFileSystems {
 public:
  explicit TwoFileSystems(const TempTree& tree) : a_(tree / "a"), b_(tree / "b") {
    // The mount points have to exist before something can be mounted on them.
    tree.Add("a/");
    tree.Add("b/");
    // Mounting needs privileges that a test run often lacks. mounted_ then stays false and the
    // test skips itself.
    mounted_ = ::mount("tmpfs", a_.c_str(), "tmpfs", 0, "size=1m") == 0;
    // If the second mount fails the first is undone, so mounted_ means that both are in place and
    // the destructor has both or none to unmount.
    if (mounted_ && ::mount("tmpfs", b_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      ::umount2(a_.c_str(), MNT_DETACH);
      mounted_ = false;
    }
  }
  // The object must be destroyed before the tree that holds its mount points. As a local variable
  // of a test it is, since the fixture's tree_ outlives the test body. MNT_DETACH takes the mount
  // out of the tree even while something still uses it.
  ~TwoFileSystems() {
    if (!mounted_) return;
    ::umount2(a_.c_str(), MNT_DETACH);
    ::umount2(b_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& A() const { return a_; }
  const std::string& B() const { return b_; }

 private:
  std::string a_, b_;
  bool mounted_ = false;
};

// The part and its twin share the inode number and the internal name 7, so the device is what
// tells the two files apart. A comparison by inode alone would list asm.iam as a user of the wrong
// part.
TEST_F(ProjectCommand, WhereUsedTellsAFileOnAnotherFileSystemWithThePartsInodeApart) {
  TwoFileSystems systems(tree_);
  if (!systems.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Each fresh tmpfs numbers its files alike: the first file of each gets the same inode.
  const std::string part = systems.A() + "/p.ipt", twin = systems.B() + "/twin.ipt";
  // The part and the twin must be the first files written to their file systems, before asm.iam,
  // or their inode numbers would differ.
  test::WriteAll(part, Document(fx::PartClsid, "C:\\P\\p.ipt", {}, 7));
  test::WriteAll(twin, Document(fx::PartClsid, "C:\\P\\twin.ipt", {}, 7));
  test::WriteAll(systems.B() + "/asm.iam",
                 Document(fx::AssemblyClsid, "C:\\P\\asm.iam", {"C:\\P\\twin.ipt"}));
  struct stat a, b;
  ASSERT_EQ(::stat(part.c_str(), &a), 0);
  ASSERT_EQ(::stat(twin.c_str(), &b), 0);
  // Equal inode numbers are the point of the test, so without them it is skipped rather than
  // passed for nothing.
  if (a.st_ino != b.st_ino) GTEST_SKIP() << "the two file systems number their files apart";
  ASSERT_NE(a.st_dev, b.st_dev);

  // The part lies on one file system and the folder searched on the other, where just the twin is
  // referenced.
  const ProgramRun other = Run({"where-used", "-q", part, systems.B()});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "");
  // The twin itself is used.
  EXPECT_EQ(Lines(Run({"where-used", "-q", twin, systems.B()}).out).size(), 1u);
}

// Three things that are no part: a text file, a path without a file and a folder. Status 2 sets a
// bad argument apart from the 1 for an unreadable document met during the walk.
TEST_F(ProjectCommand, WhereUsedOfSomethingThatIsNoDocumentIsAnError) {
  tree_.Add("notes.ipt", "just text");
  for (const std::string& part : {tree_ / "notes.ipt", tree_ / "absent.ipt", tree_.Root()}) {
    const ProgramRun run = Run({"where-used", part, tree_.Root()});
    EXPECT_EQ(run.status, 2) << part;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vellum-report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    // One line end means one message, with no summary after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// The folder named on the command line is the whole input, so failing to list it gives 2. A folder
// further down that cannot be listed gives 1, as the next test shows.
TEST_F(ProjectCommand, AFolderThatCannotBeListedIsAnError) {
  for (const char* command : {"check", "search"}) {
    const ProgramRun run = Run({command, tree_ / "absent"});
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_NE(run.err.find("vellum-report: cannot list the folder"), std::string::npos) << run.err;
  }
}

TEST_F(ProjectCommand, FoldersThatCannotBeListedAreNamedAndLeaveTheRunIncomplete) {
  Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt", {}, 7));
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam", {"C:\\P\\a.ipt"}));
  Put("proj/locked/b.iam", Document(fx::AssemblyClsid, "C:\\P\\locked\\b.iam", {"C:\\P\\a.ipt"}));
  ASSERT_EQ(::chmod(tree_.Root().c_str(), 0755), 0);  // others may enter, but not locked/
  // Mode 0 does not stop root, which is why this test runs the program unprivileged. b.iam inside
  // references a.ipt but cannot be found.
  ASSERT_EQ(::chmod((tree_ / "proj/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(scratch_.Root().c_str(), 0777), 0);
  const std::string message = "vellum-report: cannot list the folder \"" + (tree_ / "proj/locked") +
                              "\": Permission denied\n";
  // The rows are what can be reached without locked/: search lists a.ipt, where-used lists
  // asm.iam, and check has nothing broken to list.
  const struct {
    std::vector<std::string> args;
    std::size_t rows;
  } cases[] = {
      {{"search", "-q", tree_ / "proj"}, 1},
      {{"check", "-q", tree_ / "proj"}, 0},  // clean but for the folder
      {{"where-used", "-q", tree_ / "proj/a.ipt", tree_ / "proj"}, 1},
  };
  for (const auto& c : cases) {
    const ProgramRun run = test::RunVellumReportUnprivileged(c.args, scratch_.Root());
    if (run.status == 127) GTEST_SKIP() << "cannot run the program as another user";
    EXPECT_EQ(run.status, 1) << c.args[0] << ": " << run.err;
    // The whole of stderr is compared, so the folder must be named exactly once and nothing else
    // be said.
    EXPECT_EQ(run.err, message) << c.args[0];
    EXPECT_EQ(Lines(run.out).size(), c.rows) << c.args[0] << ": " << run.out;
  }
}

TEST_F(ProjectCommand, OpenNamesEachMemberThatCannotBeReadWithItsReason) {
  const std::string part = Document(fx::PartClsid, "C:\\P\\a.ipt", {}, 7);
  Put("proj/a.ipt", part);
  // Half of a valid document: it starts like a compound file but ends too early, which has to give
  // another reason than plain text does.
  Put("proj/cut.ipt", part.substr(0, part.size() / 2));
  Put("proj/text.ipt", "no compound file");
  // The bytes are those of the readable a.ipt, so the permission is the one thing wrong with this
  // file.
  Put("proj/locked.ipt", part);
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam",
                               {"C:\\P\\a.ipt", "C:\\P\\cut.ipt", "C:\\P\\gone.ipt",
                                "C:\\P\\text.ipt", "C:\\P\\locked.ipt"}));
  ASSERT_EQ(::chmod(tree_.Root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((tree_ / "proj/locked.ipt").c_str(), 0), 0);
  ASSERT_EQ(::chmod(scratch_.Root().c_str(), 0777), 0);
  for (const char* jobs : {"1", "4"}) {
    const ProgramRun run = test::RunVellumReportUnprivileged(
        {"open", "--jobs", jobs, tree_ / "proj/asm.iam"}, scratch_.Root());
    if (run.status == 127) GTEST_SKIP() << "cannot run the program as another user";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 5u);  // every member listed, the missing one too
    std::vector<std::string> lines;
    // Messages end with a bare LF, unlike the report rows, so Lines cannot split them.
    for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(run.err.substr(start, end - start));
    }
    // gone.ipt gets no message: a missing member shows in the report but does not count as
    // unreadable. The size is asserted because lines[0] to lines[3] are read below.
    ASSERT_EQ(lines.size(), 4u) << run.err;  // three members and the summary
    // The order is that of the references in asm.iam, and the messages are matched by position, so
    // four jobs must not reorder them. "amaged" fits the word with a capital or a small first
    // letter.
    const struct {
      const char* name;
      const char* reason;
    } expected[] = {{"cut.ipt", "amaged"},
                    {"text.ipt", "not a compound file"},
                    {"locked.ipt", "Permission denied"}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NE(lines[i].find(tree_ / (std::string("proj/") + expected[i].name)), std::string::npos)
          << lines[i];
      EXPECT_NE(lines[i].find(expected[i].reason), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[3].rfind("vellum-report: 5 documents, 3 unreadable, ", 0), 0u) << lines[3];
  }
}

TEST_F(ProjectCommand, DocumentsDeeperThanTheLongestPathTheSystemTakesAreReadAndResolved) {
  // Thirty nested folders of 200 characters make more than 6000, beyond the 4096 that Linux takes
  // for one path, while each single name stays below the usual limit of 255.
  const std::string folder(200, 'd');
  const std::string part =
      tree_.AddDeep(folder, 30, "a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt", {}, 7));
  tree_.AddDeep(folder, 30, "asm.iam",
                Document(fx::AssemblyClsid, "C:\\P\\asm.iam", {"C:\\P\\a.ipt"}));
  ASSERT_GT(part.size(), 6000u);

  const ProgramRun check = Run({"check", tree_.Root()});
  // With paths this long a full message would flood the test log, so the first 300 characters have
  // to do.
  EXPECT_EQ(check.status, 0) << check.err.substr(0, 300);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err.rfind("vellum-report: 2 documents, 0 unreadable, 0 broken references, ", 0),
            0u)
      << check.err.substr(0, 300);

  const ProgramRun search = Run({"search", "-q", tree_.Root()});
  EXPECT_EQ(search.status, 0) << search.err.substr(0, 300);
  // search lists the part but not the assembly beside it.
  ASSERT_EQ(Lines(search.out).size(), 1u);
  // The row must hold the folder complete and uncut, up to and including its last slash.
  EXPECT_NE(search.out.find(part.substr(0, part.rfind('/') + 1)), std::string::npos);

  // Here the long path also comes in as the part argument, not just from the walk.
  const ProgramRun used = Run({"where-used", "-q", part, tree_.Root()});
  EXPECT_EQ(used.status, 0) << used.err.substr(0, 300);
  EXPECT_EQ(Lines(used.out).size(), 1u);
}

}  // namespace
}  // namespace vellum
