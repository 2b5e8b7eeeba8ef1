// The test doubles of the folder scan.
#include "ScanTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Error.h"
#include "records/Files.h"

namespace vellum::test {
namespace fs = std::filesystem;

// Supplies the folder scan's tests with a server, an enumerator and a shared fixture. The server
// answers Open by reading up to 512 bytes of a real file and making a FakeDocument from them.
// ScanFixture registers itself in a file-wide pointer through which RecordFullPath and
// RecordedPaths reach its server and records, so one must exist before either is called.
// ChosenOrderEnumerator lists real folders, then reorders, refuses or cuts short the result.
std::shared_ptr<FakeServer> FileReadingServer(bool requireCompoundFile) {
  auto server = std::make_shared<FakeServer>();
  server->startFolder = "/";
  server->open = [requireCompoundFile](const std::string& fullFileName) {
    struct stat st;
    if (stat(fullFileName.c_str(), &st) != 0) throw ErrorFromErrno(errno, fullFileName);
    // Checked before open, which on a named pipe would wait for a writer.
    if (!S_ISREG(st.st_mode)) {
      throw Error(ErrorNumber::InvalidFileFormat,
                  "\"" + fullFileName + "\" is not a regular file.");
    }
    const int fd = open(fullFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ErrorFromErrno(errno, fullFileName);
    std::string contents(512, '\0');
    const ssize_t n = pread(fd, contents.data(), contents.size(), 0);
    close(fd);
    if (n < 0) throw ErrorFromErrno(errno, fullFileName);
    // Cut to the bytes read, so the next comparison is with the whole content: a newline after
    // "unreadable" already makes the file open normally.
    contents.resize(static_cast<std::size_t>(n));
    if (contents == UnreadableContents) {
      throw Error(ErrorNumber::InvalidFileFormat, "\"" + fullFileName + "\" is damaged.");
    }
    if (requireCompoundFile && contents.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0) != 0) {
      throw Error(ErrorNumber::InvalidFileFormat, "\"" + fullFileName + "\" is no compound file.");
    }
    auto document = Named(fullFileName);
    document->browserName = fullFileName.substr(fullFileName.rfind('/') + 1);
    document->health = 1;
    document->created = document->saved = "test";
    document->internalName = "{" + contents + "}";
    // Only the beginning must match here. The file opens, and the failure comes later, when
    // InternalName is read.
    if (contents.rfind(BadFactsContents, 0) == 0) {
      document->failAt = "InternalName";
      document->failure = "The facts of \"" + fullFileName + "\" are damaged.";
    }
    return document;
  };
  return server;
}

namespace {
ScanFixture* live = nullptr;
}  // namespace

void RecordFullPath(const std::string& path) {
  ScanFixture& fixture = ScanFixture::Live();
  // Set before the facts are read, so a failing read leaves the document in current and adds no
  // record.
  fixture.current = fixture.reader->Open(path);
  Document& document = *fixture.current;
  File record;
  record.SetPath(document.FullFileName());
  record.SetInternalName(document.InternalName());
  fixture.files->Add(std::move(record));
}

std::vector<std::string> RecordedPaths(const std::string& prefix) {
  std::vector<std::string> paths;
  const Files& files = *ScanFixture::Live().files;
  // Files numbers its items from 1.
  for (std::size_t i = 1; i <= files.Count(); ++i) {
    std::string p = files.Item(i)->Path();
    // With prefix "/t/", "/t/a/b.ipt" becomes "a/b.ipt"; a path that starts otherwise stays whole.
    if (!prefix.empty() && p.rfind(prefix, 0) == 0) p.erase(0, prefix.size());
    paths.push_back(p);
  }
  return paths;
}

std::unique_ptr<DirectoryListing> ChosenOrderEnumerator::List(const std::string& folder) {
  {
    std::lock_guard lock(askedLock_);
    // Noted before the checks below, so a refused folder is remembered too.
    asked.push_back(folder);
  }
  if (unlistable.count(folder)) {
    errno = EACCES;
    return nullptr;
  }
  std::unique_ptr<DirectoryListing> listing = system_->List(folder);
  if (!listing) return nullptr;
  std::vector<DirectoryEntry> entries;
  DirectoryEntry entry;
  while (listing->Next(entry)) entries.push_back(entry);
  // Ordering comes before the cut, so a break-off after 2 entries in name order keeps the two
  // smallest names and then reports EIO.
  order_(entries);
  if (auto cut = breakOffAfter.find(folder); cut != breakOffAfter.end()) {
    // Without the minimum, a count above the number of entries would make resize add blank ones.
    entries.resize(std::min(entries.size(), cut->second));
    return std::make_unique<StoredListing>(std::move(entries), listing->Identity(), EIO);
  }
  return std::make_unique<StoredListing>(std::move(entries), listing->Identity());
}

void ChosenOrderEnumerator::ByName(std::vector<DirectoryEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}

void ChosenOrderEnumerator::ByNameReversed(std::vector<DirectoryEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name > b.name; });
}

// Both pointers share one server, so server() still gives the fake after a test replaces reader.
// The cast relies on reader being declared before server_ and so set first.
ScanFixture::ScanFixture(bool requireCompoundFile)
    : reader(FileReadingServer(requireCompoundFile)),
      server_(std::static_pointer_cast<FakeServer>(reader)) {
  live = this;
}

ScanFixture::~ScanFixture() { live = nullptr; }

ScanFixture& ScanFixture::Live() { return *live; }

ListingOptions& ScanFixture::Use(ListingOptions& options) const {
  options.server = reader;
  options.files = files;
  return options;
}

ListingOptions ScanFixture::Options() const {
  // Use returns a reference to this local, but the return type is a value, so the caller gets a
  // copy.
  ListingOptions options;
  return Use(options);
}

}  // namespace vellum::test
