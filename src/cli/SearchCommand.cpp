// vellum-report search: the Global Part Search of the listing run.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Events.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Listing.h"
#include "records/Files.h"

namespace vellum::cli {
namespace {

// The one-line display of a scan under way on a terminal; at most ten updates a second.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}

  void FolderStarted() {
    ++folders_;
    Tick();
  }
  void PartFileFailed() { ++failed_; }

  void Tick() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    shown_ = true;
    const std::size_t found = (AllFiles ? AllFiles->Count() : 0) + failed_;
    std::cerr << "\r\033[K" << folders_ << " folders scanned, " << found << " part files found"
              << std::flush;
  }

  // Takes the line off the terminal before other output or at the end.
  void Clear() {
    if (!enabled_ || !shown_) return;
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;  // drawn at least once: later draws wait their turn
  bool shown_ = false;  // on the terminal now
  std::size_t folders_ = 0;
  std::size_t failed_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int RunSearchCommand(const Options& options) {
  if (options.target.empty()) {
    std::cerr << "vellum-report: no folder given\n";
    return ExitUsage;
  }
  try {
    ApprenticeServer = CreateApprenticeServer();
  } catch (const Error& e) {
    std::cerr << "vellum-report: " << e.Description() << "\n";
    return ExitUsage;
  }

  Progress progress(isatty(STDERR_FILENO) != 0);
  std::size_t failures = 0;
  ListingOptions listing;
  if (options.jobs != 0) listing.readThreads = options.jobs;
  listing.onGathering = [&](const std::string&) { progress.FolderStarted(); };
  listing.onFailure = [&](const ScanFailure& failure) {
    ++failures;
    progress.PartFileFailed();
    progress.Clear();
    // Most descriptions name the file already.
    const bool named = failure.description.find(failure.path) != std::string::npos;
    std::cerr << "vellum-report: " << (named ? "" : failure.path + ": ") << failure.description
              << "\n";
  };
  ProcessEvents = [&] { progress.Tick(); };
  const ListingResult result = RunGathering(ListingMode::Search, options.target, listing);
  ProcessEvents = [] {};
  progress.Clear();

  if (result.searchFolderProblem) {
    std::cerr << "vellum-report: cannot list the folder \"" << options.target
              << "\": " << *result.searchFolderProblem << "\n";
    return ExitUsage;
  }
  if (!WriteListing(options)) return ExitUsage;
  return failures == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
