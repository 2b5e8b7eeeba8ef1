// The tests' own FUSE file system (FailingFs.cpp) mounted over a folder for the life of the object.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vellum::test {

class FuseMount {
 public:
  // Serves source at mountPoint (both folders) with failing_fs's options; empty, with why set,
  // where the program was not built or FUSE cannot mount here.
  static std::optional<FuseMount> Start(const std::string& source, const std::string& mountPoint,
                                        const std::vector<std::string>& options, std::string& why);

  FuseMount(FuseMount&& other) noexcept;
  FuseMount& operator=(FuseMount&&) = delete;
  ~FuseMount();

 private:
  FuseMount(pid_t server, std::string mountPoint) : server_(server), mountPoint_(mountPoint) {}
  pid_t server_ = -1;
  std::string mountPoint_;
};

}  // namespace vellum::test
