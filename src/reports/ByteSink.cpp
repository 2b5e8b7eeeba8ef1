// The report file sink: atomic replace of regular files, in-place writes to FIFOs and devices.
#include "reports/ByteSink.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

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

// A FIFO whose reader went away must give an error, not end the program with SIGPIPE.
ssize_t WriteWithoutSigpipe(int fd, const char* bytes, std::size_t size) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, bytes, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    const timespec noWait{};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

void WriteAll(int fd, const char* bytes, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = WriteWithoutSigpipe(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ErrorFromErrno(errno, what);
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

AtomicFileSink::AtomicFileSink(const std::string& targetPath) : target_(targetPath) {
  const std::string what = What();
  if (targetPath.empty()) throw Error(ErrorNumber::PathNotFound, what + ": no file name given");

  // Write through a link to the file it names, so the link itself survives.
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(targetPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      realpath(targetPath.c_str(), resolved) != nullptr) {
    target_ = resolved;
  }

  if (stat(target_.c_str(), &st) != 0) {
    OpenTemporary(what, 0666 & ~CurrentUmask(), -1, -1);
    return;
  }
  if (S_ISDIR(st.st_mode)) throw Error(ErrorNumber::PathFileAccess, what + ": it is a folder");
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    throw Error(ErrorNumber::PathFileAccess,
                what + ": it is neither a file nor a FIFO, a terminal or a character device");
  }
  // Root may write anything, so the mode bits decide what counts as read-only.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0) {
    throw Error(ErrorNumber::PermissionDenied, what + ": the file is read-only");
  }
  if (!S_ISREG(st.st_mode)) {
    OpenInPlace(what);
  } else if (st.st_nlink > 1) {
    way_ = Way::CopyIntoLinked;
    OpenTemporary(what, 0600, -1, -1);
  } else {
    OpenTemporary(what, st.st_mode & 07777, static_cast<int>(st.st_uid),
                  static_cast<int>(st.st_gid));
  }
}

AtomicFileSink::~AtomicFileSink() { Abandon(); }

std::string AtomicFileSink::What() const { return "Cannot write the report \"" + target_ + "\""; }

void AtomicFileSink::OpenTemporary(const std::string& what, unsigned mode, int owner, int group) {
  std::string pattern = FolderOfPath(target_) + "/.vellum-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw ErrorFromErrno(errno, what);
  temp_ = pattern;
  // The owner first: a change of owner clears the set-id bits that the mode then restores. A
  // user who may not give the file away keeps at least its group where a member of it.
  if (owner >= 0 && fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
    [[maybe_unused]] const int ignored =
        fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group));
  }
  fchmod(fd_, static_cast<mode_t>(mode));
}

void AtomicFileSink::OpenInPlace(const std::string& what) {
  way_ = Way::InPlace;
  // O_NONBLOCK: a FIFO nobody reads is refused rather than holding the window.
  fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    if (errno == ENXIO) {
      throw Error(ErrorNumber::PathFileAccess, what + ": no program is reading from it");
    }
    throw ErrorFromErrno(errno, what);
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

void AtomicFileSink::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= FlushThreshold) Flush();
}

void AtomicFileSink::Flush() {
  try {
    WriteAll(fd_, buffer_.data(), buffer_.size(), What());
  } catch (...) {
    Abandon();
    throw;
  }
  buffer_.clear();
}

void AtomicFileSink::Commit() {
  if (fd_ < 0) throw Error(ErrorNumber::PathFileAccess, "The report was already written.");
  Flush();
  const std::string what = What();
  // A pipe or terminal has nothing to sync.
  const bool synced = way_ == Way::InPlace || fsync(fd_) == 0;
  if (way_ == Way::CopyIntoLinked && synced) {
    try {
      CopyIntoTarget();
    } catch (...) {
      Abandon();
      throw;
    }
    Abandon();
    return;
  }
  if (!synced || close(fd_) != 0) {
    const int err = errno;
    fd_ = -1;
    Abandon();
    throw ErrorFromErrno(err, what);
  }
  fd_ = -1;
  if (way_ == Way::InPlace) return;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Abandon();
    throw ErrorFromErrno(err, what);
  }
  temp_.clear();
}

void AtomicFileSink::CopyIntoTarget() {
  const std::string what = What();
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size < 0) throw ErrorFromErrno(errno, what);
  const int target = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (target < 0) throw ErrorFromErrno(errno, what);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{target};
  // Room first, so a full disk leaves the old report whole; file systems without it go on.
  const int room = posix_fallocate(target, 0, size);
  if (room != 0 && room != EOPNOTSUPP && room != EINVAL) throw ErrorFromErrno(room, what);
  std::string chunk(FlushThreshold, '\0');
  for (off_t at = 0; at < size;) {
    const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ErrorFromErrno(n < 0 ? errno : EIO, what);
    if (lseek(target, at, SEEK_SET) < 0) throw ErrorFromErrno(errno, what);
    WriteAll(target, chunk.data(), static_cast<std::size_t>(n), what);
    at += n;
  }
  if (ftruncate(target, size) != 0 || fsync(target) != 0) throw ErrorFromErrno(errno, what);
}

void AtomicFileSink::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

}  // namespace vellum
