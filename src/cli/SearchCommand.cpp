// vellum-report search: the Global Part Search of the listing run.
#include <iostream>

#include "cli/Commands.h"

namespace vellum::cli {

int RunSearchCommand(const Options&) {
  std::cerr << "vellum-report: search is not available yet\n";
  return ExitUsage;
}

}  // namespace vellum::cli
