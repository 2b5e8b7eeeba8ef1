// vellum-report open: the Open case of the listing run.
#include <iostream>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Listing.h"

namespace vellum::cli {

int RunOpenCommand(const Options& options) {
  try {
    ApprenticeServer = CreateApprenticeServer();
  } catch (const Error& e) {
    std::cerr << "vellum-report: " << Utf8ToLocale(e.Description()) << "\n";
    return ExitUsage;
  }
  ListingOptions listing;
  if (options.jobs != 0) listing.readThreads = options.jobs;
  const ListingResult result = RunGathering(ListingMode::Open, options.target, listing);
  if (result.openError) {
    std::cerr << "vellum-report: " << Utf8ToLocale(result.openError->Description()) << "\n";
    // Not opened at all: nothing to write, and an existing report stays as it is.
    if (!result.documentOpened) return ExitUsage;
    // Opened, but a reference ended the listing: keep what was gathered.
    return WriteListing(options) ? ExitSomeFailed : ExitUsage;
  }
  return WriteListing(options) ? ExitOk : ExitUsage;
}

}  // namespace vellum::cli
