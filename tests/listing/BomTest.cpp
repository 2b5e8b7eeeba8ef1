// Bills of materials from small assemblies on disk: totals through sub-assemblies, cycles,
// merged part numbers, missing files and lists that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "TempTree.h"
#include "listing/Bom.h"
#include "records/Files.h"

namespace vellum {
namespace {

using Strings = std::vector<std::string>;

// Writes small assemblies and parts into a temporary tree, gathers their bill of materials and
// compares the rows as short strings. Document builds a file whose table and occurrence list come
// from Placement values, with internal names derived from file names through SeedOf, so a
// reference and its target agree without sharing any state. The Bom fixture's Gather starts at
// top.iam and keeps the rows and problem messages, so files must be added before it is called, and
// a test that gathers twice clears the messages itself if it counts them.
std::uint8_t SeedOf(const std::string& name) {
  std::uint8_t seed = 7;
  for (const char c : name) seed = static_cast<std::uint8_t>(seed * 31 + c);
  return seed;
}

// An entry of an assembly's table and how many times the assembly places it.
struct Placement {
  std::string file;
  std::uint32_t times = 1;
  std::uint32_t flags = 1;  // 0x10 iPart factory, 0x21 member
};

// Each placement gives one table entry and as many occurrence records as it has times, tied
// together by refId. Without placements no list is written.
std::string Document(const std::string& name, const test::Clsid& kind,
                     const std::vector<Placement>& placements = {},
                     const std::string& partNumber = {}, bool readableList = true) {
  test::DocumentLayout layout;
  // The same function gives the id in the file itself and in any entry naming it. The seed is a
  // single byte, so two different names can share one; new file names in a test should be checked
  // for that.
  layout.internalName = test::Id16(SeedOf(name));
  layout.storedPath = "C:\\Work\\" + name;
  std::vector<test::OccurrenceLayout> records;
  std::uint32_t refId = 0;
  for (const Placement& p : placements) {
    test::EntryLayout e;
    e.path = "C:\\Work\\" + p.file;
    e.internalName = test::Id16(SeedOf(p.file));
    e.refId = ++refId;
    e.flags = p.flags;
    if (p.flags == 0x21) e.memberRow = "Row";
    layout.entries.push_back(e);
    // Indexes start again at 1 for each entry: {"sub.iam", 2} as first entry gives the records (1,
    // 1) and (1, 2).
    for (std::uint32_t k = 1; k <= p.times; ++k) {
      test::OccurrenceLayout r;
      r.refId = refId;
      r.index = k;
      records.push_back(r);
    }
  }
  if (!placements.empty()) {
    // Forty bytes of 1 stand where the list belongs, while the table before them stays intact. The
    // children are then known but not their quantities.
    layout.tail = readableList ? test::OccurrenceList(12, records) : std::string(40, '\x01');
  }
  std::vector<test::StreamData> streams = test::DocumentStreams(layout);
  if (!partNumber.empty()) {
    // Property 5 of this set is the part number. It is left out when empty, so a file can have
    // none at all.
    streams.push_back(
        {test::DesignTracking, test::PropertySetWith({{5, test::TextValue(partNumber)}})});
  }
  return test::WriteCompoundFile(streams, kind);
}

std::string Part(const std::string& name, const std::string& partNumber = {}) {
  return Document(name, test::PartClsid, {}, partNumber);
}
std::string Assembly(const std::string& name, const std::vector<Placement>& placements,
                     bool readableList = true) {
  return Document(name, test::AssemblyClsid, placements, {}, readableList);
}

// Each row as "item quantity file health".
Strings RowsOf(const Files& files) {
  Strings rows;
  // Item counts from 1, so the loop includes Count().
  for (std::size_t i = 1; i <= files.Count(); ++i) {
    const File& f = *files.Item(i);
    const PropertyCells& cells = f.Properties();
    // Cell 0 is the item number and cell 1 the quantity, which is null when unknown and shown as
    // "?". Health is added only when it is not up to date, which keeps ordinary rows short.
    rows.push_back(cells.at(0)->text + " " + (cells.at(1) ? cells.at(1)->text : "?") + " " +
                   std::string(f.Name()) + (f.HealthStatus() == "UpToDateHealth" ? "" : " " + f.HealthStatus()));
  }
  return rows;
}

class Bom : public ::testing::Test {
 protected:
  // Replaces files but appends to problems, so messages of an earlier call remain until cleared.
  BomResult Gather(BomView view, std::size_t levels = 1, std::string merge = {}) {
    BomOptions options;
    options.view = view;
    options.levels = levels;
    options.mergeProperty = std::move(merge);
    options.readThreads = 2;
    options.onProblem = [this](const std::string& path, const std::string& problem) {
      // Only the file name is kept, as the temporary tree's path differs from run to run. A path
      // without a slash stays whole, since npos + 1 is 0.
      problems.push_back(path.substr(path.rfind('/') + 1) + ": " + problem);
    };
    BomResult result = GatherBom(tree / "top.iam", options);
    files = result.files;
    return result;
  }
  Strings Rows() const { return RowsOf(*files); }

  std::shared_ptr<Files> files;  // the rows of the last Gather
  test::TempTree tree;
  Strings problems;
};

TEST_F(Bom, ASubAssemblyPlacedTwiceMultipliesItsParts) {
  tree.Add("top.iam", Assembly("top.iam", {{"sub.iam", 2}, {"plate.ipt", 1}}));
  tree.Add("sub.iam", Assembly("sub.iam", {{"bolt.ipt", 3}}));
  tree.Add("bolt.ipt", Part("bolt.ipt"));
  tree.Add("plate.ipt", Part("plate.ipt"));

  BomResult result = Gather(BomView::PartsOnly);
  EXPECT_FALSE(result.openError);
  // Two sub-assemblies with three bolts each make 6.
  EXPECT_EQ(Rows(), (Strings{"1 6 bolt.ipt", "2 1 plate.ipt"}));
  EXPECT_EQ(files->PropertyColumns(), (Strings{"Item", "Quantity"}));
  EXPECT_EQ(files->LeadingColumns(), 2u);

  Gather(BomView::Structured);
  // With the default of one level the sub-assembly is a row and its bolts are not shown.
  EXPECT_EQ(Rows(), (Strings{"1 2 sub.iam", "2 1 plate.ipt"}));
  result = Gather(BomView::Structured, BomOptions::AllLevels);
  // Quantities here are per parent: item 1.1 says 3 bolts in one sub.iam, not the total of 6.
  EXPECT_EQ(Rows(), (Strings{"1 2 sub.iam", "1.1 3 bolt.ipt", "2 1 plate.ipt"}));
  EXPECT_EQ(result.documentsRead, 4u);
  EXPECT_TRUE(problems.empty());
}

TEST_F(Bom, AStoppedRunListsWhatItHadCountedAndReadsNoFurther) {
  tree.Add("top.iam", Assembly("top.iam", {{"sub.iam", 2}, {"plate.ipt", 1}}));
  tree.Add("sub.iam", Assembly("sub.iam", {{"bolt.ipt", 3}}));
  tree.Add("bolt.ipt", Part("bolt.ipt"));
  tree.Add("plate.ipt", Part("plate.ipt"));
  StopFlag stop{false};
  BomOptions options;
  options.view = BomView::Structured;
  options.levels = BomOptions::AllLevels;
  options.stop = &stop;
  // Stop is chosen as the sub-assembly is read: its own parts are not.
  Strings read;
  // The flag is raised from inside the run. The rows of top.iam were counted by then and stay, but
  // nothing below sub.iam may be read.
  options.onDocument = [&](const std::string& path) {
    read.push_back(path.substr(path.rfind('/') + 1));
    if (read.back() == "sub.iam") stop = true;
  };
  const BomResult result = GatherBom(tree / "top.iam", options);
  EXPECT_EQ(RowsOf(*result.files), (Strings{"1 2 sub.iam", "2 1 plate.ipt"}));
  EXPECT_EQ(std::count(read.begin(), read.end(), "bolt.ipt"), 0);
}

// The same sub-assembly below two others is one file read once, its parts summed over both.
TEST_F(Bom, TotalsSumOverEveryPath) {
  tree.Add("top.iam", Assembly("top.iam", {{"left.iam", 1}, {"right.iam", 2}, {"bolt.ipt", 1}}));
  tree.Add("left.iam", Assembly("left.iam", {{"hinge.iam", 2}}));
  tree.Add("right.iam", Assembly("right.iam", {{"hinge.iam", 1}}));
  tree.Add("hinge.iam", Assembly("hinge.iam", {{"bolt.ipt", 4}}));
  tree.Add("bolt.ipt", Part("bolt.ipt"));
  const BomResult result = Gather(BomView::PartsOnly);
  // 1 + 4 * (1*2 + 2*1)
  EXPECT_EQ(Rows(), (Strings{"1 17 bolt.ipt"}));
  // Five files for six placements: hinge.iam is reached by two paths and read once.
  EXPECT_EQ(result.documentsRead, 5u);
}

TEST_F(Bom, ACycleIsNamedAndNotFollowed) {
  tree.Add("top.iam", Assembly("top.iam", {{"a.iam", 1}}));
  // The cycle runs from a.iam to b.iam and back. pin.ipt hangs on a.iam outside it and must still
  // be counted once per a.iam.
  tree.Add("a.iam", Assembly("a.iam", {{"b.iam", 1}, {"pin.ipt", 2}}));
  tree.Add("b.iam", Assembly("b.iam", {{"a.iam", 1}}));
  tree.Add("pin.ipt", Part("pin.ipt"));
  Gather(BomView::PartsOnly);
  EXPECT_EQ(Rows(), (Strings{"1 2 pin.ipt"}));
  // The message is filed under the assembly that recurs and names the one through which it does.
  EXPECT_EQ(problems, (Strings{"a.iam: the assembly places itself through " + tree / "b.iam" +
                               ": not followed"}));
  problems.clear();
  // The placement that closes the cycle is listed, not expanded.
  Gather(BomView::Structured, BomOptions::AllLevels);
  EXPECT_EQ(Rows(), (Strings{"1 1 a.iam", "1.1 1 b.iam", "1.1.1 1 a.iam", "1.2 2 pin.ipt"}));
  EXPECT_EQ(problems.size(), 1u);
}

TEST_F(Bom, MissingFilesAndUnreadableListsStandAsRows) {
  // Three kinds of trouble: gone.iam is never written, odd.iam has an unreadable list, and bad.ipt
  // is no document.
  tree.Add("top.iam", Assembly("top.iam", {{"gone.iam", 2}, {"odd.iam", 1}, {"bad.ipt", 3}}));
  tree.Add("odd.iam", Assembly("odd.iam", {{"pin.ipt", 5}}, false));
  tree.Add("pin.ipt", Part("pin.ipt"));
  tree.Add("bad.ipt", "not a document");
  const BomResult result = Gather(BomView::PartsOnly);
  // All three keep the quantity top.iam gives them. odd.iam stands for itself, because its parts
  // cannot be counted. These rows are in file-name order, whereas the structured view below
  // follows the assembly's table.
  EXPECT_EQ(Rows(),
            (Strings{"1 3 bad.ipt InErrorHealth", "2 2 gone.iam DeletedHealth", "3 1 odd.iam"}));
  EXPECT_EQ(result.unreadable, 2u);
  EXPECT_EQ(problems,
            (Strings{"odd.iam: no occurrence list could be read after the references table"}));

  // Expanded, the unreadable list gives its rows without quantities, never a guess.
  problems.clear();
  Gather(BomView::Structured, BomOptions::AllLevels);
  EXPECT_EQ(Rows(), (Strings{"1 2 gone.iam DeletedHealth", "2 1 odd.iam", "2.1 ? pin.ipt",
                             "3 3 bad.ipt InErrorHealth"}));
  EXPECT_EQ(problems.size(), 1u);
}

TEST_F(Bom, AnIPartFactoryIsNoRowItsMembersAre) {
  // The factory has no occurrences and flag 0x10; the members carry the quantities. Both views
  // must leave it out, and it must not use up an item number.
  tree.Add("top.iam",
           Assembly("top.iam",
                    {{"bolts.ipt", 0, 0x10}, {"bolt-m6.ipt", 2, 0x21}, {"bolt-m8.ipt", 1, 0x21}}));
  for (const char* name : {"bolts.ipt", "bolt-m6.ipt", "bolt-m8.ipt"}) tree.Add(name, Part(name));
  Gather(BomView::Structured);
  EXPECT_EQ(Rows(), (Strings{"1 2 bolt-m6.ipt", "2 1 bolt-m8.ipt"}));
  Gather(BomView::PartsOnly);
  EXPECT_EQ(Rows(), (Strings{"1 2 bolt-m6.ipt", "2 1 bolt-m8.ipt"}));
}

TEST_F(Bom, EqualPartNumbersMerge) {
  tree.Add("top.iam",
           Assembly("top.iam", {{"a.ipt", 2}, {"b.ipt", 3}, {"c.ipt", 1}, {"d.ipt", 4}}));
  tree.Add("a.ipt", Part("a.ipt", "SCREW-1"));
  tree.Add("b.ipt", Part("b.ipt", "PIN-2"));
  tree.Add("c.ipt", Part("c.ipt", "SCREW-1"));
  tree.Add("d.ipt", Part("d.ipt"));  // no part number: never merged
  Gather(BomView::Structured, 1, "Part Number");
  // a.ipt and c.ipt share SCREW-1, so 2 + 1 = 3 goes to the first of them and c.ipt has no row.
  EXPECT_EQ(Rows(), (Strings{"1 3 a.ipt", "2 3 b.ipt", "3 4 d.ipt"}));
  // The property name is matched without regard to case.
  Gather(BomView::PartsOnly, 1, "part number");
  EXPECT_EQ(Rows(), (Strings{"1 3 a.ipt", "2 3 b.ipt", "3 4 d.ipt"}));
}

TEST_F(Bom, TheChosenDocumentMustBeAReadableAssembly) {
  // A valid document of the wrong kind is tried first, then under the same name a file that is no
  // document.
  tree.Add("top.iam", Part("top.iam"));
  EXPECT_TRUE(Gather(BomView::PartsOnly).openError);
  tree.Add("top.iam", "not a document");
  EXPECT_TRUE(Gather(BomView::Structured).openError);
  // A failed run must still supply an empty list, since files is dereferenced here.
  EXPECT_EQ(files->Count(), 0u);
}

}  // namespace
}  // namespace vellum
