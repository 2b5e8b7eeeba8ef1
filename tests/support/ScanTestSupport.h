// Test doubles for the folder scan: a temporary tree, a server that "opens" files by reading them,
// and an enumeration whose order and failures a test chooses.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TempTree.h"
#include "core/DirectoryEnumerator.h"
#include "inventor/ApprenticeServer.h"

namespace vellum::test {

using test::TempTree;

// File contents that make the fake server fail to open, and that make the record step fail.
inline constexpr const char* UnreadableContents = "unreadable";
inline constexpr const char* BadFactsContents = "bad facts";

// A document whose facts come from its path and contents.
class FakeDocument : public Document {
 public:
  FakeDocument(std::string path, std::string contents)
      : path_(std::move(path)), contents_(std::move(contents)) {}
  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override { return {}; }
  std::string BrowserName() override;
  std::string FullFileName() override { return path_; }
  bool Dirty() override { return false; }
  std::int32_t HealthStatus() override { return 1; }
  bool Compacted() override { return false; }
  VersionObject CreatingVersion() override { return VersionObject("test"); }
  VersionObject LastSavingVersion() override { return VersionObject("test"); }
  std::string InternalName() override;  // raises for BadFactsContents

 private:
  std::string path_;
  std::string contents_;
};

// Opens regular files by reading their first bytes; rejects anything else before reading, and
// files holding UnreadableContents (or, with requireCompoundFile, lacking the OLE2 signature).
class FakeServer : public ApprenticeServerComponent {
 public:
  explicit FakeServer(bool requireCompoundFile = false) : requireCompound_(requireCompoundFile) {}
  std::shared_ptr<Document> Open(const std::string& fullFileName) override;
  StartFolderObject StartFolder() override { return StartFolderObject("/"); }

  std::vector<std::string> opened;  // every path given to Open, in order

 private:
  bool requireCompound_;
};

// The record step of the tests: opens the part file through ApprenticeServer, reads two facts and
// adds a record whose Path is the full path.
void RecordFullPath(const std::string& path);

// The full paths of AllFiles' records, in order, with prefix taken off the front.
std::vector<std::string> RecordedPaths(const std::string& prefix = {});

// The system's enumeration with the entries of each folder put in a chosen order, and with
// chosen folders (texts ending in "/") failing to list. Remembers every folder it was asked for.
class ChosenOrderEnumerator : public DirectoryEnumerator {
 public:
  using Order = std::function<void(std::vector<DirectoryEntry>&)>;
  explicit ChosenOrderEnumerator(Order order = ByName) : order_(std::move(order)) {}
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override;

  static void ByName(std::vector<DirectoryEntry>& entries);
  static void ByNameReversed(std::vector<DirectoryEntry>& entries);

  std::set<std::string> unlistable;
  std::vector<std::string> asked;

 private:
  Order order_;
  std::shared_ptr<DirectoryEnumerator> system_ = SystemDirectoryEnumerator();
};

// Installs a fresh state of the globals with a fake server, and resets them at the end.
class ScanGlobals {
 public:
  explicit ScanGlobals(bool requireCompoundFile = false);
  ~ScanGlobals();
  FakeServer& server() { return *server_; }

 private:
  std::shared_ptr<FakeServer> server_;
};

}  // namespace vellum::test
