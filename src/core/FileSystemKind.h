// Whether a file system answers each operation with a round trip to a server or a daemon (a
// share, FUSE): there reading wants many more requests in flight than a local disk does.
#pragma once

#include <string>

struct statfs;

namespace vellum {

// By the file system's type, as statfs(2) tells it.
bool RoundTripFileSystem(const struct statfs& fs);
// The file system path is on; false when that cannot be asked.
bool OnRoundTripFileSystem(const std::string& path);

}  // namespace vellum
