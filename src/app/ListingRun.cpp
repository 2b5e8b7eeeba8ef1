// The window's listing run and the message about its problems.
#include "app/ListingRun.h"

#include <QFile>
#include <chrono>
#include <exception>

#include "app/StatusBar.h"
#include "core/Events.h"
#include "listing/Globals.h"

namespace vellum {
namespace {

QString FromFileName(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// How many entries failed and where to read why. Properties that could not be read must not
// look like properties never filled in.
}  // namespace

std::string RunProblemText(const ListingOutcome& outcome, const std::string& errorLogPath) {
  std::string text;
  if (const std::size_t n = outcome.failures; n > 0) {
    text = std::to_string(n) +
           (n == 1 ? " file or folder could not be read" : " files or folders could not be read");
  }
  if (const std::size_t n = outcome.propertyProblems; n > 0) {
    text += text.empty() ? "The properties of " : ", and the properties of ";
    text += std::to_string(n) + (n == 1 ? " document" : " documents") + " could not be read";
  }
  const ListingResult& result = outcome.result;
  if (!text.empty()) {
    text += result.logProblem || errorLogPath.empty()
                ? "."
                : "; see the error log \"" + errorLogPath + "\".";
  }
  if (result.logProblem) {
    // It names the log already.
    if (!text.empty()) text += "\n";
    text += *result.logProblem;
  }
  if (const std::size_t n = result.unlistedFolders; n > 0) {
    text += (text.empty() ? "" : "\n") + std::to_string(n) + (n == 1 ? " folder" : " folders") +
            " could not be listed, or only in part.";
  }
  return text;
}

void ProblemNotes::Clear() {
  details_.clear();
  detailed_ = 0;
  notDetailed_ = 0;
}

void ProblemNotes::Note(const std::string& path, const std::string& why) {
  // One line each, as many as a dialog can usefully hold; the error log has every one.
  constexpr std::size_t MostDetailed = 1000;
  if (detailed_ >= MostDetailed) {
    ++notDetailed_;
    return;
  }
  ++detailed_;
  const bool named = path.empty() || why.find(path) != std::string::npos;
  details_ += (named ? why : path + ": " + why) + "\n";
}

std::string ProblemNotes::TakeDetails() {
  std::string details = std::move(details_);
  if (notDetailed_ > 0) {
    details += "... and " + std::to_string(notDetailed_) + " more in the error log\n";
  }
  Clear();
  return details;
}

ListingOutcome RunWindowListing(const Gathering& gathering, const ListingRequest& request,
                                StatusBar& status, const std::function<void()>& showCount,
                                const std::function<void()>& onProgress) {
  ListingOutcome outcome;
  ProblemNotes notes;
  ListingOptions options;
  ResetFiles();
  options.files = AllFiles;
  options.server = ApprenticeServer;
  options.stop = &StopSearch;
  options.onProgress = onProgress;
  options.errorLogPath = request.errorLogPath;
  // The panel follows the walk at the pace of the event handling: a forced paint per folder
  // would cost more than the reading of the folder's files.
  std::chrono::steady_clock::time_point lastShown;
  options.onGathering = [&](const std::string& text) {
    if (showCount) showCount();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < EventInterval) return;
    lastShown = now;
    status.SetPathText("Searching . . . " + FromFileName(text));
    status.repaint();
  };
  options.onFailure = [&](const ScanFailure& failure) {
    ++outcome.failures;
    notes.Note(failure.path, failure.description);
  };
  options.onPropertyProblem = [&](const std::string& path, const std::string& problem) {
    ++outcome.propertyProblems;
    notes.Note(path, problem);
  };
  options.propertyColumns = request.propertyColumns;
  options.quantities = request.quantities && request.mode == ListingMode::Open;
  try {
    outcome.result = gathering(request.mode, request.path, options);
    const ListingResult& result = outcome.result;
    if (result.files) AllFiles = result.files;
    if (result.currentDocument) CurrentDocument = result.currentDocument;
    if (result.newFile) NewFile = result.newFile;
  } catch (const Error& error) {
    outcome.failure = error.Description();
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  }
  if (outcome.result.openError) outcome.failure = outcome.result.openError->Description();
  outcome.problemText = RunProblemText(outcome, request.errorLogPath);
  if (!outcome.problemText.empty()) outcome.problemDetails = notes.TakeDetails();
  return outcome;
}

}  // namespace vellum
