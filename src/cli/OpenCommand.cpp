// vellum-report open: the Open case of the listing run.
#include <iostream>

#include "cli/Commands.h"

namespace vellum::cli {

int RunOpenCommand(const Options&) {
  std::cerr << "vellum-report: open is not available yet\n";
  return ExitUsage;
}

}  // namespace vellum::cli
