// vellum-report diff: what changed between two listings, read back or searched now.
#include <sys/stat.h>

#include <string>

#include "cli/Commands.h"
#include "core/Error.h"
#include "listing/Globals.h"
#include "records/Files.h"
#include "reports/ReportDiff.h"

namespace vellum::cli {
namespace {

// Follows symbolic links. A path that cannot be examined counts as no folder, so RunDiffCommand
// goes on to read it as a report.
bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int RunDiffCommand(const Options& options) {
  ListingTexts before, after;
  // Reports are read before any search, so an unreadable first one ends the command without
  // walking the folder.
  try {
    before = ReadListingReport(options.operands[0]);
    if (!IsFolder(options.operands[1])) after = ReadListingReport(options.operands[1]);
  } catch (const Error& e) {
    Say(e.Description());
    return ExitUsage;
  }
  // Stays 0 when both sides are reports, since only a search is timed.
  float seconds = 0;
  if (IsFolder(options.operands[1])) {
    SearchRun run;
    if (!SearchFolder(options.operands[1], options, run)) return ExitUsage;
    // AllFiles can still be null after the search, and the next line dereferences it.
    if (!AllFiles) ResetFiles();
    after = ListingTextsOf(*AllFiles);
    seconds = run.result.elapsedSeconds;
  }
  ReportTable table{{"Change", "Document", "Before", "After"}, {}};
  for (const ListingChange& change : DiffListings(before, after)) {
    table.rows.push_back({change.change, change.document, change.before, change.after});
  }
  if (!WriteTable(table, options)) return ExitUsage;
  Summary(options,
          Counted(before.rows.size(), "document") + " before, " + Grouped(after.rows.size()) +
              " after, " + Counted(table.rows.size(), "change"),
          seconds);
  // Here 3 means that the listings differ, and 0 that no change was found.
  return table.rows.empty() ? ExitOk : ExitBroken;
}

}  // namespace vellum::cli
