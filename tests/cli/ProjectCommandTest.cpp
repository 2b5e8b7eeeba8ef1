// vellum-report check and where-used on small trees of real documents, run as a program.
#include <gtest/gtest.h>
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class ProjectCommand : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, bytes);
  }
  ProgramRun Run(std::vector<std::string> args) { return RunVellumReport(args, scratch_.Root()); }

  TempTree tree_;
  TempTree scratch_;
};

TEST_F(ProjectCommand, CheckOfAProjectWhoseReferencesAllResolve) {
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam",
                               {"C:\\P\\a.ipt", "C:\\P\\PARTS\\B.IPT"}));  // case differs here
  Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt"));
  Put("proj/parts/b.ipt", Document(fx::PartClsid, "C:\\P\\parts\\b.ipt"));
  Put("proj/draw.idw", Document(fx::DrawingClsid, "C:\\P\\draw.idw", {"C:\\P\\asm.iam"}));
  const ProgramRun run = Run({"check", tree_ / "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("vellum-report: 4 documents, 0 unreadable, 0 broken references, ", 0), 0u)
      << run.err;
}

TEST_F(ProjectCommand, CheckListsAMissingAndAnUnreadableReference) {
  Put("proj/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\asm.iam",
                               {"C:\\P\\a.ipt", "C:\\P\\gone.ipt", "C:\\P\\bad.ipt"}));
  Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt"));
  Put("proj/bad.ipt", "no compound file");
  const std::string bad = tree_ / "proj/bad.ipt";
  const ProgramRun run = Run({"check", "-q", tree_ / "proj"});
  EXPECT_EQ(run.status, 3);
  const std::string document = tree_ / "proj/asm.iam";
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

TEST_F(ProjectCommand, ADocumentReachedThroughLinksIsCheckedOnce) {
  Put("proj/Asm/asm.iam", Document(fx::AssemblyClsid, "C:\\P\\Asm\\asm.iam", {"C:\\P\\gone.ipt"}));
  tree_.Link("proj/link", "Asm");
  tree_.Link("proj/asm", "Asm");  // differs only in case
  tree_.Add("proj/other/");
  tree_.Link("proj/other/asm-link.iam", "../Asm/asm.iam");
  const ProgramRun run = Run({"check", tree_ / "proj"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_NE(run.err.find(" 1 document, 0 unreadable, 1 broken reference, "), std::string::npos)
      << run.err;

  // A hard link in another folder is another place: its references resolve from there.
  tree_.Add("proj/copy/");
  ASSERT_EQ(::link((tree_ / "proj/Asm/asm.iam").c_str(), (tree_ / "proj/copy/asm.iam").c_str()), 0);
  Put("proj/copy/gone.ipt", Document(fx::PartClsid, "C:\\P\\copy\\gone.ipt"));
  const ProgramRun again = Run({"check", "-q", tree_ / "proj"});
  EXPECT_EQ(Lines(again.out),
            (std::vector<std::string>{tree_ / "proj/Asm/asm.iam|C:\\P\\gone.ipt|missing"}));
}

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
      const auto a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
      names.push_back(line.substr(b + 1, c - b - 1) + line.substr(a + 1, b - a - 1));
      EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 8) << line;
    }
    std::sort(names.begin(), names.end());  // folders in enumeration order
    EXPECT_EQ(names, (std::vector<std::string>{tree_ / "proj/one.iam", tree_ / "proj/sheet.idw",
                                               tree_ / "proj/sub/two.iam"}));
  }

  Put("proj/unused.ipt", Document(fx::PartClsid, "C:\\P\\unused.ipt", {}, 9));
  const ProgramRun none = Run({"where-used", tree_ / "proj/unused.ipt", tree_ / "proj"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find(", 0 using the part, "), std::string::npos) << none.err;
}

TEST_F(ProjectCommand, WhereUsedOfSomethingThatIsNoDocumentIsAnError) {
  tree_.Add("notes.ipt", "just text");
  for (const std::string& part : {tree_ / "notes.ipt", tree_ / "absent.ipt", tree_.Root()}) {
    const ProgramRun run = Run({"where-used", part, tree_.Root()});
    EXPECT_EQ(run.status, 2) << part;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vellum-report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST_F(ProjectCommand, AFolderThatCannotBeListedIsAnError) {
  for (const char* command : {"check", "search"}) {
    const ProgramRun run = Run({command, tree_ / "absent"});
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_NE(run.err.find("vellum-report: cannot list the folder"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vellum
