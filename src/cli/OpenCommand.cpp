// vellum-report open: the Open case of the listing run.
#include "cli/Commands.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum::cli {

bool ConnectServer() {
  try {
    ApprenticeServer = CreateApprenticeServer();
    return true;
  } catch (const Error& e) {
    Say(e.Description());
    return false;
  }
}

int RunOpenCommand(const Options& options) {
  if (!ConnectServer()) return ExitUsage;
  ListingOptions listing;
  if (options.jobs != 0) listing.readThreads = options.jobs;
  listing.propertyColumns = options.properties;
  listing.onPropertyProblem = SayPropertyProblem;
  const ListingResult result = RunGathering(ListingMode::Open, options.operands[0], listing);
  const std::string counts = Counted(AllFiles ? AllFiles->Count() : 0, "document");
  if (result.openError) {
    Say(result.openError->Description());
    // Not opened at all: nothing to write, and an existing report stays as it is.
    if (!result.documentOpened) return ExitUsage;
    // Opened, but a reference ended the listing: keep what was gathered.
    if (!WriteListing(options)) return ExitUsage;
    Summary(options, counts, result.elapsedSeconds);
    return ExitSomeFailed;
  }
  if (!WriteListing(options)) return ExitUsage;
  Summary(options, counts, result.elapsedSeconds);
  return ExitOk;
}

}  // namespace vellum::cli
