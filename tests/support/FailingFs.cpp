// A FUSE passthrough over a folder whose writes misbehave as a file share's can: writes to a
// visible file fail with ENOSPC past a byte limit (a short write first, as a filling disk gives),
// though fallocate says the room is there; and writes to a hidden file (name starting with ".")
// can be held until the test lets them go.
//
// failing_fs SOURCE MOUNTPOINT [--fail-after BYTES] [--hold-until PATH] [fuse options]
//   --hold-until PATH: a write to a hidden file makes PATH.held, then waits until PATH exists.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string source;
long long failAfter = -1;  // -1: writes do not fail
std::string holdUntil;

std::string Real(const char* path) { return source + path; }

bool Hidden(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr && slash[1] == '.';
}

int Result(int r) { return r < 0 ? -errno : 0; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  return Result(fi ? fstat(static_cast<int>(fi->fh), st) : lstat(Real(path).c_str(), st));
}

int ReadFolder(const char* path, void* out, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  DIR* dir = opendir(Real(path).c_str());
  if (!dir) return -errno;
  while (const dirent* e = readdir(dir)) {
    if (fill(out, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

int OpenFile(const char* path, fuse_file_info* fi) {
  const int fd = open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;  // every write reaches write() below, as it comes
  return 0;
}

int CreateFile(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  fi->direct_io = 1;
  return 0;
}

int ReadFile(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n >= 0 ? static_cast<int>(n) : -errno;
}

void Hold() {
  const std::string held = holdUntil + ".held";
  close(open(held.c_str(), O_WRONLY | O_CREAT, 0644));
  while (access(holdUntil.c_str(), F_OK) != 0) {
    timespec t{0, 10 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
}

int WriteFile(const char* path, const char* bytes, std::size_t size, off_t offset,
              fuse_file_info* fi) {
  if (Hidden(path)) {
    if (!holdUntil.empty()) Hold();
  } else if (failAfter >= 0) {
    if (offset >= failAfter) return -ENOSPC;
    if (offset + static_cast<long long>(size) > failAfter) {
      size = static_cast<std::size_t>(failAfter - offset);
    }
  }
  const ssize_t n = pwrite(static_cast<int>(fi->fh), bytes, size, offset);
  return n >= 0 ? static_cast<int>(n) : -errno;
}

// Room is promised and never held back: the writes above decide.
int Allocate(const char*, int, off_t, off_t, fuse_file_info*) { return 0; }

int Release(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int Sync(const char*, int, fuse_file_info* fi) { return Result(fsync(static_cast<int>(fi->fh))); }

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  return Result(fi ? ftruncate(static_cast<int>(fi->fh), size)
                   : truncate(Real(path).c_str(), size));
}

int Unlink(const char* path) { return Result(unlink(Real(path).c_str())); }

int Rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return Result(rename(Real(from).c_str(), Real(to).c_str()));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  return Result(fi ? fchmod(static_cast<int>(fi->fh), mode) : chmod(Real(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  return Result(fi ? fchown(static_cast<int>(fi->fh), uid, gid)
                   : lchown(Real(path).c_str(), uid, gid));
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info*) {
  return Result(utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* path, int mode) { return Result(access(Real(path).c_str(), mode)); }

void* Init(fuse_conn_info*, fuse_config* config) {
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // An unlinked file goes at once, not renamed to .fuse_hidden until its last close.
  config->hard_remove = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: failing_fs SOURCE MOUNTPOINT [--fail-after BYTES] [--hold-until PATH] "
                 "[fuse options]\n");
    return 2;
  }
  source = argv[1];
  std::vector<char*> args{argv[0], argv[2]};
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fail-after" && i + 1 < argc) {
      failAfter = std::atoll(argv[++i]);
    } else if (arg == "--hold-until" && i + 1 < argc) {
      holdUntil = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadFolder;
  ops.open = OpenFile;
  ops.create = CreateFile;
  ops.read = ReadFile;
  ops.write = WriteFile;
  ops.fallocate = Allocate;
  ops.release = Release;
  ops.fsync = Sync;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.rename = Rename;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.utimens = SetTimes;
  ops.access = Access;
  ops.init = Init;
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
