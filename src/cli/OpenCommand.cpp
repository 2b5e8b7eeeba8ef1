// vellum-report open: the Open case of the listing run.
#include <cstddef>
#include <string>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Text.h"
#include "index/Answers.h"
#include "listing/Globals.h"
#include "listing/Listing.h"

namespace vellum::cli {

// Lists what a document references, writes the report and turns the outcome into an exit status.
// The reader is created first, because the listing options take it from the global that
// ConnectServer fills. The run then works on the global file list, either through the index named
// by --db or by a direct gathering, and WriteListing writes that same list.
bool ConnectServer() {
  try {
    ApprenticeServer = CreateReader();
    return true;
  } catch (const Error& e) {
    Say(e.Description());
    return false;
  }
}

int RunOpenCommand(const Options& options) {
  if (!ConnectServer()) return ExitUsage;
  ListingOptions listing;
  // The reset has to come before listing.files is set: the count below and WriteListing read the
  // global AllFiles, so the run must fill the list that is current after the reset.
  ResetFiles();
  listing.files = AllFiles;
  listing.server = ApprenticeServer;
  // 0 stands for no --jobs, as the option itself refuses 0; the defaults of ListingOptions then
  // stay.
  if (options.jobs != 0) listing.readThreads = listing.shareReadThreads = options.jobs;
  listing.propertyColumns = options.properties;
  listing.quantities = options.quantities;
  listing.onPropertyProblem = SayPropertyProblem;
  std::size_t unreadable = 0;
  listing.onUnreadableMember = [&unreadable](const std::string& path, const std::string& problem) {
    ++unreadable;
    Say(FailureMessage({path, problem}));
  };
  ListingResult result;
  if (options.db) {
    std::unique_ptr<IndexStore> store = OpenIndex(options);
    if (!store) return ExitUsage;
    try {
      const std::optional<IndexRoot> root =
          RootForDocument(*store, options.operands[0], options.root, !options.noRefresh);
      if (!root) {
        Say("the index holds no document \"" + LocaleToUtf8(options.operands[0]) +
            "\": leave out --no-refresh");
        return ExitUsage;
      }
      if (!options.noRefresh) RefreshDocument(*store, *root, options.operands[0]);
      result = OpenIndexed(*store, *root, options.operands[0], listing);
    } catch (const Error& e) {
      Say(e.Description());
      return ExitUsage;
    }
  } else {
    result = RunGathering(ListingMode::Open, options.operands[0], listing);
  }
  // A run that delivers no document leaves the two globals as they were.
  if (result.currentDocument) CurrentDocument = result.currentDocument;
  if (result.newFile) NewFile = result.newFile;
  // With 1234 files listed and 2 problems told, this reads "1,234 documents, 2 unreadable".
  const std::string counts = Counted(AllFiles ? AllFiles->Count() : 0, "document") + ", " +
                             Grouped(unreadable) + " unreadable";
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
  // An unreadable member does not stop the report; it shows only in the exit status.
  return unreadable == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
