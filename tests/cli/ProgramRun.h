// Runs the built vellum-report with exact arguments (no shell) and keeps what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vellum::test {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// stdin is empty; stdout and stderr go to files in scratchFolder.
ProgramRun RunVellumReport(const std::vector<std::string>& args, const std::string& scratchFolder);
// The same as the user nobody when run by root, so that permissions hold; status 127 when the
// program cannot be run so.
ProgramRun RunVellumReportUnprivileged(const std::vector<std::string>& args,
                                       const std::string& scratchFolder);

// The same, without waiting: the child's process id for WaitFor.
pid_t StartVellumReport(const std::vector<std::string>& args, const std::string& scratchFolder);
ProgramRun WaitFor(pid_t child, const std::string& scratchFolder);

// Runs /usr/bin/python3 with the script and arguments.
ProgramRun RunPython(const std::string& script, const std::vector<std::string>& args,
                     const std::string& scratchFolder);

}  // namespace vellum::test
