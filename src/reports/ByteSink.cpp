// The atomic file sink: temporary file, write, fsync, rename.
#include "reports/ByteSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/Error.h"

namespace vellum {
namespace {

constexpr std::size_t FlushThreshold = 1 << 16;

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

AtomicFileSink::AtomicFileSink(const std::string& targetPath) : target_(targetPath) {
  const std::string what = "Cannot write the report \"" + targetPath + "\"";
  if (targetPath.empty()) throw Error(ErrorNumber::PathNotFound, what + ": no file name given");

  // Write through a link to the file it names, so the link itself survives.
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(targetPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      realpath(targetPath.c_str(), resolved) != nullptr) {
    target_ = resolved;
  }

  mode_t mode = 0666 & ~CurrentUmask();
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw Error(ErrorNumber::PathFileAccess, what + ": it is a folder");
    }
    // Root may write anything, so the mode bits decide what counts as read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0) {
      throw Error(ErrorNumber::PermissionDenied, what + ": the file is read-only");
    }
    mode = st.st_mode & 07777;
  }

  std::string pattern = FolderOfPath(target_) + "/.vellum-XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) throw ErrorFromErrno(errno, what);
  temp_ = pattern;
  fchmod(fd_, mode);
}

AtomicFileSink::~AtomicFileSink() { Abandon(); }

void AtomicFileSink::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= FlushThreshold) Flush();
}

void AtomicFileSink::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      Abandon();
      throw ErrorFromErrno(err, "Cannot write the report \"" + target_ + "\"");
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void AtomicFileSink::Commit() {
  if (fd_ < 0) throw Error(ErrorNumber::PathFileAccess, "The report was already written.");
  Flush();
  const std::string what = "Cannot write the report \"" + target_ + "\"";
  if (fsync(fd_) != 0 || close(fd_) != 0) {
    const int err = errno;
    fd_ = -1;
    Abandon();
    throw ErrorFromErrno(err, what);
  }
  fd_ = -1;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Abandon();
    throw ErrorFromErrno(err, what);
  }
  temp_.clear();
}

void AtomicFileSink::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

}  // namespace vellum
