// The subcommands of vellum-report and what they share.
#pragma once

#include <cstddef>
#include <string>

namespace vellum::cli {

struct Options {
  std::string target;          // the document (open) or the folder (search)
  std::string output;          // -o FILE; empty: standard output
  std::string format = "vlm";  // --format vlm|xls
  std::size_t jobs = 0;        // --jobs N: threads reading ahead; 0 the default, 1 none
};

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

// Writes AllFiles as the options say; false (after a message on stderr) when it could not.
bool WriteListing(const Options& options);

int RunOpenCommand(const Options& options);
int RunSearchCommand(const Options& options);

}  // namespace vellum::cli
