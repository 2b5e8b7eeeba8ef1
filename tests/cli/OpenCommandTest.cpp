// vellum-report open, run as a program: exit codes, the listing, nothing written on failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TempTree.h"

namespace {

// An exitCode of -1 means that the program could not be started through popen or did not exit
// normally.
struct Outcome {
  int exitCode = -1;
  std::string out;
};

// Makes one shell word of any text. A single quote closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The arguments go into a shell command as they are, so callers must pass paths through Quoted.
// Error output is dropped; only standard output is collected.
Outcome RunOpen(const std::string& arguments) {
  const std::string command =
      std::string(Quoted(VELLUM_REPORT_PROGRAM)) + " open " + arguments + " 2>/dev/null";
  Outcome run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // Reads until the end of the output before pclose, so the program is never cut off by a closed
  // pipe while it still writes.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Counts "\r\n" pairs, the line ending of the listing, so a last line without one is not counted.
std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
  return n;
}

TEST(OpenCommand, ADocumentThatCannotBeOpenedWritesNothing) {
  vellum::test::TempTree tree({"not-a-document.iam", "report.vlm"}, "old report\r\n");
  EXPECT_EQ(RunOpen(Quoted(tree / "missing.iam")).exitCode, 2);
  EXPECT_EQ(RunOpen(Quoted(tree / "missing.iam")).out, "");
  // The report file already exists with known content, which makes it visible if a failed open
  // empties or replaces it.
  EXPECT_EQ(
      RunOpen(Quoted(tree / "not-a-document.iam") + " -o " + Quoted(tree / "report.vlm")).exitCode,
      2);
  std::ifstream report(tree / "report.vlm", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(report), {}), "old report\r\n");
}

TEST(OpenCommand, ListsTheReferencesOfASampleAssembly) {
  const std::string document =
      std::string(VELLUM_SAMPLES_DIR) + "/camera-gimbal/Gimbal Assembly.iam";
  if (!std::filesystem::exists(document)) GTEST_SKIP() << "no sample set at " VELLUM_SAMPLES_DIR;
  const Outcome run = RunOpen(Quoted(document));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.out), 3u) << run.out;
  EXPECT_NE(run.out.find("|servo.ipt|"), std::string::npos) << run.out;
}

}  // namespace
