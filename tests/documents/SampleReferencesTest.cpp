// Every reference of the sample documents resolves where the sample table says, or is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/Error.h"
#include "inventor/InventorServer.h"

namespace vellum {
namespace {

// Compares the references the server finds in each sample document with a tab-separated table of
// expected results. Rows are read in file order and taken in runs sharing a document; the n-th row
// of a run is matched with the n-th referenced document. Resolved paths are made canonical and cut
// to the sample folder, so the table holds no machine-specific prefix.
struct Row {
  std::string document, storedReference, resolved;
};

// Keeps the first, second and fifth columns; lines with fewer than five fields are dropped.
std::vector<Row> ReadTable(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    // The file is opened in binary, so a CRLF ending would otherwise leave a carriage return on
    // the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream fieldStream(line);
    for (std::string field; std::getline(fieldStream, field, '\t');) fields.push_back(field);
    if (fields.size() >= 5) rows.push_back({fields[0], fields[1], fields[4]});
  }
  return rows;
}

std::string Canonical(const std::string& path) {
  std::error_code ignored;
  // With an error code it doesn't throw on a file system error but returns an empty path.
  return std::filesystem::weakly_canonical(path, ignored).string();
}

TEST(SampleReferences, ResolveAsRecorded) {
  const std::string samples = VELLUM_SAMPLES_DIR;
  if (!std::filesystem::exists(samples + "/references.tsv")) {
    GTEST_SKIP() << "no sample set at " << samples;
  }
  const std::vector<Row> rows = ReadTable(samples + "/references.tsv");
  ASSERT_FALSE(rows.empty());

  InventorServer server;
  std::size_t matched = 0;
  // No step here: i jumps to the end of the run, which is at least one row further since a row
  // matches itself. Rows A, A, B give the runs 0 to 2 and 2 to 3.
  for (std::size_t i = 0; i < rows.size();) {
    const std::string document = rows[i].document;
    std::size_t end = i;
    while (end < rows.size() && rows[end].document == document) ++end;

    std::vector<std::shared_ptr<Document>> members;
    try {
      members = server.Open(samples + "/" + document)->ReferencedDocuments();
    } catch (const Error& e) {
      // Records the failure and goes on; members stays empty, so the count check fails too and the
      // remaining documents are still tested.
      ADD_FAILURE() << document << ": " << e.Description();
    }
    EXPECT_EQ(members.size(), end - i) << document;
    for (std::size_t k = 0; i + k < end && k < members.size(); ++k) {
      const Row& row = rows[i + k];
      Document& member = *members[k];
      const bool missing = member.HealthStatus() == HealthCode::Deleted;
      std::string got = missing ? "MISSING" : Canonical(member.FullFileName());
      const std::string prefix = Canonical(samples) + "/";
      // Only a prefix at the very start is cut; a path outside the samples stays absolute.
      if (got.rfind(prefix, 0) == 0) got = got.substr(prefix.size());
      EXPECT_EQ(got, row.resolved) << document << " -> " << row.storedReference;
      if (got == row.resolved) ++matched;
    }
    i = end;
  }
  std::cout << "references matched: " << matched << " / " << rows.size() << "\n";
  RecordProperty("matched", static_cast<int>(matched));
  RecordProperty("total", static_cast<int>(rows.size()));
}

}  // namespace
}  // namespace vellum
