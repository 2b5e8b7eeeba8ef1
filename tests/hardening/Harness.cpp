// The catalogue's harness: real scans, the real program, mounts and a child without root's rights.
#include "Harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "TestGlobals.h"
#include "inventor/ApprenticeServer.h"
#include "records/File.h"
#include "records/Files.h"

namespace vellum::test {
namespace {

// Connects the catalogue to the running system. A scan runs in this process and collects what was
// recorded, reported and logged, while the report program and passed-in work run in forked
// children that hand their output back through files or a pipe. Failures of children and mounts
// come back as values (a status of -1, a text, an empty optional) that the caller has to look at.
// Both kinds of children share one way of becoming nobody, used only after their output channels
// are open.
constexpr uid_t Nobody = 65534;
constexpr const char* LogPrefix = "File has created Error: ";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "a\r\nb" and "a\r\nb\r\n" both give a and b, and two breaks in a row give an empty line. A lone
// LF does not split and stays in its line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));  // an unterminated last line
  return lines;
}

// The order matters: once setuid has succeeded, the process may no longer change its groups.
bool DropToNobody() {
  return setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0;
}

}  // namespace

std::vector<std::string> LogLines(const std::string& logPath) { return SplitCrLf(Slurp(logPath)); }

ScanRun ScanWithRealServer(const std::string& folder, const std::string& errorLogPath) {
  ScanRun run;
  ListingOptions options;
  options.server = CreateApprenticeServer();
  options.errorLogPath = errorLogPath;
  options.onFailure = [&](const ScanFailure& failure) { run.failures.push_back(failure); };
  run.result = RunGathering(ListingMode::Search, folder, options);
  const Files& files = *run.result.files;
  // Files counts its items from 1.
  for (std::size_t i = 1; i <= files.Count(); ++i) {
    run.recorded.push_back(files.Item(i)->FullName());
  }
  struct stat st {};
  // Only a regular log is read back: opening a FIFO for reading would wait for a writer.
  if (!errorLogPath.empty() && stat(errorLogPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    for (const std::string& line : LogLines(errorLogPath)) {
      // rfind with position 0 matches only at the start of the line, so a prefix further along
      // makes a bad line.
      if (line.rfind(LogPrefix, 0) == 0) {
        run.logged.push_back(line.substr(std::strlen(LogPrefix)));
      } else {
        run.badLines.push_back(line);
      }
    }
  }
  return run;
}

std::string ProgramMessage(const std::string& description) {
  std::string text = description;
  // Only ASCII capitals change: 'C' is 67, and 67 + 32 is 'c'.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return "vellum-report: " + text + "\n";
}

ProgramRun RunReportProgram(const std::vector<std::string>& args, const std::string& scratchFolder,
                            bool asNobody) {
  const std::string outPath = scratchFolder + "/stdout", errPath = scratchFolder + "/stderr";
  // Both files are emptied before the fork, so a child that fails early cannot pass off an earlier
  // run's output as its own.
  for (const std::string& p : {outPath, errPath}) {
    std::ofstream(p, std::ios::trunc).close();
    chmod(p.c_str(), 0666);
  }
  std::vector<char*> argv;
  std::string program = VELLUM_REPORT_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  // Added before the loop takes pointers into copies; growing the vector afterwards could leave
  // argv dangling.
  copies.push_back("-q");  // the catalogue checks the failures, not the summary
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Standard input: an empty pipe, so the program reads end of input and no device is opened.
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return {};
  close(input[1]);
  const pid_t child = fork();
  if (child == 0) {
    const int in = input[0];
    // Opened before the rights are dropped, so nobody needs no access to scratchFolder.
    const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      // The child's own failures have their own codes: 126 for redirection, 125 for the rights,
      // 127 for exec. _exit keeps the parent's copied stdio buffers from being flushed twice.
      _exit(126);
    }
    if (asNobody && !DropToNobody()) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  ProgramRun run;
  int raw = 0;
  // A child killed by a signal, or a failed fork, leaves status at -1.
  if (child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw))
    run.status = WEXITSTATUS(raw);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  for (const std::string& line : SplitCrLf(run.out)) {
    // Nine fields: BrowserName|Name|Path|...
    const std::size_t a = line.find('|');
    // A missing bar is carried on as npos; searching from npos + 1 would wrap to 0 and start over.
    const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find('|', b + 1);
    if (c == std::string::npos) continue;
    // In "B|a.ipt|/work/|..." the bars are at 1, 7 and 14, which gives "/work/" + "a.ipt".
    run.listed.push_back(line.substr(b + 1, c - b - 1) + line.substr(a + 1, b - a - 1));
  }
  return run;
}

std::string InChild(const std::function<std::string()>& work, bool asNobody,
                    std::size_t addressSpace) {
  int fds[2];
  if (pipe(fds) != 0) return "child failed: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string text;
    const rlimit bound{addressSpace, addressSpace};
    if (asNobody && !DropToNobody()) {
      text = "child failed: cannot become nobody";
    } else if (addressSpace != 0 && setrlimit(RLIMIT_AS, &bound) != 0) {
      text = "child failed: cannot bound the address space";
    } else {
      try {
        text = work();
      } catch (const std::exception& e) {
        text = std::string("child failed: ") + e.what();
      }
    }
    // A pipe may take only part of the text at once, so the rest is sent from where the last write
    // ended.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Exits with 0 even after a reported failure, because the text carries it; any other ending
    // means the child died midway.
    _exit(0);
  }
  // While the parent holds a write end, its read loop would never see end of file.
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return "child failed: no fork";
  }
  std::string text;
  char buffer[4096];
  // Drained before waitpid: a child with more text than the pipe holds would block in write, and
  // both would wait forever.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  int raw = 0;
  if (waitpid(child, &raw, 0) != child || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    return "child failed: did not finish; " + text;
  }
  return text;
}

std::optional<Mount> Mount::Tmpfs(const std::string& folder, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return std::nullopt;
  }
  return Mount(folder);
}

std::optional<Mount> Mount::ReadOnly(const std::string& folder) {
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
  // Owns the bind mount from here on, so a failed remount below undoes it through the destructor.
  Mount bound(folder);
  // A second call is needed because Linux ignores MS_RDONLY when the bind is first made.
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return std::nullopt;
  }
  return bound;
}

Mount::~Mount() {
  // A moved-from Mount has an empty folder and unmounts nothing. MNT_DETACH works even while files
  // there are still open.
  if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
}

bool CanCreateIn(const std::string& folder) {
  const std::string probe = folder + "/.probe";
  // With O_EXCL a leftover .probe also gives false, and no existing file is ever removed.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

void FillUp(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  // A short write still counts as progress; the loop ends when a write stores nothing.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial page too.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace vellum::test
