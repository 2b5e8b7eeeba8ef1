// vellum-report audit and census: answers about a whole project from one walk.
#include <string>

#include "cli/Commands.h"
#include "cli/ProjectRun.h"
#include "listing/Audit.h"

namespace vellum::cli {

int RunAuditCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  std::optional<Release> target;
  if (!options.target.empty()) target = ParseRelease(options.target);
  AuditResult result;
  {
    ProjectRun run(options);
    result = AuditProject(folder, target, run.Settings());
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
    result = TakeCensus(folder, options.order, run.Settings());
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
