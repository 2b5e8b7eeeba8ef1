// The throwaway PostgreSQL cluster of the tests.
#include "PgCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TempTree.h"  // ReadAll
#include "index/PgConnection.h"

#ifndef VELLUM_PG_BINDIR
// Runs a private PostgreSQL server for tests. The constructor makes a folder under /tmp, runs
// initdb there and calls Start; the destructor calls Stop and removes the folder. The PostgreSQL
// tools go through RunTool, which forks, changes from root to "nobody" where needed and appends
// the output to a log that the error texts quote. The fixture at the end shares one cluster
// between the tests of a suite.
#define VELLUM_PG_BINDIR ""
#endif

namespace vellum::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "vellum";
constexpr const char* kPort = "5432";  // only names the socket file: each cluster has its folder

// Runs argv to its end with output into log; as root, as "nobody". Its exit status.
int RunTool(const std::vector<std::string>& argv, const std::string& folder,
            const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  uid_t uid = 0;
  gid_t gid = 0;
  const bool root = geteuid() == 0;
  if (root) {
    // Looked up before the fork, because getpwnam is not safe to call in the child of a process
    // with several threads.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user \"nobody\" to run the server as");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Standard input: an empty pipe, so the child reads end of input and no device is opened.
  int input[2];
  if (out < 0 || pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot open " + log);
  // With no writer left, a read from the pipe ends at once instead of waiting.
  close(input[1]);
  const int in = input[0];
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after fork from here on.
    dup2(in, 0);
    // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execv while the
    // original descriptors close.
    dup2(out, 1);
    dup2(out, 2);
    // The user goes last: after setuid the process no longer has the right to change its groups.
    // Status 126 means this preparation failed, 127 that execv did.
    if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out);
  close(in);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Tool(const std::string& name) {
  const std::string path = std::string(VELLUM_PG_BINDIR) + "/" + name;
  if (std::string(VELLUM_PG_BINDIR).empty() || access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error("PostgreSQL's " + name +
                             " was not found when the build was set up (scripts/setup installs "
                             "the postgresql package)");
  }
  return path;
}

void RemoveFolder(const std::string& folder) {
  // The error_code form reports file system errors without throwing, which matters because this
  // runs in a destructor and in a catch block that rethrows the first error.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

PgCluster::PgCluster(const std::vector<std::string>& extraSettings) : settings_(extraSettings) {
  // /tmp, not TMPDIR: "nobody" must reach it, and a socket's path is limited to 107 bytes.
  std::string pattern = "/tmp/vellum-pg-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for the cluster");
  folder_ = pattern;
  try {
    // mkdtemp makes the folder with mode 0700 for its creator, so as root it must change owner or
    // the tools running as "nobody" could not enter it.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + folder_ + " to \"nobody\"");
      }
    }
    const int rc = RunTool({Tool("initdb"), "-D", folder_ + "/data", "-U", kUser, "--auth=trust",
                            "-E", "UTF8", "--locale=C", "--no-sync"},
                           folder_, folder_ + "/initdb.log");
    if (rc != 0) {
      throw std::runtime_error("initdb failed (" + std::to_string(rc) + "):\n" +
                               ReadAll(folder_ + "/initdb.log"));
    }
    Start();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder has to be removed
    // here.
    RemoveFolder(folder_);
    throw;
  }
}

PgCluster::~PgCluster() {
  try {
    Stop();
  } catch (...) {
  }
  RemoveFolder(folder_);
}

void PgCluster::Start() {
  if (running_) return;
  // Durability is not what the tests hold: no syncs, small memory, no TCP at all.
  std::string options = "-c listen_addresses='' -c unix_socket_directories=" + folder_ +
                        " -p " + kPort +
                        " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                        " -c max_connections=20 -c shared_buffers=32MB";
  // Settings are joined as plain text into the one options string for pg_ctl, so a value with
  // spaces needs its own quotes.
  for (const auto& s : settings_) options += " -c " + s;
  const int rc = RunTool({Tool("pg_ctl"), "-D", folder_ + "/data", "-l", folder_ + "/server.log",
                          "-w", "-t", "60", "-o", options, "start"},
                         folder_, folder_ + "/pg_ctl.log");
  if (rc != 0) {
    // Taken before Stop, which can make the server write more to this log. Stop is still needed,
    // since a server may be coming up when pg_ctl gives up after 60 s.
    const std::string log = Log();
    Stop();
    throw std::runtime_error("the test cluster did not start (" + std::to_string(rc) + "):\n" +
                             ReadAll(folder_ + "/pg_ctl.log") + log);
  }
  running_ = true;
}

void PgCluster::Stop() {
  const std::string pidFile = folder_ + "/data/postmaster.pid";
  // Without the pid file there is no server to stop, so a second Stop just returns.
  if (access(pidFile.c_str(), F_OK) != 0) {
    running_ = false;
    return;
  }
  pid_t postmaster = 0;
  // The file's first line is the process id. It is read before the stop because the server deletes
  // the file as it exits. A failed read leaves 0, which the check below keeps away from kill,
  // where 0 would mean the caller's whole process group.
  std::ifstream(pidFile) >> postmaster;
  const int rc = RunTool({Tool("pg_ctl"), "-D", folder_ + "/data", "-m", "immediate", "-w", "-t",
                          "30", "stop"},
                         folder_, folder_ + "/pg_ctl.log");
  if (rc != 0 && postmaster > 0 && kill(postmaster, SIGKILL) == 0) {
    // Signal 0 only asks whether the process exists; 100 rounds of 50 ms wait up to 5 s for it to
    // go.
    for (int i = 0; i < 100 && kill(postmaster, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  running_ = false;
}

std::string PgCluster::Url(const std::string& database) const {
  // libpq takes a host that begins with a slash as the folder of the Unix socket.
  return "postgresql:///" + database + "?host=" + folder_ + "&port=" + kPort + "&user=" + kUser;
}

std::string PgCluster::CreateDatabase(const std::string& name) const {
  // CREATE DATABASE needs a connection to a database that already exists, here the default
  // "postgres".
  PgConnection admin(Url());
  // A name cannot be a bound parameter; the tests pass plain words.
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      throw std::runtime_error("not a plain database name: " + name);
    }
  }
  admin.Exec("CREATE DATABASE " + name);
  return Url(name);
}

std::string PgCluster::Log() const { return ReadAll(folder_ + "/server.log"); }

std::unique_ptr<PgCluster> PgClusterTest::cluster_;
std::string PgClusterTest::whyNot_;

void PgClusterTest::SetUpTestSuite() {
  try {
    cluster_ = std::make_unique<PgCluster>();
  } catch (const std::exception& e) {
    // Kept rather than rethrown, so that SetUp can give the reason for each test.
    whyNot_ = e.what();
  }
}

void PgClusterTest::TearDownTestSuite() { cluster_.reset(); }

void PgClusterTest::SetUp() {
  if (!cluster_) {
    // FAIL returns from SetUp, so the skip below is reached only without CI; after either, the
    // test body does not run.
    if (std::getenv("CI")) FAIL() << "no PostgreSQL test cluster: " << whyNot_;
    GTEST_SKIP() << "no PostgreSQL test cluster: " << whyNot_;
  }
  if (!cluster_->Running()) cluster_->Start();  // a test that stopped it leaves it for the next
}

}  // namespace vellum::test
