// Running programs from the tests without a shell, so that any byte of a path passes.
#include "ProgramRun.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempTree.h"

namespace vellum::test {
namespace {

// Output travels through two files whose names depend on the scratch folder alone: Start has the
// child write them and WaitFor reads them back, so both must be given the same folder. A new start
// empties both files, so programs that run side by side need a folder each. The Run functions
// start and wait in one call, while StartVellumReport leaves the waiting to its caller.
std::string OutPath(const std::string& scratchFolder) { return scratchFolder + "/program.out"; }
std::string ErrPath(const std::string& scratchFolder) { return scratchFolder + "/program.err"; }

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& scratchFolder, bool unprivileged = false) {
  const std::string outPath = OutPath(scratchFolder), errPath = ErrPath(scratchFolder);
  // execv wants pointers to writable characters, so argv points into these copies, which must stay
  // unchanged until the call. Building them before the fork spares the child the allocations.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    int pipeIn[2];
    // The child leaves through _exit, so the test runner's exit handlers and buffered output are
    // not run or flushed twice.
    if (pipe(pipeIn) != 0) _exit(126);
    close(pipeIn[1]);  // an empty standard input
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(pipeIn[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    // As from a terminal: a signal the test runner's own starter ignores is not ignored here.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    // A blocked signal stays blocked across execv, just as an ignored one stays ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    constexpr uid_t Nobody = 65534;
    // The groups go first: after setuid the process has lost the right to change them.
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

ProgramRun Run(const std::string& program, const std::vector<std::string>& args,
               const std::string& scratchFolder) {
  return WaitFor(Start(program, args, scratchFolder), scratchFolder);
}

}  // namespace

pid_t StartVellumReport(const std::vector<std::string>& args, const std::string& scratchFolder) {
  return Start(VELLUM_REPORT_PROGRAM, args, scratchFolder);
}

ProgramRun WaitFor(pid_t child, const std::string& scratchFolder) {
  ProgramRun run;
  int raw = 0;
  // A failed fork gives -1, which waitpid would take as any child; here the status just stays -1.
  // Reading waits for the end, when the output is complete.
  if (child > 0 && waitpid(child, &raw, 0) == child) {
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  }
  run.out = ReadAll(OutPath(scratchFolder));
  run.err = ReadAll(ErrPath(scratchFolder));
  return run;
}

ProgramRun RunVellumReport(const std::vector<std::string>& args, const std::string& scratchFolder) {
  return Run(VELLUM_REPORT_PROGRAM, args, scratchFolder);
}

ProgramRun RunVellumReportUnprivileged(const std::vector<std::string>& args,
                                       const std::string& scratchFolder) {
  return WaitFor(Start(VELLUM_REPORT_PROGRAM, args, scratchFolder, true), scratchFolder);
}

ProgramRun RunPython(const std::string& script, const std::vector<std::string>& args,
                     const std::string& scratchFolder) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  return Run("/usr/bin/python3", all, scratchFolder);
}

}  // namespace vellum::test
