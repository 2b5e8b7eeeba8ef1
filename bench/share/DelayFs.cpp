// A read-only FUSE passthrough that waits a fixed time before every operation, as a file share
// does for its round trip, and counts the operations and the reads of each opened file (written
// to a file on SIGUSR1).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string source;          // the folder served
long delayMicroseconds = 0;  // per operation
std::string countsPath;      // where SIGUSR1 writes the counts

enum Op { Lookup, Open, Read, Release, OpenDir, ReadDir, ReleaseDir, OpCount };
const char* const kOpNames[OpCount] = {"getattr", "open",    "read",      "release",
                                       "opendir", "readdir", "releasedir"};
std::atomic<long> counts[OpCount];
// Reads per opened file: counted by descriptor while it is open, into the histogram at release.
constexpr int MaxFd = 1 << 16;
constexpr int MaxReadsCounted = 32;  // the last bucket holds this many reads and more
std::atomic<int> readsOf[MaxFd];
std::atomic<long> readsHistogram[MaxReadsCounted + 1];

void RoundTrip(Op op) {
  counts[op].fetch_add(1, std::memory_order_relaxed);
  if (delayMicroseconds <= 0) return;
  timespec t{delayMicroseconds / 1000000, (delayMicroseconds % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::string Real(const char* path) { return source + path; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  RoundTrip(Lookup);
  const int r = fi ? fstat(static_cast<int>(fi->fh), st) : lstat(Real(path).c_str(), st);
  return r == 0 ? 0 : -errno;
}

int OpenFile(const char* path, fuse_file_info* fi) {
  RoundTrip(Open);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  if (fd < MaxFd) readsOf[fd].store(0, std::memory_order_relaxed);
  fi->direct_io = 1;  // every read goes over the "wire", as small reads on a share do
  return 0;
}

int ReadFile(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  RoundTrip(Read);
  if (fi->fh < MaxFd) readsOf[fi->fh].fetch_add(1, std::memory_order_relaxed);
  const ssize_t n = pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n >= 0 ? static_cast<int>(n) : -errno;
}

int ReleaseFile(const char*, fuse_file_info* fi) {
  RoundTrip(Release);
  if (fi->fh < MaxFd) {
    const int reads = readsOf[fi->fh].exchange(0, std::memory_order_relaxed);
    readsHistogram[reads < MaxReadsCounted ? reads : MaxReadsCounted].fetch_add(
        1, std::memory_order_relaxed);
  }
  close(static_cast<int>(fi->fh));
  return 0;
}

int OpenFolder(const char* path, fuse_file_info* fi) {
  RoundTrip(OpenDir);
  DIR* dir = opendir(Real(path).c_str());
  if (!dir) return -errno;
  fi->fh = reinterpret_cast<std::uint64_t>(dir);
  return 0;
}

// The whole folder in one reply, as a share's listing of a small folder is.
int ReadFolder(const char*, void* out, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
               fuse_readdir_flags) {
  RoundTrip(ReadDir);
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(out, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int ReleaseFolder(const char*, fuse_file_info* fi) {
  RoundTrip(ReleaseDir);
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;
  config->entry_timeout = 60;  // names are looked up once
  config->attr_timeout = 0;    // every stat asks the server
  config->negative_timeout = 0;
  return nullptr;
}

void WriteCounts(int) {
  // Only async-signal-safe calls: open, write, close.
  const int fd = open(countsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (int op = 0; op < OpCount; ++op) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %ld\n", kOpNames[op],
                                counts[op].exchange(0, std::memory_order_relaxed));
    if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n));
  }
  for (int reads = 0; reads <= MaxReadsCounted; ++reads) {
    const long files = readsHistogram[reads].exchange(0, std::memory_order_relaxed);
    if (files == 0) continue;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "files-with-reads %d %ld\n", reads, files);
    if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n));
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: delay_fs SOURCE DELAY_MICROSECONDS COUNTS_FILE MOUNTPOINT [fuse options]\n");
    return 2;
  }
  source = argv[1];
  delayMicroseconds = std::atol(argv[2]);
  countsPath = argv[3];
  std::signal(SIGUSR1, WriteCounts);
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.open = OpenFile;
  ops.read = ReadFile;
  ops.release = ReleaseFile;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolder;
  ops.releasedir = ReleaseFolder;
  ops.init = Init;
  // fuse_main gets: program, mount point, then the options given.
  std::vector<char*> args{argv[0], argv[4]};
  for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
