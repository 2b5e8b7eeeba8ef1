#include "core/FileSystemKind.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "core/LongPath.h"

namespace vellum {

bool RoundTripFileSystem(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool OnRoundTripFileSystem(const std::string& path) {
  // O_PATH: no permission needed and nothing of the file read, only its file system asked.
  const int fd = LongPath(path).Open(O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs fs {};
  const bool remote = ::fstatfs(fd, &fs) == 0 && RoundTripFileSystem(fs);
  ::close(fd);
  return remote;
}

}  // namespace vellum
