// vellum-report where-used --levels and --top: the users of a part through its assemblies.
#include <string>

#include "cli/Commands.h"
#include "cli/IndexAnswer.h"
#include "cli/ProjectRun.h"
#include "index/Answers.h"
#include "listing/Globals.h"
#include "listing/Project.h"

namespace vellum::cli {

// Answers from the index when options.db is set and otherwise gathers from the folder; both ways
// fill the same result. Its file list then moves through the global AllFiles into the table, which
// gains Level and Via columns. The part and folder are read as operands 0 and 1 unchecked, so both
// must be present before the call.
int RunWhereUsedLevelsCommand(const Options& options) {
  const std::string& part = options.operands[0];
  const std::string& folder = options.operands[1];
  WhereUsedLevelsResult result;
  {
    ProjectRun run(options);
    if (options.db) {
      if (!AnswerFromIndex(folder, options, run, result, [&](IndexedFolder& indexed) {
            return WhereUsedLevelsIndexed(*indexed.store, indexed.root, part,
                                          options.levels.value_or(0), options.top,
                                          run.Settings());
          })) {
        return ExitUsage;
      }
    } else {
      result = GatherWhereUsedLevels(part, folder, options.levels.value_or(0), options.top,
                                     run.Settings());
    }
    AllFiles = result.files;
    if (result.partProblem) {
      Say(FailureMessage({part, *result.partProblem}));
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  // The table below dereferences AllFiles, which is still empty here when the result brought no
  // list.
  if (!AllFiles) ResetFiles();
  const ReportTable table = ListingTable(*AllFiles, {"Level", "Via"}, LevelCells(result.levels));
  if (!WriteTable(table, options)) return ExitUsage;
  Summary(options, UsersCounts(result, table.rows.size()), result.elapsedSeconds);
  return Complete(result) ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
