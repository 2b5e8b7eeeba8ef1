// vellum-report search: the Global Part Search of the listing run.
#include <cstddef>
#include <string>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/Error.h"
#include "core/Text.h"
#include "index/Answers.h"
#include "listing/Globals.h"
#include "listing/Listing.h"

namespace vellum::cli {

// Searches a folder for part files, directly or through the index of --db, and writes the listing.
// SearchFolder fills the global file list and a SearchRun with the result and the failures;
// RunSearchCommand adds the pictures, the report, the summary and the exit status. Both ways of
// searching share the same callbacks and progress line, and both leave a folder that cannot be
// listed in the result, where one check at the end tells it.
bool SearchFolder(const std::string& folder, const Options& options, SearchRun& run) {
  if (!ConnectServer()) return false;

  std::size_t& failures = run.failures;
  // The count is taken anew at each draw from the global list, so it follows the list that
  // ResetFiles puts in place below. Failures are added so that the line also moves on files that
  // could not be read.
  Progress progress(options.quiet, "part file",
                    [&] { return (AllFiles ? AllFiles->Count() : 0) + failures; });
  ListingOptions listing;
  ResetFiles();
  listing.files = AllFiles;
  listing.server = ApprenticeServer;
  listing.stop = &StopSearch;
  if (options.jobs != 0) listing.readThreads = listing.shareReadThreads = options.jobs;
  listing.onGathering = [&](const std::string&) { progress.FolderStarted(); };
  listing.onFailure = [&](const ScanFailure& failure) {
    ++failures;
    // The progress line has no line feed, so a message written without clearing it would run on
    // behind it.
    progress.Clear();
    Say(FailureMessage(failure));
  };
  listing.propertyColumns = options.properties;
  listing.onPropertyProblem = [&](const std::string& path, const std::string& problem) {
    progress.Clear();
    SayPropertyProblem(path, problem);
  };
  listing.onUnlistedFolder = [&](const UnlistedFolder& unlisted) {
    progress.Clear();
    SayUnlistedFolder(unlisted);
  };
  listing.onProgress = [&] { progress.Tick(); };
  listing.onRecorded = run.onRecorded;
  if (options.db) {
    IndexedFolder indexed;
    // The refresh of the index gets the callbacks of the search and so drives the same progress
    // line.
    if (!PrepareIndex(folder, options, listing.onGathering, listing.onUnlistedFolder,
                      listing.onProgress, indexed)) {
      progress.Clear();
      return false;
    }
    if (!indexed.refresh.folderProblem) {
      try {
        run.result = SearchIndexed(*indexed.store, indexed.root, listing);
      } catch (const Error& e) {
        progress.Clear();
        Say(e.Description());
        return false;
      }
    }
    // These two are set after the search, because its answer replaces the whole of run.result and
    // would wipe them.
    run.result.searchFolderProblem = indexed.refresh.folderProblem;
    run.result.unlistedFolders = indexed.refresh.unlistedFolders;
  } else {
    run.result = RunGathering(ListingMode::Search, folder, listing);
  }
  if (run.result.currentDocument) CurrentDocument = run.result.currentDocument;
  if (run.result.newFile) NewFile = run.result.newFile;
  progress.Clear();

  if (run.result.searchFolderProblem) {
    Say("cannot list the folder \"" + LocaleToUtf8(folder) +
        "\": " + *run.result.searchFolderProblem);
    return false;
  }
  return true;
}

int RunSearchCommand(const Options& options) {
  SearchRun run;
  // The page's pictures are made beside the reading of the rest; from an index, after it.
  std::optional<EarlyRowPictures> pictures;
  if (!options.db) pictures = PicturesDuringSearch(options);
  // Set before the search starts, as SearchFolder copies it into the listing options.
  if (pictures) run.onRecorded = pictures->gathered;
  if (!SearchFolder(options.operands[0], options, run)) return ExitUsage;
  if (!WriteListing(options, pictures ? pictures->blocks : RowPictureBlocks{})) return ExitUsage;
  // 10 files listed and 2 failed read "12 part files, 2 unreadable".
  const std::size_t found = (AllFiles ? AllFiles->Count() : 0) + run.failures;
  Summary(options, Counted(found, "part file") + ", " + Grouped(run.failures) + " unreadable",
          run.result.elapsedSeconds);
  // A folder that was not listed may hide part files, so it lowers the status even with no failed
  // file.
  return run.failures == 0 && run.result.unlistedFolders == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
