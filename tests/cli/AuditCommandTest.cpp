// vellum-report audit and census on small trees of fixture documents, run as a program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

namespace fx = test;
using test::ProgramRun;
using test::TempTree;

// A reference as stored: the Windows path and the internal name it expects there.
struct Ref {
  std::string path;
  // Compared with Doc::design of the file found at path: an equal number is a proper match,
  // another number gives the finding "other design".
  std::uint8_t design = 0;  // 0: none stored, as iPart factory entries
};

// Tests fill this by position (kind, storedPath, design, references, saved), so a reordered or
// inserted field changes what each initializer means. Leaving out the last value gives a document
// saved by 2016.
struct Doc {
  const fx::Clsid* kind = &fx::PartClsid;
  std::string storedPath;
  // Stands for the document's identity: two documents given the same number get the same internal
  // name, which is how a test makes a copy.
  std::uint8_t design = 1;
  std::vector<Ref> references;
  // The second argument picks the release and the first its update: in these tests (0, 20) reads
  // as 2016, (1, 20) as 2016 SP1, (20, 27) as 2023.2 and (21, 27) as 2023.2 SP1.
  std::string saved = fx::Ver8(0, 20, 0x80, 13800);  // 2016
};

// Turns the short description into the bytes of a compound file. The class id in kind goes to the
// writer beside the streams and is not part of the layout.
std::string Bytes(const Doc& doc) {
  fx::DocumentLayout layout;
  layout.internalName = fx::Id16(doc.design);
  layout.storedPath = doc.storedPath;
  layout.savedVer8 = doc.saved;
  for (std::size_t i = 0; i < doc.references.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = doc.references[i].path;
    // Design 0 leaves the entry's internal name at the layout's default, so the audit has no name
    // to compare for this reference.
    if (doc.references[i].design != 0) entry.internalName = fx::Id16(doc.references[i].design);
    // Reference ids count from 1 in list order: the first reference gets 1, the second 2.
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
  }
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), *doc.kind);
}

// The rows of a vlm report, split into fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  // Only lines ended by CRLF become rows, so empty output gives no rows and text after the last
  // CRLF is left out.
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  // The condition assigns end before the body reads it, and the step moves past both bytes of the
  // CRLF.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::vector<std::string> fields;
    const std::string line = text.substr(start, end - start);
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      fields.push_back(line.substr(from, bar - from));
    }
    // The last field has no bar behind it, so the inner loop leaves it over. "a|b" gives two
    // fields, "a|" gives "a" and an empty one, and an empty line gives one empty field.
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  return rows;
}

// Each test gets its own fixture object and so starts with fresh trees. Documents go into tree_,
// mostly below proj, while reports and workbooks go into scratch_, where a walk of proj does not
// meet them.
class AuditCommand : public ::testing::Test {
 protected:
  // A second Put of the same path replaces the document there, which the diff test uses to save
  // b.ipt again in a newer release.
  void Put(const std::string& relative, const Doc& doc) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, Bytes(doc));
  }
  ProgramRun Run(std::vector<std::string> args) {
    return test::RunVellumReport(args, scratch_.Root());
  }
  // The findings of a quiet audit as (finding, document below the tree, detail).
  std::vector<std::tuple<std::string, std::string, std::string>> Findings(const ProgramRun& run) {
    std::vector<std::tuple<std::string, std::string, std::string>> findings;
    for (const auto& row : Rows(run.out)) {
      // A row of another width fails the test but does not end it, and the next line skips it so
      // that row[2] is not read past the end. ASSERT_EQ cannot be used here because the function
      // returns a value.
      EXPECT_EQ(row.size(), 3u);
      if (row.size() != 3) continue;
      const std::string root = tree_.Root() + "/";
      // rfind with position 0 matches only at the start, so this is a prefix test. A path below
      // the tree loses the root and its slash and becomes, say, "proj/a.ipt"; another path stays
      // whole.
      const std::string document = row[1].rfind(root, 0) == 0 ? row[1].substr(root.size()) : row[1];
      findings.emplace_back(row[0], document, row[2]);
    }
    return findings;
  }

  TempTree tree_;
  TempTree scratch_;
};

// The stored folder C:\P corresponds to proj and C:\out to its sibling out, which lies in the tree
// but beyond the audited folder. Each kind of finding is provoked at least once, next to documents
// that must stay without one, such as only.ipt and the backup.
TEST_F(AuditCommand, EachFindingAndItsAbsence) {
  // Two copies of design 1 under other names; a backup in OldVersions is no copy.
  Put("proj/a.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}});
  Put("proj/copy/b.ipt", {&fx::PartClsid, "C:\\P\\copy\\b.ipt", 1, {}});
  Put("proj/OldVersions/a.0001.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}});
  // One file name in two folders (any case); in one folder only it is none.
  Put("proj/x/p.ipt", {&fx::PartClsid, "C:\\P\\x\\p.ipt", 3, {}});
  Put("proj/y/P.IPT", {&fx::PartClsid, "C:\\P\\y\\P.IPT", 4, {}});
  Put("proj/x/only.ipt", {&fx::PartClsid, "C:\\P\\x\\only.ipt", 5, {}});
  Put("out/far.ipt", {&fx::PartClsid, "C:\\out\\far.ipt", 6, {}});
  Put("proj/asm.iam", {&fx::AssemblyClsid,
                       "C:\\P\\asm.iam",
                       7,
                       {{"C:\\P\\a.ipt", 1},                    // its own design: fine
                        {"C:\\P\\x\\only.ipt", 0},              // a factory entry: no name kept
                        {"C:\\P\\gone.ipt", 2},                 // missing
                        {"C:\\P\\x\\p.ipt", 9},                 // another design there
                        {"C:\\P\\OldVersions\\a.0001.ipt", 1},  // a backup
                        {"C:\\out\\far.ipt", 6}}});             // beyond the folder
  tree_.Add("proj/bad.ipt", "no compound file");

  const ProgramRun run = Run({"audit", "-q", tree_ / "proj"});
  // The tree has both findings and an unreadable document, and 3 wins over the 1 that an
  // unreadable document alone gives.
  EXPECT_EQ(run.status, 3) << run.err;
  auto findings = Findings(run);
  // Groups are adjacent, in the walk order of their first member; sort to compare the sets.
  std::vector<std::tuple<std::string, std::string>> seen;
  // Details are dropped here because they hold ids and paths of the temporary tree; the loop
  // further down checks them by kind of finding.
  for (const auto& [finding, document, detail] : findings) seen.emplace_back(finding, document);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string>>{
                      {"broken reference", "proj/asm.iam"},
                      {"other design", "proj/asm.iam"},
                      {"resolved into OldVersions", "proj/asm.iam"},
                      {"resolved outside FOLDER", "proj/asm.iam"},
                      {"same design", "proj/a.ipt"},
                      {"same design", "proj/copy/b.ipt"},
                      {"same file name", "proj/x/p.ipt"},
                      {"same file name", "proj/y/P.IPT"},
                      {"unreadable", "proj/bad.ipt"},
                  }));
  for (const auto& [finding, document, detail] : findings) {
    if (finding == "broken reference") {
      EXPECT_EQ(detail, "C:\\P\\gone.ipt: missing");
    }
    if (finding == "same design") {
      // The count shows that the backup in OldVersions, which has design 1 as well, is not in the
      // group; with it there would be 3 documents.
      EXPECT_NE(detail.find("}, 2 documents"), std::string::npos);
    }
    if (finding == "same file name") {
      // The detail is the document's own file name with its case kept, so the row for proj/y/P.IPT
      // says "P.IPT" although it is grouped with p.ipt.
      EXPECT_EQ(detail, document.substr(document.rfind('/') + 1));
    }
    if (finding == "other design") {
      // The detail starts with the stored path and the name expected there, followed by the name
      // found: here design 9 was expected and the file holds design 3.
      EXPECT_EQ(detail.rfind("C:\\P\\x\\p.ipt: {", 0), 0u) << detail;
      EXPECT_NE(detail.find(", found {"), std::string::npos) << detail;
    }
    if (finding == "resolved outside FOLDER") {
      // The stored Windows path stands left of the arrow and the file it resolved to on this
      // system stands right of it.
      EXPECT_EQ(detail, "C:\\out\\far.ipt -> " + (tree_ / "out/far.ipt"));
    }
    if (finding == "unreadable") {
      // Leaving off the first letter lets the message begin with either "Not" or "not".
      EXPECT_NE(detail.find("ot a compound file"), std::string::npos);
    }
  }
  // The rows of a group follow each other.
  for (std::size_t i = 0; i + 2 < findings.size(); ++i) {
    // Looks at three rows at a time: if the outer two are "same design", the middle one must be
    // too. Writing i + 2 on the left avoids subtracting from an unsigned size, which would wrap
    // around for fewer than two rows.
    if (std::get<0>(findings[i]) == std::get<0>(findings[i + 2]) &&
        std::get<0>(findings[i]) == "same design") {
      EXPECT_EQ(std::get<0>(findings[i + 1]), "same design");
    }
  }
}

// Covers the statuses 0 (nothing found), 1 (a document could not be read) and 2 (arguments
// refused); 3 for findings is checked in the test above.
TEST_F(AuditCommand, ExitStatusFollowsWhatWasFound) {
  Put("proj/a.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}});
  Put("proj/asm.iam", {&fx::AssemblyClsid, "C:\\P\\asm.iam", 2, {{"C:\\P\\a.ipt", 1}}});
  // Run without -q so that the summary is written. It goes to the error stream, which leaves the
  // report itself empty when there is nothing to report.
  const ProgramRun clean = Run({"audit", tree_ / "proj"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_NE(clean.err.find("2 documents, 0 unreadable, 0 findings, "), std::string::npos)
      << clean.err;

  tree_.Add("proj/bad.iam", "no compound file");
  EXPECT_EQ(Run({"audit", "-q", tree_ / "proj"}).status, 1);

  // These are a target with a service pack, an empty target, options given to a command that does
  // not take them, and a missing folder. The first element spells out its type because the list's
  // element type cannot be deduced from bare braces. Refused arguments must leave standard output
  // empty.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"audit", "--target", "2024 SP1", tree_ / "proj"},
        {"audit", "--target", "", tree_ / "proj"},
        {"census", "--target", "2024", tree_ / "proj"},
        {"audit", "--order", tree_ / "proj"},
        {"audit", "-p", "Mass", tree_ / "proj"},
        {"audit"}}) {
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "");
  }
}

// A document saved by an older release than the target needs migration, one saved by a later
// release is newer than the target, and one saved by the target itself gives no row.
TEST_F(AuditCommand, TargetReleaseSortsDocumentsBySavingRelease) {
  Put("proj/old.ipt", {&fx::PartClsid, "C:\\P\\old.ipt", 1, {}, fx::Ver8(0, 11, 0x80, 13800)});
  Put("proj/mid.ipt", {&fx::PartClsid, "C:\\P\\mid.ipt", 2, {}, fx::Ver8(21, 27, 0x80, 13800)});
  Put("proj/new.ipt", {&fx::PartClsid, "C:\\P\\new.ipt", 3, {}, fx::Ver8(0, 28, 0x80, 13800)});
  struct Case {
    const char* target;
    std::vector<std::tuple<std::string, std::string>> expected;
  };
  // Targets are compared with their update: 2023.2 SP1 is newer than "2023" but equal to "2023.2",
  // so mid has a row for the first and none for the second. For "11" the document old is the one
  // without a row.
  const std::vector<Case> cases = {
      {"11", {{"newer than target", "mid"}, {"newer than target", "new"}}},
      {"2023",
       {{"needs migration", "old"}, {"newer than target", "mid"}, {"newer than target", "new"}}},
      {"2023.2", {{"needs migration", "old"}, {"newer than target", "new"}}},  // SP1 is 2023.2
      {"2024", {{"needs migration", "mid"}, {"needs migration", "old"}}},
      {"2025",
       {{"needs migration", "mid"}, {"needs migration", "new"}, {"needs migration", "old"}}},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run({"audit", "-q", "--target", c.target, tree_ / "proj"});
    std::vector<std::tuple<std::string, std::string>> seen;
    for (const auto& [finding, document, detail] : Findings(run)) {
      // Cuts "proj/" (5 characters) and ".ipt" (4) off: "proj/old.ipt" has 12 characters, and 12 -
      // 9 = 3 leaves "old". A document in another folder or with a longer extension would need
      // other numbers.
      const std::string name = document.substr(5, document.size() - 9);
      seen.emplace_back(finding, name);
      if (name == "mid") {
        EXPECT_EQ(detail.rfind("2023.2 SP1 (Build ", 0), 0u) << detail;
      }
    }
    // Copied because the case is const and both sides are sorted before the comparison, which
    // makes the order of rows irrelevant here.
    auto expected = c.expected;
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << c.target;
  }
}

TEST_F(AuditCommand, CensusCountsByReleaseOldestFirst) {
  Put("proj/a.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}, fx::Ver8(0, 28, 0x80, 13800)});
  Put("proj/b.ipt", {&fx::PartClsid, "C:\\P\\b.ipt", 2, {}, fx::Ver8(1, 20, 0x80, 13800)});
  Put("proj/c.iam", {&fx::AssemblyClsid, "C:\\P\\c.iam", 3, {}, fx::Ver8(0, 20, 0x80, 13800)});
  Put("proj/d.idw", {&fx::DrawingClsid, "C:\\P\\d.idw", 4, {}, fx::Ver8(20, 27, 0x80, 13800)});
  Put("proj/e.ipn", {&fx::PresentationClsid, "C:\\P\\e.ipn", 5, {}, fx::Ver8(0, 11, 0x80, 13800)});
  // There is no content from which to read a kind, yet the census must count this file among the
  // assemblies in its "unreadable" row; notes.txt must not appear at all.
  tree_.Add("proj/bad.iam", "no compound file");
  tree_.Add("proj/notes.txt", "not a document");

  const ProgramRun run = Run({"census", "-q", tree_ / "proj"});
  EXPECT_EQ(run.status, 1) << run.err;  // one document could not be read
  // The columns are release, documents, parts, assemblies, drawings and presentations. Releases
  // run from oldest to newest with "unreadable" last, and this format has no heading row, unlike
  // the CSV below.
  EXPECT_EQ(Rows(run.out), (std::vector<std::vector<std::string>>{
                               {"11", "1", "0", "0", "0", "1"},
                               {"2016", "2", "1", "1", "0", "0"},  // 2016 and 2016 SP1
                               {"2023.2", "1", "0", "0", "1", "0"},
                               {"2024", "1", "1", "0", "0", "0"},
                               {"unreadable", "1", "0", "1", "0", "0"},
                           }));
  const ProgramRun csv = Run({"census", "-q", "--format", "csv", tree_ / "proj"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "Release,Documents,Parts,Assemblies,Drawings,Presentations");
  // A workbook holds the table too.
  const std::string workbook = scratch_ / "census.xls";
  // Writing to a file does not change the status: the unreadable document still gives 1.
  EXPECT_EQ(Run({"census", "-q", tree_ / "proj", "-o", workbook}).status, 1);
  EXPECT_EQ(test::ReadAll(workbook).substr(0, 4), "\xD0\xCF\x11\xE0");
  const ProgramRun json = Run({"census", "-q", "--format=json", tree_ / "proj"});
  // JSON output has one object to a line, the oldest release first, with the release as a string
  // and the counts as numbers.
  EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
            "{\"Release\":\"11\",\"Documents\":1,\"Parts\":0,\"Assemblies\":0,\"Drawings\":0,"
            "\"Presentations\":1}");
}

// A place is a file within its real folder. Symbolic links lead back to a place already counted,
// and hard links in one folder count once, but a hard link in another folder counts again.
TEST_F(AuditCommand, CensusCountsEachPlaceOnce) {
  Put("proj/a/p.ipt", {&fx::PartClsid, "C:\\P\\a\\p.ipt", 1, {}, fx::Ver8(0, 28, 0x80, 13800)});
  Put("proj/a/q.iam", {&fx::AssemblyClsid, "C:\\P\\a\\q.iam", 2, {}});
  // The same documents again: through a link to the folder, links to the files (one from the
  // folder itself) and a hard link beside the file; a dangling link cannot be read.
  tree_.Link("proj/b-via", "a");
  // A relative link target is resolved from the folder holding the link, here proj/c, hence the
  // step up.
  tree_.Link("proj/c/p-link.ipt", "../a/p.ipt");
  tree_.Link("proj/a/q-link.iam", "q.iam");
  // link() takes the existing file first and the new name second. The rest of the test relies on
  // the link, so a failure ends the test here.
  ASSERT_EQ(::link((tree_ / "proj/a/p.ipt").c_str(), (tree_ / "proj/a/p-hard.ipt").c_str()), 0);
  tree_.Link("proj/c/gone.ipt", "nowhere.ipt");
  // A hard link in another folder is another place; a dot folder is not walked.
  tree_.Add("proj/d/");
  ASSERT_EQ(::link((tree_ / "proj/a/p.ipt").c_str(), (tree_ / "proj/d/p.ipt").c_str()), 0);
  Put("proj/.hidden/h.ipt", {&fx::PartClsid, "C:\\P\\h.ipt", 3, {}});
  tree_.Add("proj/d/bad.idw", "no compound file");

  // The counts must not depend on how many jobs share the work, so one job and eight must give the
  // same rows.
  for (const std::string& jobs : {"1", "8"}) {
    const ProgramRun run = Run({"census", "-q", "--jobs", jobs, tree_ / "proj"});
    EXPECT_EQ(run.status, 1) << run.err;
    // 2016 is q.iam alone; h.ipt would add a part if .hidden were walked. 2024 is p.ipt in proj/a
    // and in proj/d. The unreadable two are the dangling gone.ipt, counted as a part, and bad.idw,
    // counted as a drawing.
    EXPECT_EQ(Rows(run.out), (std::vector<std::vector<std::string>>{
                                 {"2016", "1", "0", "1", "0", "0"},
                                 {"2024", "2", "2", "0", "0", "0"},
                                 {"unreadable", "2", "1", "0", "1", "0"},
                             }))
        << "--jobs " << jobs;
  }
}

TEST_F(AuditCommand, CensusOrderPlacesEveryDocumentAfterWhatItReferences) {
  // A drawing of an assembly of a sub-assembly and parts, listed before them in the walk.
  Put("proj/a-sheet.idw", {&fx::DrawingClsid, "C:\\P\\a-sheet.idw", 1, {{"C:\\P\\b-top.iam", 2}}});
  Put("proj/b-top.iam", {&fx::AssemblyClsid,
                         "C:\\P\\b-top.iam",
                         2,
                         {{"C:\\P\\sub\\c-sub.iam", 3}, {"C:\\P\\z-part.ipt", 5}}});
  Put("proj/sub/c-sub.iam",
      {&fx::AssemblyClsid, "C:\\P\\sub\\c-sub.iam", 3, {{"C:\\P\\sub\\d-part.ipt", 4}}});
  Put("proj/sub/d-part.ipt", {&fx::PartClsid, "C:\\P\\sub\\d-part.ipt", 4, {}});
  Put("proj/z-part.ipt", {&fx::PartClsid, "C:\\P\\z-part.ipt", 5, {}});
  Put("proj/show.ipn", {&fx::PresentationClsid, "C:\\P\\show.ipn", 6, {{"C:\\P\\b-top.iam", 2}}});

  const ProgramRun run = Run({"census", "-q", "--order", tree_ / "proj"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Without a cycle nothing is written to the error stream, whereas the cycle below is reported
  // even with -q.
  EXPECT_EQ(run.err, "");
  std::vector<std::string> order;
  for (const auto& row : Rows(run.out)) {
    ASSERT_EQ(row.size(), 3u);
    // The first column numbers the rows from 1; order still holds only the earlier rows at this
    // point.
    EXPECT_EQ(row[0], std::to_string(order.size() + 1));
    EXPECT_EQ(row[2], "2016");
    order.push_back(row[1].substr(row[1].rfind('/') + 1));
  }
  // Parts first (in walk order: the tree's own files before its subfolders), then assemblies
  // from the bottom up, then the presentation and the drawing.
  EXPECT_EQ(order, (std::vector<std::string>{"z-part.ipt", "d-part.ipt", "c-sub.iam", "b-top.iam",
                                             "show.ipn", "a-sheet.idw"}));

  // A cycle: each assembly references the other; one reference gives way, and is named.
  TempTree cycle;
  // Two assemblies with designs 1 and 2 reference each other. 3 - design gives the other one's
  // number: 3 - 1 = 2 and 3 - 2 = 1. Both also reference leaf.ipt, which is outside the cycle.
  for (const auto& [name, other, design] :
       {std::tuple{"one.iam", "two.iam", 1}, std::tuple{"two.iam", "one.iam", 2}}) {
    cycle.Add(name, "");
    test::WriteAll(cycle / name,
                   Bytes({&fx::AssemblyClsid,
                          std::string("C:\\Q\\") + name,
                          static_cast<std::uint8_t>(design),
                          {{std::string("C:\\Q\\") + other, static_cast<std::uint8_t>(3 - design)},
                           {"C:\\Q\\leaf.ipt", 9}}}));
  }
  cycle.Add("leaf.ipt", "");
  test::WriteAll(cycle / "leaf.ipt", Bytes({&fx::PartClsid, "C:\\Q\\leaf.ipt", 9, {}}));
  const ProgramRun broken = Run({"census", "-q", "--order", cycle.Root()});
  // A cycle is not a failure: every document still gets a row and the status stays 0.
  EXPECT_EQ(broken.status, 0) << broken.err;
  const auto rows = Rows(broken.out);
  ASSERT_EQ(rows.size(), 3u) << broken.out;
  // Both assemblies need the leaf, so it must come first whichever reference gives way. Which
  // assembly follows is left open, and the message is checked against the rows actually printed.
  EXPECT_EQ(rows[0][1], cycle / "leaf.ipt");
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
  EXPECT_NE(broken.err.find("vellum-report: a cycle of references: "), std::string::npos);
  // The message names the document placed first and the one it references.
  EXPECT_NE(broken.err.find(rows[1][1] + " is placed before " + rows[2][1]), std::string::npos)
      << broken.err;
}

TEST_F(AuditCommand, WhereUsedAtEveryLevelListsEachUserOnceAtItsLowestLevel) {
  Put("proj/p.ipt", {&fx::PartClsid, "C:\\P\\p.ipt", 1, {}});
  Put("proj/sub.iam", {&fx::AssemblyClsid, "C:\\P\\sub.iam", 2, {{"C:\\P\\p.ipt", 1}}});
  Put("proj/a/top1.iam", {&fx::AssemblyClsid, "C:\\P\\a\\top1.iam", 3, {{"C:\\P\\sub.iam", 2}}});
  // Uses the part directly as well: listed at level 1 only.
  Put("proj/b/top2.iam",
      {&fx::AssemblyClsid, "C:\\P\\b\\top2.iam", 4, {{"C:\\P\\sub.iam", 2}, {"C:\\P\\p.ipt", 1}}});
  Put("proj/sheet.idw", {&fx::DrawingClsid, "C:\\P\\sheet.idw", 5, {{"C:\\P\\sub.iam", 2}}});
  Put("proj/c/big.iam", {&fx::AssemblyClsid, "C:\\P\\c\\big.iam", 6, {{"C:\\P\\a\\top1.iam", 3}}});
  // A cycle above: each uses the other.
  Put("proj/d/c1.iam", {&fx::AssemblyClsid,
                        "C:\\P\\d\\c1.iam",
                        7,
                        {{"C:\\P\\c\\big.iam", 6}, {"C:\\P\\d\\c2.iam", 8}}});
  Put("proj/d/c2.iam", {&fx::AssemblyClsid, "C:\\P\\d\\c2.iam", 8, {{"C:\\P\\d\\c1.iam", 7}}});
  Put("proj/q.ipt", {&fx::PartClsid, "C:\\P\\q.ipt", 9, {}});
  Put("proj/other.iam", {&fx::AssemblyClsid, "C:\\P\\other.iam", 10, {{"C:\\P\\q.ipt", 9}}});

  using Use = std::tuple<std::string, std::string, std::string>;  // level, via, file name
  // Runs where-used on p.ipt with the given options and keeps three columns of each row. Index 3
  // is the file name, because Level, Via and Browsername come before it.
  auto uses = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"where-used", "-q", tree_ / "proj/p.ipt", tree_ / "proj"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Use> found;
    for (const auto& row : Rows(run.out)) {
      EXPECT_EQ(row.size(), 11u);
      if (row.size() >= 4) found.emplace_back(row[0], row[1], row[3]);
    }
    return found;
  };
  // Listed in sorted order so that it can be compared with sorted(uses(...)) and cut by position
  // below. c2.iam also uses c1.iam, but c1.iam is already listed at level 4, which is where the
  // cycle stops. other.iam uses only q.ipt and must not appear.
  const std::vector<Use> all = {
      {"1", "p.ipt", "sub.iam"},
      {"1", "p.ipt", "top2.iam"},
      {"2", "p.ipt > sub.iam", "sheet.idw"},
      {"2", "p.ipt > sub.iam", "top1.iam"},
      {"3", "p.ipt > sub.iam > top1.iam", "big.iam"},
      {"4", "p.ipt > sub.iam > top1.iam > big.iam", "c1.iam"},
      {"5", "p.ipt > sub.iam > top1.iam > big.iam > c1.iam", "c2.iam"},
  };
  auto sorted = [](std::vector<Use> v) {
    std::stable_sort(v.begin(), v.end());  // within a level, folders in enumeration order
    return v;
  };
  const std::vector<Use> levels = uses({"--levels", "all"});
  EXPECT_EQ(sorted(levels), all);
  // Checks the rows as printed, before sorting. Comparing levels as text works here because they
  // all have one digit.
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end(), [](const Use& a, const Use& b) {
    return std::get<0>(a) < std::get<0>(b);
  }));  // breadth first
  // The first four entries of all are exactly those of levels 1 and 2.
  EXPECT_EQ(sorted(uses({"--levels=2"})), std::vector<Use>(all.begin(), all.begin() + 4));
  // Top: used by no document (cycles use each other), and drawings.
  EXPECT_EQ(sorted(uses({"--levels", "all", "--top"})), (std::vector<Use>{all[1], all[2]}));

  // The part's own users without --levels: the nine columns, as before.
  const ProgramRun plain = Run({"where-used", "-q", tree_ / "proj/p.ipt", tree_ / "proj"});
  // The two direct users are sub.iam and top2.iam.
  EXPECT_EQ(Rows(plain.out).size(), 2u);
  for (const auto& row : Rows(plain.out)) EXPECT_EQ(row.size(), 9u);

  const ProgramRun csv = Run({"where-used", "-q", "--levels", "1", "-p", "Part Number", "--format",
                              "csv", tree_ / "proj/p.ipt", tree_ / "proj"});
  // With --levels, Level and Via come before the nine usual columns, and a property asked for with
  // -p follows them.
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "Level,Via,Browsername,Filename,Path,Dirty,HealthStatus,Compacted,VersionCreated,"
            "VersionLastSaved,InternalName,Part Number");
  // A level count must be a positive number or "all"; zero, text, a negative number and an empty
  // value are refused with status 2.
  for (const char* bad : {"0", "x", "-1", ""}) {
    EXPECT_EQ(Run({"where-used", "--levels", bad, tree_ / "proj/p.ipt", tree_ / "proj"}).status, 2)
        << bad;
  }
  EXPECT_EQ(Run({"check", "--top", tree_ / "proj"}).status, 2);
}

TEST_F(AuditCommand, DiffOfAReportAndTheFolderSearchedNow) {
  Put("proj/a.ipt", {&fx::PartClsid, "C:\\P\\a.ipt", 1, {}});
  Put("proj/b.ipt", {&fx::PartClsid, "C:\\P\\b.ipt", 2, {}});
  const std::string report = scratch_ / "before.jsonl";
  // The later steps compare against this report, so the test ends here if it cannot be written.
  ASSERT_EQ(Run({"search", "-q", tree_ / "proj", "-o", report}).status, 0);
  const ProgramRun same = Run({"diff", report, tree_ / "proj"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");

  tree_.Add("proj/sub/");
  // The folder is made first because rename() does not create it. The content is untouched, so the
  // document keeps its internal name and only its place differs.
  ASSERT_EQ(std::rename((tree_ / "proj/a.ipt").c_str(), (tree_ / "proj/sub/a.ipt").c_str()), 0);
  // Same path and design but a later saving release, which is what makes this "re-saved" and not a
  // different document.
  Put("proj/b.ipt", {&fx::PartClsid, "C:\\P\\b.ipt", 2, {}, fx::Ver8(0, 28, 0x80, 13800)});
  const ProgramRun run = Run({"diff", "-q", report, tree_ / "proj", "--format", "csv"});
  // Differences give 3, as findings do in an audit; the unchanged folder above gives 0.
  EXPECT_EQ(run.status, 3) << run.err;
  const std::string root = tree_ / "proj/";
  // A re-saved row holds the two releases, quoted because they contain a comma. A moved row has
  // the new path as Document, the old one under Before and nothing under After.
  EXPECT_EQ(run.out,
            "Change,Document,Before,After\r\n"
            "re-saved," +
                root +
                "b.ipt,\"2016 (Build 200138000, 138)\","
                "\"2024 (Build 280138000, 138)\"\r\n"
                "moved," +
                root + "sub/a.ipt," + root + "a.ipt,\r\n");
  // A report that does not exist is an error with status 2, not a difference with status 3.
  EXPECT_EQ(Run({"diff", report, scratch_ / "absent.csv"}).status, 2);
}

}  // namespace
}  // namespace vellum
