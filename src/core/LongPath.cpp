// A long path opened piece by piece, each piece shorter than PATH_MAX.
#include "core/LongPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace vellum {

LongPath::LongPath(const std::string& path) : folder_(AT_FDCWD) {
  // The system would take the path up to its first NUL: another file.
  if (path.find('\0') != std::string::npos) {
    folder_ = -1;
    error_ = ENOENT;
    return;
  }
  std::string_view rest = path;
  while (rest.size() >= PATH_MAX) {
    // The longest piece up to a separator that the system takes in one call.
    const std::size_t cut = rest.rfind('/', PATH_MAX - 2);
    int next = -1;
    if (cut == std::string_view::npos || cut == 0) {
      errno = ENAMETOOLONG;
    } else {
      const std::string piece(rest.substr(0, cut));
      next = ::openat(folder_, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const int error = errno;
    if (folder_ >= 0) ::close(folder_);
    if (next < 0) {
      folder_ = -1;
      error_ = error;
      return;
    }
    folder_ = next;
    rest.remove_prefix(cut + 1);
    // A doubled separator must not make the rest an absolute path.
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (rest.size() == path.size()) {
    if (!path.empty()) rest_ = path.c_str();
  } else if (!rest.empty()) {
    owned_ = std::string(rest);
    rest_ = owned_.c_str();
  }
}

LongPath::~LongPath() {
  if (folder_ >= 0) ::close(folder_);
}

int LongPath::Open(int flags) const {
  if (folder_ == -1) {
    errno = error_;
    return -1;
  }
  return ::openat(folder_, rest_, flags);
}

bool LongPath::Stat(struct stat& info, bool followLink) const {
  if (folder_ == -1) {
    errno = error_;
    return false;
  }
  return ::fstatat(folder_, rest_, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vellum
