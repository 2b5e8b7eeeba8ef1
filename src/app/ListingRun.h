// One listing run of the window: its options, the gathering, the progress in the status bar and
// the problems it met, told in one message afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listing/Listing.h"

namespace vellum {

class StatusBar;

using Gathering = std::function<ListingResult(ListingMode mode, const std::string& searchPath,
                                              const ListingOptions& options)>;

// Each unreadable file of a run with its reason, for the Details of the message after it.
class ProblemNotes {
 public:
  void Clear();
  void Note(const std::string& path, const std::string& why);
  bool Empty() const { return details_.empty(); }
  // The lines noted, and how many more the error log has; empty afterwards.
  std::string TakeDetails();

 private:
  std::string details_;
  std::size_t detailed_ = 0;
  std::size_t notDetailed_ = 0;
};

struct ListingRequest {
  ListingMode mode = ListingMode::Search;
  std::string path;
  std::string errorLogPath;
  std::vector<std::string> propertyColumns;
  bool quantities = false;  // Open: the Quantity column before the properties
};

struct ListingOutcome {
  ListingResult result;
  std::optional<std::string> failure;  // what ended the run early, as the user reads it
  std::size_t failures = 0;            // entries that could not be read
  std::size_t propertyProblems = 0;    // documents whose properties could not be read
  // The one message after the run, with its details; no text when nothing went wrong.
  std::string problemText;
  std::string problemDetails;
};

// The one message after a run: how many entries failed and where to read why (errorLogPath;
// empty: the run writes no log); empty when nothing went wrong.
std::string RunProblemText(const ListingOutcome& outcome, const std::string& errorLogPath);

// Runs the gathering for request into a new AllFiles, and sets the globals from what it returns;
// the status bar's path panel follows the walk and showCount is called with it, onProgress is the
// run's progress callback (the window's events). Never raises: a failure is in the outcome.
ListingOutcome RunWindowListing(const Gathering& gathering, const ListingRequest& request,
                                StatusBar& status, const std::function<void()>& showCount,
                                const std::function<void()>& onProgress);

}  // namespace vellum
