// The subcommands of vellum-report and what they share: options, exit codes, output, messages.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/IndexStore.h"
#include "index/Refresh.h"
#include "listing/Listing.h"
#include "listing/Project.h"
#include "listing/RowPictures.h"
#include "reports/Formats.h"
#include "reports/ReportColumns.h"

namespace vellum::cli {

struct Options {
  std::string command;
  std::vector<std::string> operands;  // DOCUMENT, FOLDER or PART FOLDER
  std::string output;                 // -o FILE; empty or "-": standard output
  // --format, else from the ending of FILE.
  const ReportFormat* format = &VellumFormat();
  bool quiet = false;                 // -q: no progress line, no summary
  unsigned jobs = 0;                  // --jobs N; 0: the default
  // -p NAME, --properties LIST: the document-property columns, in the order given.
  std::vector<std::string> properties;
  std::string target;  // audit --target RELEASE; empty: none
  bool order = false;  // census --order
  // where-used --levels N (0: all) and --top; none and false: the users of the part itself.
  std::optional<std::size_t> levels;
  bool top = false;
  unsigned size = 0;        // --size N: the picture scaled to fit N x N; 0: as stored
  bool quantities = false;  // open --quantities: the Quantity column
  bool partsOnly = false;   // bom --parts-only
  std::string merge;        // bom --merge PROPERTY
  // --db [DB]: answer from the index DB (empty: the default one) after bringing it up to date,
  // unless --no-refresh; --root NAME: the name of the folder's documents in it.
  std::optional<std::string> db;
  bool noRefresh = false;
  std::string root;
};

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitSomeFailed = 1;  // some documents could not be read
constexpr int ExitUsage = 2;       // usage error, input unreadable, report not written
constexpr int ExitBroken = 3;      // check: some references are broken

// "vellum-report: <message>" on stderr, the message starting in lower case without a full stop.
void Say(const std::string& message);
// The message of a failed entry: its description, with the path in front unless it names it.
std::string FailureMessage(const ScanFailure& failure);
// The closing line on stderr (unless quiet): the counts given, then the seconds.
void Summary(const Options& options, const std::string& counts, float seconds);
// 1371 as "1,371".
std::string Grouped(std::size_t n);
// "1 document", "2 documents".
std::string Counted(std::size_t n, const std::string& noun);
// The progress line: "vellum-report: 1 folder, 1,234 documents".
std::string ProgressLine(std::size_t folders, std::size_t found, const std::string& noun);

// The message of a folder that could not be listed, or only in part.
void SayUnlistedFolder(const UnlistedFolder& folder);

// The message of a document whose properties could not be read.
void SayPropertyProblem(const std::string& path, const std::string& problem);

// Creates ApprenticeServer; false (after a message) when it cannot.
bool ConnectServer();

// False (after a message) when the report file of -o cannot be written, checked before the work.
bool ReportTargetWritable(const Options& options);
// Writes AllFiles as the options say; false (after a message) when it could not. The page's
// pictures come from `pictures` when given (begun during the search), else are read here.
bool WriteListing(const Options& options, RowPictureBlocks pictures = {});
// The page's pictures, begun as the search records its first part files: for a format with
// pictures, none otherwise.
std::optional<EarlyRowPictures> PicturesDuringSearch(const Options& options);

// A run's threads each grow a heap of their own: in large steps they take the address space's
// lock from one another a few times instead of thousands. With largeBuffers, buffers up to the
// step come from the heap too. For the rest of the process (vellum-report runs one command).
void GrowHeapsInLargeSteps(bool largeBuffers = false);
// Writes a table of its own as the options say; false (after a message) when it could not.
bool WriteTable(const ReportTable& table, const Options& options);
// Writes bytes to the file of -o (replaced only once complete) or standard output; false (after a
// message) when it could not.
bool WriteBytes(const Options& options, std::string_view bytes);
// Writes the rows of a check as the options say; false (after a message) when it could not.
bool WriteBrokenReferences(const std::vector<BrokenReference>& rows, const Options& options);

// A search of the window's Global Part Search into AllFiles, with the progress line and the
// failures on stderr; false (after a message) when it could not run.
struct SearchRun {
  ListingResult result;
  std::size_t failures = 0;  // part files that could not be read
  std::function<void(const Files&)> onRecorded;  // as ListingOptions::onRecorded
};
bool SearchFolder(const std::string& folder, const Options& options, SearchRun& run);

// The index of --db, open; null (after a message) when it cannot be opened.
std::unique_ptr<IndexStore> OpenIndex(const Options& options);
// The index of --db with the folder's documents brought up to date (unless --no-refresh): the
// root, and what the walk found; false (after a message) when it could not.
struct IndexedFolder {
  std::unique_ptr<IndexStore> store;
  IndexRoot root;
  RefreshResult refresh;
};
bool PrepareIndex(const std::string& folder, const Options& options,
                  const std::function<void(const std::string&)>& onGathering,
                  const std::function<void(const UnlistedFolder&)>& onUnlistedFolder,
                  const std::function<void()>& onProgress, IndexedFolder& indexed);

int RunIndexCommand(const Options& options);
int RunOpenCommand(const Options& options);
int RunSearchCommand(const Options& options);
int RunCheckCommand(const Options& options);
int RunWhereUsedCommand(const Options& options);
int RunWhereUsedLevelsCommand(const Options& options);
int RunAuditCommand(const Options& options);
int RunCensusCommand(const Options& options);
int RunDiffCommand(const Options& options);
int RunThumbnailCommand(const Options& options);
int RunBomCommand(const Options& options);

// The quantity options used where they do not belong, or a property named like a column they
// add.
std::optional<std::string> QuantityOptionsProblem(const Options& options);

}  // namespace vellum::cli
