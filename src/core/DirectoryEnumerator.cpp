// The system's folder enumeration over fdopendir/readdir.
#include "core/DirectoryEnumerator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/LongPath.h"

namespace vellum {

std::string TrimAtNul(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

namespace {

class SystemListing : public DirectoryListing {
 public:
  SystemListing(DIR* dir, std::optional<FolderIdentity> identity)
      : dir_(dir), identity_(identity) {}
  ~SystemListing() override { closedir(dir_); }
  SystemListing(const SystemListing&) = delete;
  SystemListing& operator=(const SystemListing&) = delete;

  std::optional<FolderIdentity> Identity() const override { return identity_; }

  bool Next(DirectoryEntry& entry) override {
    // readdir tells a read error from the end only through errno.
    errno = 0;
    const dirent* e = readdir(dir_);
    if (e == nullptr) {
      failure_ = errno;
      return false;
    }
    // The record may be shorter than the d_name array: look no further than its own length.
    const std::size_t nameOffset = offsetof(dirent, d_name);
    const std::size_t field =
        e->d_reclen > nameOffset
            ? std::min<std::size_t>(e->d_reclen - nameOffset, sizeof(e->d_name))
            : std::strlen(e->d_name);
    entry.name = TrimAtNul(std::string_view(e->d_name, field));
    entry.isFolder = e->d_type == DT_DIR;
    entry.isRegularFile = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir_), entry.name.c_str(), &st, 0) == 0) {
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.isRegularFile = S_ISREG(st.st_mode);
      }
    }
    return true;
  }

  int Failure() const override { return failure_; }

 private:
  DIR* dir_;
  std::optional<FolderIdentity> identity_;
  int failure_ = 0;
};

class SystemEnumerator : public DirectoryEnumerator {
 public:
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    const int fd = LongPath(folder).Open(O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    std::optional<FolderIdentity> identity;
    // Device and inode never change for an open folder: the attributes its lookup brought answer
    // without another round trip to a share.
    struct statx sx {};
    struct stat st;
    if (statx(dirfd(dir), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &sx) == 0 &&
        (sx.stx_mask & STATX_INO) != 0) {
      identity = FolderIdentity{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
    } else if (fstat(dirfd(dir), &st) == 0) {
      identity = FolderIdentity{st.st_dev, st.st_ino};
    }
    return std::make_unique<SystemListing>(dir, identity);
  }
};

}  // namespace

std::shared_ptr<DirectoryEnumerator> SystemDirectoryEnumerator() {
  return std::make_shared<SystemEnumerator>();
}

}  // namespace vellum
