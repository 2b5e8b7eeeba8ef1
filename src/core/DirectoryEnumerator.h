// Folder enumeration behind a small interface: the system's (readdir) and test doubles.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum {

// The text before the first NUL; the whole text when it holds none.
std::string TrimAtNul(std::string_view text);

// What the enumeration delivers for one name in a folder.
struct DirectoryEntry {
  bool isFolder = false;       // a folder, or a link that leads to one
  std::string name;            // the delivered name, exactly as the folder holds it
  bool isRegularFile = false;  // a regular file, or a link that leads to one
};

// The real folder behind a path, so links to a folder already listed can be recognised.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// One started enumeration; released when destroyed.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // The folder actually opened; none when the enumeration cannot tell.
  virtual std::optional<FolderIdentity> Identity() const = 0;
  // Fills entry with the next name in the platform's own order; false when none is left.
  virtual bool Next(DirectoryEntry& entry) = 0;
  // Once Next returned false: the errno that broke the listing off; 0 when it reached its end.
  virtual int Failure() const { return 0; }
};

// A listing of entries already read, handed out in their order.
class StoredListing : public DirectoryListing {
 public:
  StoredListing(std::vector<DirectoryEntry> entries, std::optional<FolderIdentity> identity,
                int failure = 0)
      : entries_(std::move(entries)), identity_(identity), failure_(failure) {}
  std::optional<FolderIdentity> Identity() const override { return identity_; }
  bool Next(DirectoryEntry& entry) override {
    if (next_ >= entries_.size()) return false;
    entry = std::move(entries_[next_++]);
    return true;
  }
  int Failure() const override { return next_ >= entries_.size() ? failure_ : 0; }

 private:
  std::vector<DirectoryEntry> entries_;
  std::optional<FolderIdentity> identity_;
  int failure_;  // after the last entry
  std::size_t next_ = 0;
};

class DirectoryEnumerator {
 public:
  virtual ~DirectoryEnumerator() = default;
  // Starts listing folder (with or without a trailing "/", of any length); null when it cannot be
  // listed, errno saying why.
  virtual std::unique_ptr<DirectoryListing> List(const std::string& folder) = 0;
};

// The system's enumeration (openat, fdopendir, readdir): readdir's d_type, with a stat that follows
// links when the type is unknown or the entry is a link, so a link to a folder counts as a folder.
std::shared_ptr<DirectoryEnumerator> SystemDirectoryEnumerator();

}  // namespace vellum
