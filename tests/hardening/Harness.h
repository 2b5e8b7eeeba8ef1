// How the catalogue meets the system: a scan with the real reader, the report program, mounts,
// nobody.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "listing/Listing.h"

namespace vellum::test {

// What a folder scan with the real server left behind.
struct ScanRun {
  std::vector<std::string> recorded;  // Path + Name of every record, in order
  std::vector<std::string> logged;    // the paths of the error log's lines, in order
  std::vector<std::string> badLines;  // log lines not of the form "File has created Error: <path>"
  std::vector<ScanFailure> failures;  // as told to onFailure
  ListingResult result;
};

// Runs RunGathering(ListingMode::Search, folder) with CreateApprenticeServer().
ScanRun ScanWithRealServer(const std::string& folder, const std::string& errorLogPath);

// Lines of the log file split at CR LF (a missing file has none).
std::vector<std::string> LogLines(const std::string& logPath);

struct ProgramRun {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> listed;  // Path + Name of every report line on stdout
};

// Runs vellum-report -q with the arguments (no shell, so any path passes); stdout and stderr go to
// files in scratchFolder. asNobody: the program runs as the user nobody (caller must be root).
ProgramRun RunReportProgram(const std::vector<std::string>& args, const std::string& scratchFolder,
                            bool asNobody = false);

// The program's line on stderr for a reader's description: "vellum-report: " and the description
// starting in lower case.
std::string ProgramMessage(const std::string& description);

// Runs work in a child process and returns the text it gave back: as the user nobody when asked,
// with its address space bounded to addressSpace bytes when that is not 0. A text starting with
// "child failed" when the child could not drop its rights or did not finish.
std::string InChild(const std::function<std::string()>& work, bool asNobody,
                    std::size_t addressSpace = 0);
inline std::string AsNobody(const std::function<std::string()>& work) {
  return InChild(work, true);
}

// A file system mounted over a folder for the life of the object.
class Mount {
 public:
  // A tmpfs of that many bytes; empty when it cannot be mounted (no rights).
  static std::optional<Mount> Tmpfs(const std::string& folder, std::size_t bytes);
  // The folder bound over itself read-only; empty when that cannot be done.
  static std::optional<Mount> ReadOnly(const std::string& folder);

  Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  Mount& operator=(Mount&& other) noexcept {
    std::swap(folder_, other.folder_);
    return *this;
  }
  ~Mount();

 private:
  explicit Mount(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// True when a file can be created in folder (then it is removed again).
bool CanCreateIn(const std::string& folder);

// Fills the file system holding folder until no byte is left, with one file named filler.
void FillUp(const std::string& folder);

}  // namespace vellum::test
