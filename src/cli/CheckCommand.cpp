// vellum-report check and where-used: the references of a whole project.
#include <string>

#include "cli/Commands.h"
#include "cli/IndexAnswer.h"
#include "cli/ProjectRun.h"
#include "core/Error.h"
#include "index/Answers.h"
#include "listing/Globals.h"
#include "listing/Project.h"

namespace vellum::cli {
// The index and the folder walk fill the same CheckResult, so everything after the branch is
// common to both.
int RunCheckCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  CheckResult result;
  {
    ProjectRun run(options);
    if (options.db) {
      // The lambda asks the question of the index once AnswerFromIndex hands it over; a false
      // return ends the command before any report is written.
      if (!AnswerFromIndex(folder, options, run, result, [&](IndexedFolder& indexed) {
            return CheckIndexed(*indexed.store, indexed.root, run.Settings());
          })) {
        return ExitUsage;
      }
    } else {
      result = CheckReferences(folder, run.Settings());
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  if (!WriteBrokenReferences(result.broken, options)) return ExitUsage;
  Summary(options,
          DocumentCounts(result) + ", " + Counted(result.broken.size(), "broken reference"),
          result.elapsedSeconds);
  // Broken references outrank an incomplete walk: with both, the code is 3, not 1.
  if (!result.broken.empty()) return ExitBroken;
  return Complete(result) ? ExitOk : ExitSomeFailed;
}

int RunWhereUsedCommand(const Options& options) {
  // Tests whether --levels was given, not its value, so --levels 0 also goes to the levels
  // command.
  if (options.levels || options.top) return RunWhereUsedLevelsCommand(options);
  // The part comes first here and the folder second, whereas check has its folder as operand 0.
  const std::string& part = options.operands[0];
  const std::string& folder = options.operands[1];
  WhereUsedResult result;
  {
    ProjectRun run(options);
    if (options.db) {
      if (!AnswerFromIndex(folder, options, run, result, [&](IndexedFolder& indexed) {
            return WhereUsedIndexed(*indexed.store, indexed.root, part, run.Settings());
          })) {
        return ExitUsage;
      }
    } else {
      result = GatherWhereUsed(part, folder, run.Settings());
    }
    AllFiles = result.files;
    // A problem with the part is reported ahead of the folder's, and either one ends the command
    // before a listing is written.
    if (result.partProblem) {
      Say(FailureMessage({part, *result.partProblem}));
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  if (!WriteListing(options)) return ExitUsage;
  const std::size_t users = AllFiles ? AllFiles->Count() : 0;
  Summary(options, UsersCounts(result, users), result.elapsedSeconds);
  // The number of users does not affect the code: a complete walk that finds none still ends in 0.
  return Complete(result) ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
