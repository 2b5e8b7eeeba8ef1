// Test doubles for the folder scan: a temporary tree, a server that "opens" files by reading them,
// and an enumeration whose order and failures a test chooses.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TempTree.h"
#include "core/DirectoryEnumerator.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum::test {

using test::TempTree;

// File contents that make the fake server fail to open, and that make the record step fail.
inline constexpr const char* UnreadableContents = "unreadable";
inline constexpr const char* BadFactsContents = "bad facts";

// A server that opens regular files by reading their first bytes: the document's browser name is
// the file's name and its internal name "{" + contents + "}". It rejects anything else before
// reading, files holding UnreadableContents (or, with requireCompoundFile, lacking the OLE2
// signature), and makes the internal name of BadFactsContents files fail to read.
std::shared_ptr<FakeServer> FileReadingServer(bool requireCompoundFile = false);

// The record step of the tests: opens the part file through the live ScanFixture's server, reads
// two facts and adds a record whose Path is the full path to its files.
void RecordFullPath(const std::string& path);

// The full paths of the live ScanFixture's records, in order, with prefix taken off the front.
std::vector<std::string> RecordedPaths(const std::string& prefix = {});

// The system's enumeration with the entries of each folder put in a chosen order, and with
// chosen folders (texts ending in "/") failing to list, or failing part way. Remembers every folder
// it was asked for.
class ChosenOrderEnumerator : public DirectoryEnumerator {
 public:
  using Order = std::function<void(std::vector<DirectoryEntry>&)>;
  explicit ChosenOrderEnumerator(Order order = ByName) : order_(std::move(order)) {}
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override;

  static void ByName(std::vector<DirectoryEntry>& entries);
  static void ByNameReversed(std::vector<DirectoryEntry>& entries);

  std::set<std::string> unlistable;
  // Folders whose listing breaks off (EIO) after the number of entries given, in the order.
  std::map<std::string, std::size_t> breakOffAfter;
  std::vector<std::string> asked;

 private:
  std::mutex askedLock_;  // folders are listed on several threads when read ahead
  Order order_;
  std::shared_ptr<DirectoryEnumerator> system_ = SystemDirectoryEnumerator();
};

// What a test's run works with: a fake server, the records and the document opened last. One
// lives at a time; RecordFullPath and RecordedPaths use it.
class ScanFixture {
 public:
  explicit ScanFixture(bool requireCompoundFile = false);
  ~ScanFixture();
  ScanFixture(const ScanFixture&) = delete;
  ScanFixture& operator=(const ScanFixture&) = delete;
  FakeServer& server() { return *server_; }
  // options with this fixture's server and records.
  ListingOptions& Use(ListingOptions& options) const;
  ListingOptions Options() const;

  std::shared_ptr<ApprenticeServerComponent> reader;  // the fake server, or another a test sets
  std::shared_ptr<Files> files = std::make_shared<Files>();
  std::shared_ptr<Document> current;  // RecordFullPath: the document it opened last
  static ScanFixture& Live();

 private:
  std::shared_ptr<FakeServer> server_;
};

}  // namespace vellum::test
