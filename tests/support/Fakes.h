// The tests' stand-ins for the reader: one configurable document and server, and a record builder.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "records/File.h"

namespace vellum::test {

// A document whose facts are fields; it logs each property read and can fail at a named one.
class FakeDocument : public Document {
 public:
  std::vector<std::string>* log = nullptr;
  std::string failAt;   // the property whose read raises, e.g. "InternalName"
  std::string failure;  // its description; empty: "<property> cannot be read."
  std::string browserName = "Bolt";
  std::string fullFileName = "/parts/bolt.ipt";
  bool dirty = false;
  std::int32_t health = HealthCode::UpToDate;
  bool compacted = false;
  std::string created = "2016 (Build 200138000, 138)";
  std::string saved = "2024 (Build 280110000, 110)";
  std::string internalName = "{929990CB-4C5B-202B-1A2C-01B00545830A}";
  std::vector<std::shared_ptr<Document>> references;

  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override;
  std::string BrowserName() override;
  std::string FullFileName() override;
  bool Dirty() override;
  std::int32_t HealthStatus() override;
  bool Compacted() override;
  VersionObject CreatingVersion() override;
  VersionObject LastSavingVersion() override;
  std::string InternalName() override;

 private:
  void Step(const std::string& name);
};

// A document of that path with the default facts.
std::shared_ptr<FakeDocument> Named(const std::string& fullFileName);

// Opens the documents it was given by path; any other path goes to `open` when set, else raises
// "File not found.". Remembers every path it was asked for.
class FakeServer : public ApprenticeServerComponent {
 public:
  std::map<std::string, std::shared_ptr<Document>> documents;
  std::function<std::shared_ptr<Document>(const std::string& path)> open;
  std::string startFolder = "/home";
  std::vector<std::string> opened;

  // Safe on several threads at once, as a gathering reading ahead calls it.
  std::shared_ptr<Document> Open(const std::string& fullFileName) override;
  StartFolderObject StartFolder() override { return StartFolderObject(startFolder); }

 private:
  std::mutex openedLock_;
};

// A record of the given texts in record order; missing ones are empty.
File MakeRecord(const std::vector<std::string>& fields);

}  // namespace vellum::test
