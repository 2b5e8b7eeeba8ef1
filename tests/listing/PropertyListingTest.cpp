// Document properties through the listing: the samples against properties.tsv, damaged sets
// named once with the nine facts still listed, and no property read when no column is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "Fixtures.h"
#include "SampleTables.h"
#include "TempTree.h"
#include "inventor/InventorServer.h"
#include "listing/Extraction.h"
#include "listing/Listing.h"
#include "listing/Project.h"
#include "records/Files.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Strings = std::vector<std::string>;

using test::UnescapeTableText;

// The cells of a table line after the first one; that first cell, the document's path, becomes the
// key of the map.
struct TableRow {
  std::string name, value, set, type;
};

// Changes only A to Z, by adding 32; other bytes, such as those of UTF-8 letters, stay as they
// are.
std::string Lower(std::string s) {
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return s;
}

// The label is picked by the enumerator's number, so this list must keep the order of
// PropertyStream. A new stream needs a label here, or the index runs past the end.
const char* SetLabel(PropertyStream stream) {
  constexpr const char* labels[] = {"summary", "docsummary", "design", "custom"};
  return labels[static_cast<int>(stream)];
}

// Indexed by number like SetLabel, so the labels must follow the order of PropertyCell::Kind.
const char* TypeLabel(PropertyCell::Kind kind) {
  constexpr const char* labels[] = {"VT_LPWSTR", "VT_R8", "VT_FILETIME", "VT_I4", "VT_BOOL"};
  return labels[static_cast<int>(kind)];
}

class PropertyListing : public ::testing::Test {};

TEST_F(PropertyListing, TheSamplesListExactlyThePropertiesOfTheTable) {
  const fs::path samples = VELLUM_SAMPLES_DIR;
  // The samples may be absent on a machine; then the test is skipped, not failed.
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no samples at " << samples;
  std::map<std::string, std::vector<TableRow>> table;
  Strings columns;  // every predefined property, then every custom name of the table
  for (const PredefinedInfo& info : PredefinedProperties) columns.emplace_back(info.name);
  std::set<std::string> customNames;
  std::size_t tableRows = 0, rowsUnderTheirName = 0;
  std::ifstream tsv(samples / "properties.tsv");
  std::string line;
  // Drops the heading line.
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    Strings cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    // Reading up to tabs yields no cell after a final tab, so an empty last cell is added by hand;
    // otherwise such a line would have four cells and fail the check below.
    if (line.back() == '\t') cells.emplace_back();
    ASSERT_EQ(cells.size(), 5u) << line;
    table[cells[0]].push_back({cells[1], UnescapeTableText(cells[2]), cells[3], cells[4]});
    ++tableRows;
    // The insert is tried only for custom rows and succeeds once per name, so each custom name
    // becomes one column however many documents have it.
    if (cells[3] == "custom" && customNames.insert(cells[1]).second) {
      // A custom name that equals a predefined one needs the prefix custom:, as the bare name
      // would choose the predefined property.
      columns.push_back(ParsePropertyColumn(cells[1])->predefined ? "custom:" + cells[1]
                                                                  : cells[1]);
    }
  }

  const std::shared_ptr<ApprenticeServerComponent> server = CreateApprenticeServer();
  ListingOptions options;
  options.server = server;
  options.readThreads = 4;
  options.propertyColumns = columns;
  Strings failures, problems;
  options.onFailure = [&](const ScanFailure& f) { failures.push_back(f.description); };
  options.onPropertyProblem = [&](const std::string&, const std::string& p) {
    problems.push_back(p);
  };
  const ListingResult result = RunGathering(ListingMode::Search, samples.string(), options);
  Files& files = *result.files;
  // The one sample that is no compound file.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("GreyT shaft hub.ipt"), std::string::npos) << failures[0];
  // A search lists part files; the other documents go through the same record step.
  std::ifstream documents(samples / "expected.tsv");
  std::getline(documents, line);
  std::size_t count = 0;
  // The same columns as in the run, so that records added by hand line up with those of the
  // search.
  const PropertyChoice choice = ChoosePropertyColumns(files, columns);
  while (std::getline(documents, line)) {
    ++count;
    const std::string path = line.substr(0, line.find('\t'));
    // Part files were already recorded by the search; adding them again would give them two
    // records and break the count.
    if (!path.ends_with(".ipt")) AddDocumentRecord(files, *server->Open(samples / path), choice);
  }
  EXPECT_EQ(problems, Strings{});
  ASSERT_EQ(files.Count(), count);
  ASSERT_EQ(files.PropertyColumns(), columns);

  for (std::size_t i = 1; i <= files.Count(); ++i) {
    const File& record = *files.Item(i);
    // Paths relative to the samples folder, with forward slashes, are the keys of the table.
    const std::string path =
        fs::relative(fs::path(record.Path()) / record.Name(), samples).generic_string();
    SCOPED_TRACE(path);
    // A document without rows in the table gets an empty list here, so any property listed for it
    // is a mismatch.
    const std::vector<TableRow>& stored = table[path];
    Strings listed, expected;
    // There is one cell per column, empty when the document lacks the property, so the index k
    // fits both lists.
    ASSERT_EQ(record.Properties().size(), columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const PropertyColumn column = *ParsePropertyColumn(columns[k]);
      // A custom column is compared under its bare name, without the prefix custom:.
      const std::string name = column.predefined ? columns[k] : column.customName;
      const char* set =
          column.predefined
              ? SetLabel(PredefinedProperties[static_cast<std::size_t>(*column.predefined)].stream)
              : "custom";
      if (const auto& cell = record.Properties()[k]) {
        listed.push_back(name + " | " + cell->text + " | " + set + " | " + TypeLabel(cell->kind));
      }
      // A custom name selects the one stored under it, else one stored in another case.
      const TableRow* found = nullptr;
      // An exact match needs the same set and the same name, since one name can stand in both a
      // predefined and a custom set.
      for (const TableRow& row : stored) {
        if (row.set == (column.predefined ? set : "custom") && row.name == name) found = &row;
      }
      // Adds 1 for a row found under its exact name. A match in another case, found below, is left
      // out because that row is counted under its own column.
      rowsUnderTheirName += found != nullptr;
      for (const TableRow& row : stored) {
        // Tried only for custom columns without an exact match; once a row is found the condition
        // fails for the rest, so the first one in the table wins.
        if (!found && !column.predefined && row.set == "custom" && Lower(row.name) == Lower(name))
          found = &row;
      }
      if (found) {
        expected.push_back(name + " | " + found->value + " | " + set + " | " + found->type);
      }
    }
    EXPECT_EQ(listed, expected);
  }
  // Closes the gap the comparison leaves: a table row for a document that was never listed would
  // go unnoticed above, but makes this sum too small.
  EXPECT_EQ(rowsUnderTheirName, tableRows);
}

// A part whose design-tracking set is given, the rest of it plain.
std::string PartWith(const std::string& design, const std::string& internalName) {
  test::DocumentLayout layout;
  layout.internalName = internalName;
  std::vector<test::StreamData> streams = test::DocumentStreams(layout);
  streams.push_back({test::DesignTracking, design});
  return test::WriteCompoundFile(streams, test::PartClsid);
}

// Works on its own copy, so the good set can be damaged in a different place for each file.
std::string Patched(std::string s, std::size_t at, std::uint32_t v) {
  test::PutU32(s, at, v);
  return s;
}

class DamagedSets : public PropertyListing {
 protected:
  void SetUp() override {
    const std::string good =
        test::PropertySetWith({{5, test::TextValue("P-1")}, {58, test::RealValue(2.5)}});
    // The set starts at 48: n at 52, the second entry's offset at 68.
    tree_.Add("good.ipt", PartWith(good, test::Id16(1)));
    // The set claims 5000 entries where it holds two.
    tree_.Add("count.ipt", PartWith(Patched(good, 52, 5000), test::Id16(2)));
    // The second entry, the mass, points far beyond the end of the data, while the first one, the
    // part number, is intact.
    tree_.Add("offset.ipt", PartWith(Patched(good, 68, 0x7FFFFFF0), test::Id16(3)));
    // An assembly with the damaged part twice.
    test::DocumentLayout assembly;
    assembly.storedPath = "C:\\P\\asm.iam";
    test::EntryLayout entry;
    entry.path = "C:\\P\\count.ipt";
    entry.internalName = test::Id16(2);
    assembly.entries = {entry, entry};
    std::vector<test::StreamData> streams = test::DocumentStreams(assembly);
    streams.push_back({test::DesignTracking, test::PropertySetWith({{58, test::RealValue(1250)}})});
    // In a custom set the entry 0 is the dictionary that gives names to the numbers: it calls
    // property 2 Title, and property 2 holds Frame.
    streams.push_back(
        {test::UserDefined, test::PropertySetWith({{0, test::DictionaryValue({{2, "Title"}})},
                                                   {2, test::TextValue("Frame")}})});
    tree_.Add("asm.iam", test::WriteCompoundFile(streams, test::AssemblyClsid));
    options_.server = CreateApprenticeServer();
    // The runs fill the same Files that Listed() reads by default.
    options_.files = files_;
    options_.propertyColumns = {"Part Number", "Mass"};
    // The log lies in a tree of its own, so it is never inside the folder being searched.
    options_.errorLogPath = log_ / "errors.log";
    options_.onFailure = [this](const ScanFailure& f) { failures_.push_back(f.description); };
    options_.onPropertyProblem = [this](const std::string& path, const std::string& problem) {
      // Only the file name and the first 20 characters are kept, exactly the length of "Damaged
      // property set", so the tests do not depend on the details after it.
      problems_.push_back(fs::path(path).filename().string() + ": " + problem.substr(0, 20));
    };
  }

  // name: Part Number, Mass; "-" for no value.
  std::map<std::string, std::string> Listed(const Files* listing = nullptr) const {
    const Files& files = listing ? *listing : *files_;
    std::map<std::string, std::string> listed;
    for (std::size_t i = 1; i <= files.Count(); ++i) {
      const File& record = *files.Item(i);
      // Checked for every record: a damaged property set must not cost the document its other
      // facts or its good health.
      EXPECT_FALSE(record.InternalName().empty());
      EXPECT_EQ(record.HealthStatus(), "UpToDateHealth");
      std::string text;
      for (const auto& cell : record.Properties()) text += (cell ? cell->text : "-") + " ";
      // Appending joins records of the same name: a part listed twice without values gives "- - -
      // - ".
      listed[std::string(record.Name())] += text;
    }
    return listed;
  }

  TempTree tree_, log_;
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
  ListingOptions options_;
  Strings failures_, problems_;
};

TEST_F(DamagedSets, ASearchListsTheFactsAndNamesEachDamagedSetOnce) {
  for (const std::size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // Both rounds share the fixture, so the told problems and the log file are cleared first; each
    // round then has to produce its own two entries.
    problems_.clear();
    fs::remove(options_.errorLogPath);
    options_.readThreads = threads;
    RunGathering(ListingMode::Search, tree_.Root(), options_);
    // A damaged property set is a property problem, not a failure to open.
    EXPECT_EQ(failures_, Strings{});
    // The part number in offset.ipt is intact, yet it is not shown: one bad entry makes the whole
    // set count as damaged.
    EXPECT_EQ(Listed(),
              (std::map<std::string, std::string>{
                  {"count.ipt", "- - "}, {"good.ipt", "P-1 2.5 "}, {"offset.ipt", "- - "}}));
    // Sorted because the order of the reports is not what is tested here.
    std::sort(problems_.begin(), problems_.end());
    EXPECT_EQ(problems_,
              (Strings{"count.ipt: Damaged property set", "offset.ipt: Damaged property set"}));
    // Each damaged set also gives one line in the error log.
    std::istringstream log(test::ReadAll(options_.errorLogPath));
    Strings lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line.substr(0, 20));
    EXPECT_EQ(lines, (Strings{"Damaged property set", "Damaged property set"}));
  }
}

TEST_F(DamagedSets, AnOpenListsADocumentTwiceAndNamesItOnce) {
  // An empty path means that no log is asked for in this run.
  options_.errorLogPath.clear();
  const ListingResult result = RunGathering(ListingMode::Open, tree_ / "asm.iam", options_);
  EXPECT_FALSE(result.openError);
  EXPECT_EQ(files_->Count(), 2u);
  EXPECT_EQ(Listed(), (std::map<std::string, std::string>{{"count.ipt", "- - - - "}}));
  // Two records of the same part, but one report.
  EXPECT_EQ(problems_, (Strings{"count.ipt: Damaged property set"}));
}

TEST_F(DamagedSets, WhereUsedListsTheUsersProperties) {
  // Copies the assembly and the part into a folder of their own, so that the search for users sees
  // just these two files.
  tree_.Add("users/asm.iam", test::ReadAll(tree_ / "asm.iam"));
  tree_.Add("users/count.ipt", test::ReadAll(tree_ / "count.ipt"));
  ProjectOptions options;
  options.propertyColumns = {"Mass", "custom:Title"};
  options.onPropertyProblem = options_.onPropertyProblem;
  const WhereUsedResult result =
      GatherWhereUsed(tree_ / "users/count.ipt", tree_ / "users", options);
  // One user, although the assembly refers to the part twice.
  ASSERT_EQ(result.files->Count(), 1u);
  EXPECT_EQ(result.files->PropertyColumns(), (Strings{"Mass", "custom:Title"}));
  // The values are those of the assembly that uses the part, 1250 from its design set and Frame
  // from its custom set, not those of the part.
  EXPECT_EQ(Listed(result.files.get()), (std::map<std::string, std::string>{{"asm.iam", "1250 Frame "}}));
  // The part's own set is damaged, but only the users' properties are listed, so nothing is
  // reported.
  EXPECT_EQ(problems_, Strings{});
}

TEST_F(PropertyListing, PropertySetsAreReadOnlyForChosenColumnsInTheSameRead) {
  TempTree tree;
  tree.Add("a.ipt", PartWith(test::PropertySetWith({{5, test::TextValue("P-1")}}), test::Id16(1)));
  tree.Add("b.ipt", PartWith(test::PropertySetWith({{5, test::TextValue("P-2")}}), test::Id16(2)));
  std::vector<PropertyStreams> reads;
  std::mutex mutex;
  const auto server =
      std::make_shared<InventorServer>([&](const std::string& path, PropertyStreams streams) {
        // With four threads the reader is called from several at once, so the list needs the lock.
        // It is held until the file is read, which makes the reads take turns.
        std::lock_guard lock(mutex);
        reads.push_back(streams);
        return ReadInventorFile(path, streams);
      });
  // Each property stream has one bit, at the position of its enumerator's number, so a choice of
  // several streams is their union.
  const auto design = static_cast<PropertyStreams>(1u << static_cast<int>(PropertyStream::Design));
  const auto custom = static_cast<PropertyStreams>(1u << static_cast<int>(PropertyStream::Custom));
  const struct {
    Strings columns;
    PropertyStreams streams;
    // Values of a.ipt first, then of b.ipt, in column order, with "-" where the document has no
    // value.
    Strings values;
  } cases[] = {
      {{}, 0, {}},
      {{"part number"}, design, {"P-1", "P-2"}},
      {{"Part Number", "", "custom:Part Number"}, design | custom, {"P-1", "-", "P-2", "-"}},
  };
  for (const auto& c : cases) {
    for (const std::size_t threads : {1, 4}) {
      reads.clear();
      ListingOptions options;
      // The same server serves every round, so each run must replace the columns of the run before
      // it.
      options.server = server;
      options.readThreads = threads;
      options.propertyColumns = c.columns;
      const ListingResult result = RunGathering(ListingMode::Search, tree.Root(), options);
      const Files& files = *result.files;
      // Two files, two reads: the properties come with the facts and no file is opened a second
      // time. Both entries are equal, so the order of the threads does not matter.
      EXPECT_EQ(reads, (std::vector<PropertyStreams>{c.streams, c.streams}));
      Strings values;
      ASSERT_EQ(files.Count(), 2u);
      // Collects by file name, so the comparison does not rest on the order of the records.
      for (const std::string name : {"a.ipt", "b.ipt"}) {
        for (std::size_t i = 1; i <= 2; ++i) {
          if (files.Item(i)->Name() != name) continue;
          for (const auto& cell : files.Item(i)->Properties())
            values.push_back(cell ? cell->text : "-");
        }
      }
      EXPECT_EQ(values, c.values);
    }
  }
}

}  // namespace
}  // namespace vellum
