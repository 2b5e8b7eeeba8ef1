// The answers of the project commands from the index behind --db.
#pragma once

#include <string>

#include "cli/Commands.h"
#include "cli/ProjectRun.h"
#include "core/Error.h"

namespace vellum::cli {

// --db: the index of folder brought up to date, then the answer from it; false (after a message)
// when the index failed.
template <typename Result, typename Answer>
bool AnswerFromIndex(const std::string& folder, const Options& options, const ProjectRun& run,
                     Result& result, const Answer& answer) {
  IndexedFolder indexed;
  if (!PrepareIndex(folder, options, run.Settings().onGathering, run.Settings().onUnlistedFolder,
                    run.Settings().onProgress, indexed)) {
    return false;
  }
  if (!indexed.refresh.folderProblem) {
    try {
      result = answer(indexed);
    } catch (const Error& e) {
      Say(e.Description());
      return false;
    }
  }
  result.folderProblem = indexed.refresh.folderProblem;
  result.unlistedFolders = indexed.refresh.unlistedFolders;
  return true;
}

}  // namespace vellum::cli
