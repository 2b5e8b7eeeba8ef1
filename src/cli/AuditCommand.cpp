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
  ReportTable table{{"Finding", "Document", "Detail"}, {}};
  bool onlyUnreadable = true;
  for (const AuditFinding& finding : result.findings) {
    table.rows.push_back({finding.finding, finding.document, finding.detail});
    onlyUnreadable = onlyUnreadable && finding.finding == "unreadable";
  }
  if (!WriteTable(table, options)) return ExitUsage;
  Summary(options, DocumentCounts(result) + ", " + Counted(result.findings.size(), "finding"),
          result.elapsedSeconds);
  if (result.findings.empty()) return ExitOk;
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
  ReportTable table;
  if (options.order) {
    table.captions = {"Order", "Document", "Release"};
    for (const OrderedDocument& document : result.order) {
      table.rows.push_back(
          {static_cast<double>(table.rows.size() + 1), document.document, document.release});
    }
  } else {
    table.captions = {"Release", "Documents", "Parts", "Assemblies", "Drawings", "Presentations"};
    for (const CensusRow& row : result.rows) {
      table.rows.push_back({row.release, static_cast<double>(row.documents),
                            static_cast<double>(row.parts), static_cast<double>(row.assemblies),
                            static_cast<double>(row.drawings),
                            static_cast<double>(row.presentations)});
    }
  }
  if (!WriteTable(table, options)) return ExitUsage;
  const std::size_t releases = result.rows.size() - (result.unreadable > 0 ? 1 : 0);
  Summary(options, DocumentCounts(result) + ", " + Counted(releases, "release"),
          result.elapsedSeconds);
  return result.unreadable == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
