// The reader against the sample documents and the facts they must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SampleTables.h"
#include "core/Error.h"
#include "inventor/InventorFile.h"

namespace vellum {
namespace {

// Reads each document named in two tables under the samples directory and compares what the reader
// returns with the table's columns. Rows come from ReadSampleTable, their paths are joined onto
// Samples, and a thrown Error becomes a test failure, so the remaining documents are still read.
// Both table tests also count the matches and report them on standard output and as test
// properties. A last test expects one file there to be refused.
const std::filesystem::path Samples = VELLUM_SAMPLES_DIR;

using test::ReadSampleTable;

class SamplesTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without the samples reports
  // skips and not failures.
  void SetUp() override {
    if (!std::filesystem::is_directory(Samples)) GTEST_SKIP() << "no samples at " << Samples;
  }
};

TEST_F(SamplesTest, EveryDocumentGivesItsFacts) {
  const auto rows = ReadSampleTable(Samples / "expected.tsv");
  ASSERT_FALSE(rows.empty());
  int matched = 0;
  for (const auto& row : rows) {
    // Columns 1 to 6 are indexed below, so a row of another width ends the test here.
    ASSERT_EQ(row.size(), 7u) << row[0];
    SCOPED_TRACE(row[0]);
    const std::filesystem::path path = Samples / row[0];
    try {
      const InventorFacts facts = ReadInventorFile(path.string());
      // A document without a caption is expected under its file name, extension included.
      const std::string browserName =
          facts.caption.empty() ? path.filename().string() : facts.caption;
      // EXPECT_EQ gives no result back, so the six comparisons are made once for the count and
      // again below for a message on each field that differs.
      const bool ok = browserName == row[1] && (facts.compacted ? "True" : "False") == row[2] &&
                      facts.versionCreated == row[3] && facts.versionLastSaved == row[4] &&
                      facts.internalName == row[5] &&
                      std::to_string(facts.references.size()) == row[6];
      EXPECT_EQ(browserName, row[1]);
      EXPECT_EQ(facts.compacted ? "True" : "False", row[2]);
      EXPECT_EQ(facts.versionCreated, row[3]);
      EXPECT_EQ(facts.versionLastSaved, row[4]);
      EXPECT_EQ(facts.internalName, row[5]);
      EXPECT_EQ(std::to_string(facts.references.size()), row[6]);
      matched += ok;
    } catch (const Error& e) {
      ADD_FAILURE() << e.what();
    }
  }
  std::cout << "files matched: " << matched << " / " << rows.size() << "\n";
  RecordProperty("files_matched", matched);
  RecordProperty("files_total", static_cast<int>(rows.size()));
}

TEST_F(SamplesTest, StoredReferencesComeInStoredOrder) {
  std::map<std::string, std::vector<std::vector<std::string>>> byDocument;
  std::vector<std::string> order;
  for (auto& row : ReadSampleTable(Samples / "references.tsv")) {
    ASSERT_GE(row.size(), 4u) << row[0];
    // The map sorts by key, so order keeps the sequence in which documents first appear. The check
    // must come before operator[] creates the key.
    if (!byDocument.count(row[0])) order.push_back(row[0]);
    byDocument[row[0]].push_back(row);
  }
  ASSERT_FALSE(order.empty());
  int matched = 0;
  int total = 0;
  for (const std::string& document : order) {
    SCOPED_TRACE(document);
    const auto& expected = byDocument[document];
    // Added before the read, so the references of a document that throws still count as unmatched.
    total += static_cast<int>(expected.size());
    InventorFacts facts;
    try {
      facts = ReadInventorFile((Samples / document).string());
    } catch (const Error& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    // Not an ASSERT: when the counts differ, the references both sides have are still compared, up
    // to the shorter list.
    EXPECT_EQ(facts.references.size(), expected.size());
    for (std::size_t i = 0; i < expected.size() && i < facts.references.size(); ++i) {
      const StoredReference& r = facts.references[i];
      const bool ok = r.path == expected[i][1] && r.displayName == expected[i][2] &&
                      r.internalName == expected[i][3];
      EXPECT_TRUE(ok) << "reference " << i << ": " << r.path << " | " << r.displayName << " | "
                      << r.internalName << "\n expected " << expected[i][1] << " | "
                      << expected[i][2] << " | " << expected[i][3];
      matched += ok;
    }
  }
  std::cout << "references matched: " << matched << " / " << total << "\n";
  RecordProperty("references_matched", matched);
  RecordProperty("references_total", total);
}

TEST_F(SamplesTest, FileThatIsNoCompoundFileIsRefused) {
  const std::string path = (Samples / "sidewinder/GreyT shaft hub.ipt").string();
  // Rules out a missing file as the cause of the error expected below.
  ASSERT_TRUE(std::filesystem::exists(path));
  try {
    ReadInventorFile(path);
    FAIL() << "read without error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Not an Inventor document (not a compound file): " + path);
  }
}

}  // namespace
}  // namespace vellum
