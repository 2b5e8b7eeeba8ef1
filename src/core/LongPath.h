// Paths of any length for the system calls, which refuse a path of PATH_MAX bytes or more: the
// folder above is opened piece by piece, and the call takes the rest relative to it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vellum {

class LongPath {
 public:
  // A path holding a NUL names no file. The path must outlive the object.
  explicit LongPath(const std::string& path);
  LongPath(std::string&&) = delete;
  ~LongPath();
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;

  // openat(2) of the path; -1 with errno set when it cannot be opened.
  int Open(int flags) const;
  // fstatat(2) of the path, following a final link or not; false with errno set.
  bool Stat(struct stat& info, bool followLink = true) const;

 private:
  int folder_;         // the folder rest_ is relative to: AT_FDCWD for a short path; -1 on failure
  int error_ = 0;      // why folder_ could not be opened
  std::string owned_;  // the rest of a long path; a short one is used where it lies
  const char* rest_ = ".";
};

}  // namespace vellum
