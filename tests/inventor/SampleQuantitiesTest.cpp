// Every entry of every sample assembly is placed as many times as the quantities table says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "inventor/InventorFile.h"

namespace vellum {
namespace {

// Checks the stored path and quantity of each tabled assembly entry against what ReadInventorFile
// gives. ReadRows turns the tab-separated table into rows, and the test takes consecutive rows of
// one assembly as a group, parsing the file once per group. The table must therefore keep an
// assembly's rows together, one for each reference.
struct Row {
  std::string assembly;
  std::size_t entry = 0;
  std::string storedPath;
  std::string quantity;
};

std::vector<Row> ReadRows(const std::filesystem::path& file) {
  std::vector<Row> rows;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream fields(line);
    // A line ending in a tab yields no empty last cell, so a blank quantity leaves three cells and
    // fails; an entry without a quantity has to be tabled as "none".
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    EXPECT_EQ(cells.size(), 4u) << line;
    if (cells.size() != 4) continue;
    rows.push_back({cells[0], std::stoul(cells[1]), cells[2], cells[3]});
  }
  return rows;
}

TEST(SampleQuantities, EveryEntryAsTabled) {
  const std::filesystem::path samples = VELLUM_SAMPLES_DIR;
  if (!std::filesystem::exists(samples / "quantities.tsv")) {
    GTEST_SKIP() << "no sample set at " << samples;
  }
  const std::vector<Row> rows = ReadRows(samples / "quantities.tsv");
  ASSERT_FALSE(rows.empty());
  std::size_t matched = 0;
  for (std::size_t i = 0; i < rows.size();) {
    const std::string& assembly = rows[i].assembly;
    std::size_t end = i;
    while (end < rows.size() && rows[end].assembly == assembly) ++end;
    SCOPED_TRACE(assembly);
    InventorFacts facts;
    try {
      facts = ReadInventorFile((samples / assembly).string());
    } catch (const Error& e) {
      // After a throw facts keeps its defaults, and the row loop below still runs, so i moves on
      // to the next assembly.
      ADD_FAILURE() << e.Description();
    }
    // The message is evaluated only when the check fails, so the optional is dereferenced only
    // when it holds a value.
    EXPECT_FALSE(facts.quantityProblem) << *facts.quantityProblem;
    EXPECT_EQ(facts.references.size(), end - i);
    for (; i < end; ++i) {
      const Row& row = rows[i];
      // Entries count from 1: entry 1 reads references[0], and 0 would wrap the index below.
      ASSERT_GE(row.entry, 1u);
      if (row.entry > facts.references.size()) {
        ADD_FAILURE() << "no entry " << row.entry;
        continue;
      }
      const StoredReference& reference = facts.references[row.entry - 1];
      EXPECT_EQ(reference.path, row.storedPath) << "entry " << row.entry;
      const std::string got = reference.quantity ? std::to_string(*reference.quantity) : "none";
      EXPECT_EQ(got, row.quantity) << "entry " << row.entry << ": " << row.storedPath;
      if (got == row.quantity && reference.path == row.storedPath) ++matched;
    }
  }
  std::cout << "quantities matched: " << matched << " / " << rows.size() << "\n";
}

}  // namespace
}  // namespace vellum
