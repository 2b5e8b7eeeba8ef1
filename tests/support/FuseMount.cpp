// Starting and stopping failing_fs: mounted once the mount point's device changes.
#include "FuseMount.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <utility>

namespace vellum::test {
namespace {

// Runs the failing_fs program as a child process and ties its mount to the life of an object.
// Start forks the program and polls until the mount point's device number differs from the one
// read before the fork. The destructor signals the child, reaps it and detaches the mount.
dev_t DeviceOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

std::optional<FuseMount> FuseMount::Start(const std::string& source, const std::string& mountPoint,
                                          const std::vector<std::string>& options,
                                          std::string& why) {
#ifndef VELLUM_FAILING_FS
  why = "failing_fs was not built (no libfuse3)";
  return std::nullopt;
#else
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why = "no usable /dev/fuse here";
    return std::nullopt;
  }
  const dev_t before = DeviceOf(mountPoint);
  std::vector<std::string> args = {VELLUM_FAILING_FS, source, mountPoint, "-f"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must stay unchanged until execv has run.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t server = fork();
  if (server == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (server < 0) {
    why = "cannot start failing_fs";
    return std::nullopt;
  }
  // From here the object owns the child, so the timeout return below also ends it through the
  // destructor.
  FuseMount mount(server, mountPoint);
  for (int i = 0; i < 500; ++i) {
    if (DeviceOf(mountPoint) != before) return mount;
    int status = 0;
    if (waitpid(server, &status, WNOHANG) == server) {
      // The child is already reaped; giving up its id keeps the destructor from signalling a
      // process that has since taken the number.
      mount.server_ = -1;
      why = "FUSE cannot mount here";
      return std::nullopt;
    }
    timespec t{0, 10 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  why = "failing_fs did not mount within 5 s";
  return std::nullopt;
#endif
}

// The -1 left behind makes the moved-from object's destructor return at once, so one object ends
// the child.
FuseMount::FuseMount(FuseMount&& other) noexcept
    : server_(std::exchange(other.server_, -1)), mountPoint_(std::move(other.mountPoint_)) {}

FuseMount::~FuseMount() {
  if (server_ < 0) return;
  // libfuse unmounts on SIGTERM; a detach covers a server that went first.
  kill(server_, SIGTERM);
  int status = 0;
  waitpid(server_, &status, 0);
  umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace vellum::test
