// The project runs of vellum-report: the broken references below a folder, and where a part is
// used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DirectoryEnumerator.h"
#include "core/Events.h"
#include "core/ScanFailure.h"
#include "core/ThreadPool.h"
#include "listing/Reader.h"
#include "records/Table.h"

namespace vellum {

class Files;
class HeldWalk;

struct ProjectOptions {
  // Called with each folder about to be walked.
  std::function<void(const std::string&)> onGathering;
  // Called with each document as the walk comes to it (once it was read).
  std::function<void(const std::string&)> onDocument;
  // Called once for every document below the folder that could not be read.
  std::function<void(const ScanFailure&)> onFailure;
  // Reads a document's facts; empty means ReadInventorFile. With more than one read thread it is
  // called on several threads at once.
  InventorReader reader;
  // Documents read side by side, ahead of the walk; 1 reads them one after another.
  std::size_t readThreads = DefaultReadThreads();
  // A walk below a share's folder: up to this many (WalkSettings).
  std::size_t shareReadThreads = ShareReadThreads();
  // Where-used: the document-property columns of the listing, as ListingOptions has them, and
  // who hears of a listed document whose properties could not be read.
  std::vector<std::string> propertyColumns;
  std::function<void(const std::string& path, const std::string& problem)> onPropertyProblem;
  // Which files the walk reads; empty means IsCheckedDocumentPath.
  std::function<bool(std::string_view path)> fileRule;
  // Told of each folder that could not be listed, or only in part (FolderScanSettings).
  std::function<void(const UnlistedFolder&)> onUnlistedFolder;
  // Lists the folders of the walk; empty means the system's enumeration.
  std::shared_ptr<DirectoryEnumerator> enumerator;
  // Called often during the walk, at most once an EventInterval: the front end's events.
  std::function<void()> onProgress;
  // A walk already made (an index of the folder): the documents and their references come from
  // it, and the folder is not walked.
  std::shared_ptr<HeldWalk> held;
  // The Stop command's flag, looked at before each folder; null: never stopped.
  const StopFlag* stop = nullptr;
};

// A reference that leads to no readable document.
struct BrokenReference {
  std::string document;    // the document holding it, as the walk reached it
  std::string storedPath;  // the stored Windows path, UTF-8
  std::string found;       // "missing", or why the file found could not be read
};

struct ProjectResult {
  std::size_t documents = 0;   // documents below the folder that were read
  std::size_t unreadable = 0;  // documents below the folder that could not be read
  // Why the folder itself could not be listed; none when it could.
  std::optional<std::string> folderProblem;
  // The folders below it that could not be listed, or only in part.
  std::size_t unlistedFolders = 0;
  float elapsedSeconds = 0;
};

struct CheckResult : ProjectResult {
  std::vector<BrokenReference> broken;  // walk order, then stored order
};

// Opens every part, assembly and drawing below folder (the scan's walk; a file reached twice
// counts once) and resolves its references as Open does: a reference to no file, or to a file
// that cannot be read, is broken. Each file is read once.
CheckResult CheckReferences(const std::string& folder, const ProjectOptions& options);

struct WhereUsedResult : ProjectResult {
  std::shared_ptr<Files> files;  // the users, with the nine columns and the chosen properties
  // Why part is no readable Inventor document; then nothing was walked.
  std::optional<std::string> partProblem;
};

// Records every document below folder with a reference that resolves to the file part (the same
// device and inode), in walk order.
WhereUsedResult GatherWhereUsed(const std::string& part, const std::string& folder,
                                const ProjectOptions& options);

// Where a document listed by GatherWhereUsedLevels uses the part from.
struct UseLevel {
  std::size_t level = 1;  // 1: it references the part itself
  std::string via;        // the file names from the part up, " > " between them, UTF-8
};

struct WhereUsedLevelsResult : WhereUsedResult {
  std::vector<UseLevel> levels;  // one per record of files, in its order
};

// A document that references files, as the levels of use see it.
struct LevelUser {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> key;  // its own file: device, inode
  std::string name;                                            // its file name, UTF-8
  bool drawing = false;
};

// The users of part (its file's key, its name) through the users that use them, breadth first:
// by level, each user once at its lowest level, up to maxLevel levels (0: all). usersOf gives
// the users (into users) referencing each file, in walk order. With top, only the users no user
// uses, and drawings. The users found (into users) with their levels, in order.
std::vector<std::pair<std::size_t, UseLevel>> FindUseLevels(
    std::pair<std::uint64_t, std::uint64_t> part, const std::string& partName,
    const std::vector<LevelUser>& users,
    const std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>>& usersOf,
    std::size_t maxLevel, bool top);

// The Level and Via cells of each use.
std::vector<std::vector<ReportCell>> LevelCells(const std::vector<UseLevel>& levels);

// Records every document below folder that uses part directly or through the assemblies that use
// it, up to maxLevel levels (0: all), breadth first: by level, each document once at its lowest
// level, so a cycle of references ends. With top, only the users that no document below folder
// uses, and drawings. Each document is read once.
WhereUsedLevelsResult GatherWhereUsedLevels(const std::string& part, const std::string& folder,
                                            std::size_t maxLevel, bool top,
                                            const ProjectOptions& options);

}  // namespace vellum
