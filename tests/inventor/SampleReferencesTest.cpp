// Every reference of the sample documents resolves where the sample table says, or is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TempTree.h"
#include "core/Error.h"
#include "inventor/InventorServer.h"

namespace vellum {
namespace {

// Opens sample assemblies through InventorServer and checks where their references lead. The first
// test compares consecutive table rows of one document, by position, with ReferencedDocuments, so
// the table must keep a document's rows together and in the order of its references. The second
// builds a temporary folder around one copied assembly and checks the path and health of each
// member there.
struct Row {
  std::string document, storedReference, resolved;
};

std::vector<Row> ReadTable(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream fieldStream(line);
    for (std::string field; std::getline(fieldStream, field, '\t');) fields.push_back(field);
    // Only the first, second and fifth columns are used; shorter lines, blank ones included, are
    // dropped without a failure.
    if (fields.size() >= 5) rows.push_back({fields[0], fields[1], fields[4]});
  }
  return rows;
}

// Resolves links in the part of the path that exists and normalises the rest, so the file itself
// may be absent. An error gives an empty string instead of a throw.
std::string Canonical(const std::string& path) {
  std::error_code ignored;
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
  for (std::size_t i = 0; i < rows.size();) {
    const std::string document = rows[i].document;
    std::size_t end = i;
    while (end < rows.size() && rows[end].document == document) ++end;

    std::vector<std::shared_ptr<Document>> members;
    // A throw leaves members empty: the size check fails, the row loop is skipped and i = end goes
    // on to the next document.
    try {
      members = server.Open(samples + "/" + document)->ReferencedDocuments();
    } catch (const Error& e) {
      ADD_FAILURE() << document << ": " << e.Description();
    }
    EXPECT_EQ(members.size(), end - i) << document;
    for (std::size_t k = 0; i + k < end && k < members.size(); ++k) {
      const Row& row = rows[i + k];
      Document& member = *members[k];
      const bool missing = member.HealthStatus() == HealthCode::Deleted;
      std::string got = missing ? "MISSING" : Canonical(member.FullFileName());
      // The samples folder is made canonical too, so the prefix still matches when that folder is
      // reached through a link. With samples at /s, /s/a/b.ipt becomes a/b.ipt; a path outside
      // stays absolute.
      const std::string prefix = Canonical(samples) + "/";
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

// A copy of a sample assembly among damaged, odd and moved neighbours: every reference is still
// listed, and nothing blocks on a FIFO.
TEST(SampleReferences, DamagedAndMovedNeighboursOfACopiedAssembly) {
  const std::string gimbal = std::string(VELLUM_SAMPLES_DIR) + "/camera-gimbal";
  if (!std::filesystem::exists(gimbal + "/Gimbal Assembly.iam")) {
    // Adjacent literals are joined here, so VELLUM_SAMPLES_DIR must be a string literal.
    GTEST_SKIP() << "no sample set at " VELLUM_SAMPLES_DIR;
  }
  test::TempTree tree({"mount/servo.ipt", "mount/parts/", "mount/OldVersions/"},
                      "not a compound file");
  const auto copy = std::filesystem::copy_options::overwrite_existing;
  // The assembly goes into OldVersions while its neighbours lie in mount, so its references have
  // to resolve from the folder above.
  std::filesystem::copy_file(gimbal + "/Gimbal Assembly.iam", tree / "mount/OldVersions/g.0001.iam",
                             copy);
  std::filesystem::copy_file(gimbal + "/Camera.ipt", tree / "mount/parts/Camera.ipt", copy);
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((tree / "mount/Servo Horn.ipt").c_str(), 0600), 0);

  InventorServer server;
  const auto members = server.Open(tree / "mount/OldVersions/g.0001.iam")->ReferencedDocuments();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]->FullFileName(), tree / "mount/Servo Horn.ipt");
  // A file that is found but cannot be read is InError, unlike Deleted, which the test above takes
  // as missing.
  EXPECT_EQ(members[0]->HealthStatus(), HealthCode::InError);
  EXPECT_EQ(members[1]->FullFileName(), tree / "mount/servo.ipt");
  EXPECT_EQ(members[1]->HealthStatus(), HealthCode::InError);
  EXPECT_EQ(members[1]->InternalName(), "{B37742AA-4938-3E85-B0AD-25B5324A33EA}");
  EXPECT_EQ(members[2]->FullFileName(), tree / "mount/parts/Camera.ipt");
  EXPECT_EQ(members[2]->HealthStatus(), HealthCode::UpToDate);
  EXPECT_EQ(members[2]->InternalName(), "{A08AB238-4807-6655-27AE-C481B6B7DCA5}");
}

}  // namespace
}  // namespace vellum
