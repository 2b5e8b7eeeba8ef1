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
#include "reports/TemporaryFiles.h"

namespace vellum {
namespace {

constexpr std::size_t FlushThreshold = 1 << 16;
constexpr off_t WriteBehind = 1 << 20;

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

// The file a write through path reaches, as open(O_CREAT) follows links: the end of a dangling
// link is the file to make.
std::string FollowLinks(const std::string& path, const std::string& what) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0) throw ErrorFromErrno(errno, what);
    target.resize(static_cast<std::size_t>(n));
    at = !target.empty() && target[0] == '/' ? target : FolderOfPath(at) + "/" + target;
  }
  throw ErrorFromErrno(ELOOP, what);
}

// A hidden file beside target for the bytes on their way, on the signal handler's list.
int MakeHidden(const std::string& target, std::string& path, int& slot, const std::string& what) {
  std::string pattern = FolderOfPath(target) + "/.vellum-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw ErrorFromErrno(errno, what);
  path = pattern;
  slot = RememberTemporary(path);
  return fd;
}

void RemoveHidden(std::string& path, int& slot) {
  if (!path.empty()) unlink(path.c_str());
  ForgetTemporary(slot);
  path.clear();
  slot = -1;
}

// size bytes of from, from its start, over the start of to; to is cut to them.
void CopyBytes(int from, int to, off_t size, const std::string& what) {
  if (lseek(to, 0, SEEK_SET) < 0) throw ErrorFromErrno(errno, what);
  std::string chunk(FlushThreshold, '\0');
  for (off_t at = 0; at < size;) {
    const ssize_t n = pread(from, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ErrorFromErrno(n < 0 ? errno : EIO, what);
    WriteAll(to, chunk.data(), static_cast<std::size_t>(n), what);
    at += n;
  }
  if (ftruncate(to, size) != 0 || fsync(to) != 0) throw ErrorFromErrno(errno, what);
}

off_t SizeOf(int fd, const std::string& what) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw ErrorFromErrno(errno, what);
  return st.st_size;
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

AtomicFileSink::AtomicFileSink(const std::string& targetPath) {
  Plan(targetPath);
  Open();
}

void AtomicFileSink::CheckTarget(const std::string& targetPath) {
  AtomicFileSink check;
  check.Plan(targetPath);
  // A FIFO or a terminal is opened only when the report comes; a new file must fit the folder.
  if (check.way_ != Way::InPlace) check.OpenTemporary(0600, -1, -1);
}

void AtomicFileSink::Plan(const std::string& targetPath) {
  given_ = target_ = targetPath;
  if (targetPath.empty()) throw Error(ErrorNumber::PathNotFound, What() + ": no file name given");
  // Write through a link to the file it names, so the link itself survives.
  target_ = FollowLinks(targetPath, What());
  const std::string what = What();

  struct stat st {};
  if (stat(target_.c_str(), &st) != 0) {
    mode_ = 0666 & ~CurrentUmask();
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
    way_ = Way::InPlace;
  } else if (st.st_nlink > 1) {
    way_ = Way::CopyIntoLinked;
    mode_ = 0600;
  } else {
    mode_ = st.st_mode & 07777;
    owner_ = static_cast<int>(st.st_uid);
    group_ = static_cast<int>(st.st_gid);
  }
}

void AtomicFileSink::Open() {
  if (way_ == Way::InPlace) return OpenInPlace();
  OpenTemporary(mode_, owner_, group_);
}

AtomicFileSink::~AtomicFileSink() { Abandon(); }

std::string AtomicFileSink::What() const {
  std::string what = "Cannot write the report \"" + given_ + "\"";
  if (target_ != given_) what += " (a link to \"" + target_ + "\")";
  return what;
}

void AtomicFileSink::OpenTemporary(unsigned mode, int owner, int group) {
  fd_ = MakeHidden(target_, temp_, tempSlot_, What());
  // The owner first: a change of owner clears the set-id bits that the mode then restores. A
  // user who may not give the file away keeps at least its group where a member of it.
  if (owner >= 0 && fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
    [[maybe_unused]] const int ignored =
        fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group));
  }
  fchmod(fd_, static_cast<mode_t>(mode));
}

void AtomicFileSink::OpenInPlace() {
  // O_NONBLOCK: a FIFO nobody reads is refused rather than holding the window.
  fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    if (errno == ENXIO) {
      throw Error(ErrorNumber::PathFileAccess, What() + ": no program is reading from it");
    }
    throw ErrorFromErrno(errno, What());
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
  written_ += static_cast<off_t>(buffer_.size());
  buffer_.clear();
#if defined(__linux__)
  // A large report goes to the disk while the rest is made, so the sync at the end waits for
  // its last part only. A hint: a file system without it syncs it all at the end.
  if (way_ != Way::InPlace && written_ - queued_ >= WriteBehind) {
    sync_file_range(fd_, queued_, written_ - queued_, SYNC_FILE_RANGE_WRITE);
    queued_ = written_;
  }
#endif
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
  ForgetTemporary(tempSlot_);
  tempSlot_ = -1;
}

// The old bytes go to a hidden copy first: a write that fails part way (a share that fills up
// or drops; room asked for ahead is no promise there) puts them back, and when even that fails
// the copy stays and the error names it. A signal waits until the target is whole again.
void AtomicFileSink::CopyIntoTarget() {
  const std::string what = What();
  const off_t size = SizeOf(fd_, what);
  const DeferredSignals wait;
  Closer target{open(target_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (target.fd < 0) throw ErrorFromErrno(errno, what);
  std::string backup;
  int backupSlot = -1;
  Closer old{MakeHidden(target_, backup, backupSlot, what)};
  try {
    CopyBytes(target.fd, old.fd, SizeOf(target.fd, what), what);
  } catch (...) {
    RemoveHidden(backup, backupSlot);
    throw;
  }
  try {
    // Room first, where the file system gives it, so a full disk fails before any byte changes.
    const int room = posix_fallocate(target.fd, 0, size);
    if (room != 0 && room != EOPNOTSUPP && room != EINVAL) throw ErrorFromErrno(room, what);
    CopyBytes(fd_, target.fd, size, what);
  } catch (const Error& failed) {
    try {
      CopyBytes(old.fd, target.fd, SizeOf(old.fd, what), what);
    } catch (const Error&) {
      ForgetTemporary(backupSlot);
      throw Error(failed.Number(),
                  failed.Description() + "; the old report is kept in \"" + backup + "\"");
    }
    RemoveHidden(backup, backupSlot);
    throw;
  }
  RemoveHidden(backup, backupSlot);
}

void AtomicFileSink::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  RemoveHidden(temp_, tempSlot_);
  buffer_.clear();
}

}  // namespace vellum
