// vellum-report search: the Global Part Search of the listing run.
#include <cstddef>
#include <string>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/Events.h"
#include "core/Text.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum::cli {

int RunSearchCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  if (folder.empty()) {
    Say("no folder given");
    return ExitUsage;
  }
  if (!ConnectServer()) return ExitUsage;

  std::size_t failures = 0;
  Progress progress(options.quiet, "part files found",
                    [&] { return (AllFiles ? AllFiles->Count() : 0) + failures; });
  ListingOptions listing;
  if (options.jobs != 0) listing.readThreads = options.jobs;
  listing.onGathering = [&](const std::string&) { progress.FolderStarted(); };
  listing.onFailure = [&](const ScanFailure& failure) {
    ++failures;
    progress.Clear();
    Say(FailureMessage(failure));
  };
  listing.propertyColumns = options.properties;
  listing.onPropertyProblem = [&](const std::string& path, const std::string& problem) {
    progress.Clear();
    SayPropertyProblem(path, problem);
  };
  ProcessEvents = [&] { progress.Tick(); };
  const ListingResult result = RunGathering(ListingMode::Search, folder, listing);
  ProcessEvents = [] {};
  progress.Clear();

  if (result.searchFolderProblem) {
    Say("cannot list the folder \"" + LocaleToUtf8(folder) + "\": " + *result.searchFolderProblem);
    return ExitUsage;
  }
  if (!WriteListing(options)) return ExitUsage;
  const std::size_t found = (AllFiles ? AllFiles->Count() : 0) + failures;
  Summary(options, Counted(found, "part file") + ", " + Grouped(failures) + " unreadable",
          result.elapsedSeconds);
  return failures == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
