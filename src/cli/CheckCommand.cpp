// vellum-report check and where-used: the references of a whole project.
#include <string>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/Events.h"
#include "core/Text.h"
#include "listing/Project.h"
#include "records/Files.h"

namespace vellum::cli {
namespace {

// A walk with the progress line, failures on stderr as they come.
class ProjectRun {
 public:
  explicit ProjectRun(const Options& options)
      : progress_(options.quiet, "documents read", [this] { return read_; }) {
    options_.onGathering = [this](const std::string&) { progress_.FolderStarted(); };
    options_.onDocument = [this](const std::string&) { ++read_; };
    options_.onFailure = [this](const ScanFailure& failure) {
      progress_.Clear();
      Say(FailureMessage(failure));
    };
    options_.propertyColumns = options.properties;
    if (options.jobs != 0) options_.readThreads = options.jobs;
    options_.onPropertyProblem = [this](const std::string& path, const std::string& problem) {
      progress_.Clear();
      SayPropertyProblem(path, problem);
    };
    ProcessEvents = [this] { progress_.Tick(); };
  }
  ~ProjectRun() {
    ProcessEvents = [] {};
    progress_.Clear();
  }

  const ProjectOptions& Settings() const { return options_; }

  // After the walk: false (after a message) when the folder itself could not be listed.
  bool Listed(const std::string& folder, const ProjectResult& result) {
    progress_.Clear();
    if (!result.folderProblem) return true;
    Say("cannot list the folder \"" + LocaleToUtf8(folder) + "\": " + *result.folderProblem);
    return false;
  }

 private:
  ProjectOptions options_;
  std::size_t read_ = 0;
  Progress progress_;
};

std::string DocumentCounts(const ProjectResult& result) {
  return Counted(result.documents + result.unreadable, "document") + ", " +
         Grouped(result.unreadable) + " unreadable";
}

}  // namespace

int RunCheckCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  CheckResult result;
  {
    ProjectRun run(options);
    result = CheckReferences(folder, run.Settings());
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  if (!WriteBrokenReferences(result.broken, options)) return ExitUsage;
  Summary(options,
          DocumentCounts(result) + ", " + Counted(result.broken.size(), "broken reference"),
          result.elapsedSeconds);
  if (!result.broken.empty()) return ExitBroken;
  return result.unreadable == 0 ? ExitOk : ExitSomeFailed;
}

int RunWhereUsedCommand(const Options& options) {
  const std::string& part = options.operands[0];
  const std::string& folder = options.operands[1];
  WhereUsedResult result;
  {
    ProjectRun run(options);
    result = GatherWhereUsed(part, folder, run.Settings());
    if (result.partProblem) {
      Say(FailureMessage({part, *result.partProblem}));
      return ExitUsage;
    }
    if (!run.Listed(folder, result)) return ExitUsage;
  }
  if (!WriteListing(options)) return ExitUsage;
  const std::size_t users = AllFiles ? AllFiles->Count() : 0;
  Summary(options, DocumentCounts(result) + ", " + Grouped(users) + " using the part",
          result.elapsedSeconds);
  return result.unreadable == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
