// vellum-report audit and census: answers about a whole project from one walk.
#include <string>

#include "cli/Commands.h"
#include "cli/ProjectRun.h"
#include "core/Error.h"
#include "index/Answers.h"
#include "listing/Audit.h"

namespace vellum::cli {
namespace {

// With --db: the walk's settings with the walk the index holds, brought up to date first; false
// (after a message) when the index failed. indexed keeps the index open for the run.
bool HeldSettings(const std::string& folder, const Options& options, const ProjectRun& run,
                  ProjectOptions& settings, IndexedFolder& indexed) {
  settings = run.Settings();
  if (!options.db) return true;
  if (!PrepareIndex(folder, options, settings.onGathering, settings.onUnlistedFolder,
                    settings.onProgress, indexed)) {
    return false;
  }
  settings.held = IndexedWalk(*indexed.store, indexed.root, indexed.refresh.folderProblem,
                              indexed.refresh.unlistedFolders);
  return true;
}

}  // namespace

int RunAuditCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  std::optional<Release> target;
  if (!options.target.empty()) target = ParseRelease(options.target);
  AuditResult result;
  {
    ProjectRun run(options);
    ProjectOptions settings;
    IndexedFolder indexed;
    if (!HeldSettings(folder, options, run, settings, indexed)) return ExitUsage;
    try {
      result = AuditProject(folder, target, settings);
    } catch (const Error& e) {
      // The index failed while it was read (only with --db).
      Say(e.Description());
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  bool onlyUnreadable = true;
  for (const AuditFinding& finding : result.findings) {
    onlyUnreadable = onlyUnreadable && finding.finding == "unreadable";
  }
  const ReportTable table = AuditTable(result);
  if (!WriteTable(table, options)) return ExitUsage;
  Summary(options, DocumentCounts(result) + ", " + Counted(result.findings.size(), "finding"),
          result.elapsedSeconds);
  if (result.findings.empty()) return Complete(result) ? ExitOk : ExitSomeFailed;
  return onlyUnreadable ? ExitSomeFailed : ExitBroken;
}

int RunCensusCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  CensusResult result;
  {
    ProjectRun run(options);
    ProjectOptions settings;
    IndexedFolder indexed;
    if (!HeldSettings(folder, options, run, settings, indexed)) return ExitUsage;
    try {
      result = TakeCensus(folder, options.order, settings);
    } catch (const Error& e) {
      // The index failed while it was read (only with --db).
      Say(e.Description());
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  for (const CycleBreak& cycle : result.cycleBreaks) {
    Say("a cycle of references: " + cycle.document + " is placed before " + cycle.target +
        ", which it references");
  }
  const ReportTable table = CensusTable(result, options.order);
  if (!WriteTable(table, options)) return ExitUsage;
  const std::size_t releases = result.rows.size() - (result.unreadable > 0 ? 1 : 0);
  Summary(options, DocumentCounts(result) + ", " + Counted(releases, "release"),
          result.elapsedSeconds);
  return Complete(result) ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
