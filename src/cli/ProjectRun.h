// The progress line and the messages of a project walk of vellum-report.
#pragma once

#include <string>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/Text.h"
#include "listing/Project.h"

namespace vellum::cli {

// A walk with the progress line, failures on stderr as they come.
class ProjectRun {
 public:
  explicit ProjectRun(const Options& options)
      : progress_(options.quiet, "document", [this] { return read_; }) {
    options_.onGathering = [this](const std::string&) { progress_.FolderStarted(); };
    options_.onDocument = [this](const std::string&) { ++read_; };
    options_.onFailure = [this](const ScanFailure& failure) {
      progress_.Clear();
      Say(FailureMessage(failure));
    };
    options_.onUnlistedFolder = [this](const UnlistedFolder& unlisted) {
      progress_.Clear();
      SayUnlistedFolder(unlisted);
    };
    options_.propertyColumns = options.properties;
    if (options.jobs != 0) options_.readThreads = options_.shareReadThreads = options.jobs;
    options_.onPropertyProblem = [this](const std::string& path, const std::string& problem) {
      progress_.Clear();
      SayPropertyProblem(path, problem);
    };
    options_.onProgress = [this] { progress_.Tick(); };
  }
  ~ProjectRun() { progress_.Clear(); }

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

// "12 documents, 1 unreadable" of the summary line.
inline std::string DocumentCounts(const ProjectResult& result) {
  return Counted(result.documents + result.unreadable, "document") + ", " +
         Grouped(result.unreadable) + " unreadable";
}

// The summary of where-used: an unreadable document may use the part too, so the users are
// whole only for the documents read.
inline std::string UsersCounts(const ProjectResult& result, std::size_t users) {
  std::string counts = DocumentCounts(result) + ", " + Grouped(users) + " using the part";
  if (result.unreadable > 0) {
    counts += " (complete for the " + Counted(result.documents, "document") + " read)";
  }
  return counts;
}

// Every document below the folder was reached and read.
inline bool Complete(const ProjectResult& result) {
  return result.unreadable == 0 && result.unlistedFolders == 0;
}

}  // namespace vellum::cli
