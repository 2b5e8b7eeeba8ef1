// vellum-report where-used --levels and --top: the users of a part through its assemblies.
#include <string>

#include "cli/Commands.h"
#include "cli/ProjectRun.h"
#include "listing/Project.h"
#include "records/Files.h"

namespace vellum::cli {

int RunWhereUsedLevelsCommand(const Options& options) {
  const std::string& part = options.operands[0];
  const std::string& folder = options.operands[1];
  WhereUsedLevelsResult result;
  {
    ProjectRun run(options);
    result = GatherWhereUsedLevels(part, folder, options.levels.value_or(0), options.top,
                                   run.Settings());
    if (result.partProblem) {
      Say(FailureMessage({part, *result.partProblem}));
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  // Level and Via, then the columns of the listing.
  if (!AllFiles) ResetFiles();
  const ReportColumns columns = ListingColumns(*AllFiles);
  ReportTable table{{"Level", "Via"}, {}};
  for (const ReportColumn& column : columns) table.captions.push_back(column.caption);
  for (std::size_t i = 1; i <= AllFiles->Count() && i <= result.levels.size(); ++i) {
    const UseLevel& level = result.levels[i - 1];
    std::vector<ReportCell> row = {static_cast<double>(level.level), level.via};
    for (const ReportColumn& column : columns) row.push_back(column.cell(*AllFiles->Item(i)));
    table.rows.push_back(std::move(row));
  }
  if (!WriteTable(table, options)) return ExitUsage;
  Summary(options, DocumentCounts(result) + ", " + Grouped(table.rows.size()) + " using the part",
          result.elapsedSeconds);
  return result.unreadable == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
