// The gathering of a listing run, shared by the window and vellum-report.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/ThreadPool.h"
#include "core/DirectoryEnumerator.h"
#include "core/Events.h"
#include "core/ScanFailure.h"
#include "records/File.h"

namespace vellum {

class ApprenticeServerComponent;
class Dialogs;
class Document;
class Files;

// Search walks a folder tree and records every part file; Open records what one document
// references.
enum class ListingMode { Search, Open };

// The window's mode texts: exactly "OPEN" is Open, any other text a search.
ListingMode ListingModeOf(const std::string& modeText);

struct ListingOptions {
  // The reader of Inventor files; null: every document fails with "not available".
  std::shared_ptr<ApprenticeServerComponent> server;
  // The records the run fills, emptied first; null: the run makes its own.
  std::shared_ptr<Files> files;
  // The Stop command's flag, looked at before each folder of a search; null: never stopped.
  const StopFlag* stop = nullptr;
  // Called often during the run, at most once an EventInterval: the front end's events.
  std::function<void()> onProgress;
  // Where the scan appends its "File has created Error: " lines; empty writes no log.
  std::string errorLogPath;
  // Called with the folder or document about to be gathered (the window shows
  // "Searching . . . " + this text).
  std::function<void(const std::string&)> onGathering;
  // Called once for every entry that failed during a folder scan.
  std::function<void(const ScanFailure&)> onFailure;
  // Threads reading part files ahead of the walk; 1 reads each in turn on the walk's thread.
  std::size_t readThreads = DefaultReadThreads();
  // A search below a share's folder: up to this many (WalkSettings).
  std::size_t shareReadThreads = ShareReadThreads();
  // Document-property columns to read ("Part Number", "Mass", "custom:Title", a custom name),
  // in the order given; none reads no property set beyond what the nine facts need.
  std::vector<std::string> propertyColumns;
  // Open: a Quantity column before the property columns (how many times the assembly places
  // each document); an assembly whose quantities cannot be read is told to onPropertyProblem.
  bool quantities = false;
  // Called once for each document whose properties could not be read (its record is listed, its
  // property cells empty), with its path and why; a search also logs the text as one line.
  std::function<void(const std::string& path, const std::string& problem)> onPropertyProblem;
  // Search: which files it records; empty means part files (IsPartFilePath).
  std::function<bool(std::string_view path)> fileRule;
  // Open: told of each referenced document found but not read (listed as InErrorHealth).
  std::function<void(const std::string& path, const std::string& problem)> onUnreadableMember;
  // Search: told of each folder that could not be listed, or only in part (FolderScanSettings).
  std::function<void(const UnlistedFolder&)> onUnlistedFolder;
  // Search: told of the records so far each time one is added, on the walk's thread.
  std::function<void(const Files&)> onRecorded;
  // Search: lists the folders; empty means the system's enumeration.
  std::shared_ptr<DirectoryEnumerator> enumerator;
};

struct ListingResult {
  std::shared_ptr<Files> files;              // the records gathered
  std::shared_ptr<Document> currentDocument;  // the document opened last; null when none was
  std::shared_ptr<File> newFile;              // the record filled last; null when none was
  float elapsedSeconds = 0;               // from the start of gathering to its end
  std::optional<Error> openError;         // Open: the error that ended it
  bool documentOpened = false;            // Open: the chosen document itself was opened
  std::optional<std::string> logProblem;  // the error log could not be written: why
  // Search: why the search folder itself could not be listed; none when it could.
  std::optional<std::string> searchFolderProblem;
  // Search: the folders below it that could not be listed, or only in part.
  std::size_t unlistedFolders = 0;
};

// Empties the records, then gathers: Open opens searchPath through the server and records every
// document it references; Search walks the folder tree at searchPath breadth-first and records
// every part file. Never raises for per-file problems.
ListingResult RunGathering(ListingMode mode, const std::string& searchPath,
                           const ListingOptions& options);

// The cells of every record of a listing for the property columns `names` (as
// ListingOptions::propertyColumns), for ApplyPropertyColumns.
struct PropertyColumnCells {
  std::vector<std::string> columns;
  std::vector<PropertyCells> cells;  // one per record, in the listing's order
};

// Reads the cells for the property columns `names` without a new run and without changing files,
// so that it may run off the thread that shows them: a column the records have already keeps
// its cells, the others are read from each record's document through server (null: none are
// read). A missing document gets empty cells; onProblem hears of each document whose properties
// could not be read, onRecord of the records done so far. Once *stop is set the records left
// keep only the cells they had.
PropertyColumnCells ReadPropertyColumns(
    ApprenticeServerComponent* server, const Files& files, const std::vector<std::string>& names,
    const std::function<void(const std::string& path, const std::string& problem)>& onProblem,
    const std::function<void(std::size_t done)>& onRecord, const StopFlag* stop = nullptr);

// Gives files' records the cells read (files must hold the records they were read for).
void ApplyPropertyColumns(Files& files, PropertyColumnCells read);

// Asks the user for the folder a search walks: its path as the chooser gives it, or empty when
// none was chosen; the chooser opens in startFolder.
std::string AskSearchFolder(Dialogs& dialogs, const std::string& startFolder);

// Our reader of Inventor files, for the front ends to connect at start; raises the error type
// with a description when it cannot be created.
std::shared_ptr<ApprenticeServerComponent> CreateReader();

}  // namespace vellum
