// Mapping of system error codes onto the run-time error.
#include "core/Error.h"

#include <cerrno>
#include <cstring>

namespace vellum {

// Picks the number by a switch that starts from PathFileAccess, so a code without a case, such as
// EIO, keeps that number while the description still gives the system's text for it.
Error ErrorFromErrno(int errnoValue, const std::string& what) {
  std::int32_t number = ErrorNumber::PathFileAccess;
  switch (errnoValue) {
    case ENOENT: number = ErrorNumber::FileNotFound; break;
    case ENOTDIR: number = ErrorNumber::PathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS: number = ErrorNumber::PermissionDenied; break;
    case ENOSPC:
    case EDQUOT: number = ErrorNumber::DiskFull; break;
    default: break;
  }
  return Error(number, what + ": " + std::strerror(errnoValue));
}

}  // namespace vellum
