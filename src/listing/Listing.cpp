// The gathering of a listing run: Open lists one document's references, Search walks a tree.
#include "listing/Listing.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <utility>

#include "core/Events.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "inventor/InventorServer.h"
#include "listing/Extraction.h"
#include "listing/Walk.h"
#include "records/Files.h"
#include "search/ErrorLog.h"
#include "search/FolderPicker.h"

namespace vellum {
namespace {

// The search's visitor: every part file opened through the server on a worker and read into a
// record there; recorded, or failed, in walk order.
class PartRecords {
 public:
  PartRecords(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads, Files& files,
              const PropertyChoice& properties, const std::function<void(const Files&)>& onRecorded)
      : server_(std::move(server)),
        files_(files),
        properties_(properties),
        onRecorded_(onRecorded),
        outcomes_(WalkSlots(threads)) {}

  // Assigning an outcome frees what its slot held before (the document the commit put there) on
  // the worker.
  void Read(std::size_t slot, const std::string& path) {
    Outcome outcome;
    outcome.failure = FailureOf([&] {
      if (!server_) {
        throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available.");
      }
      outcome.document = server_->Open(path);
      outcome.opened = true;
      if (!outcome.document) throw Error(ErrorNumber::PathFileAccess, "No document was opened.");
      outcome.record.emplace();
      outcome.propertyProblem =
          ReadDocumentRecord(*outcome.document, *outcome.record, properties_.columns);
    });
    outcomes_[slot] = std::move(outcome);
  }

  void Commit(std::size_t slot, const std::string& path, FolderScan& scan) {
    Outcome& outcome = outcomes_[slot];
    // The last document and record are those of the last part file in walk order; the document
    // replaced stays in the slot, to be freed by the worker that reuses it.
    if (outcome.opened) std::swap(lastDocument_, outcome.document);
    if (outcome.failure) {
      if (outcome.record) {
        failedRecord_ = std::make_shared<File>(std::move(*outcome.record));
        lastAdded_ = nullptr;
      }
      scan.Fail(path, *outcome.failure);
      return;
    }
    // The record's own texts stay in the slot, to be freed by the worker too.
    lastAdded_ = files_.Add(std::move(*outcome.record));
    failedRecord_.reset();
    if (outcome.propertyProblem && properties_.onProblem) {
      properties_.onProblem(path, *outcome.propertyProblem);
    }
    if (onRecorded_) onRecorded_(files_);
  }

  const std::shared_ptr<Document>& LastDocument() const { return lastDocument_; }
  // A copy of the record filled last.
  std::shared_ptr<File> LastRecord() const {
    return lastAdded_ ? std::make_shared<File>(*lastAdded_) : failedRecord_;
  }

 private:
  // What a worker found out about one part file.
  struct Outcome {
    bool opened = false;                         // the server returned (perhaps no document)
    std::shared_ptr<Document> document;          // what it returned
    std::optional<File> record;                  // the record read off it; partly filled on failure
    std::optional<std::string> failure;          // why the part file cannot be recorded
    std::optional<std::string> propertyProblem;  // why its properties could not be read
  };

  std::shared_ptr<ApprenticeServerComponent> server_;
  Files& files_;
  const PropertyChoice& properties_;
  const std::function<void(const Files&)>& onRecorded_;
  std::shared_ptr<Document> lastDocument_;
  const File* lastAdded_ = nullptr;      // of files_
  std::shared_ptr<File> failedRecord_;  // partly filled, when the last part file failed
  std::vector<Outcome> outcomes_;  // one a slot of the walk
};

// The chosen columns, read in the same open as the facts; their problems logged and told.
PropertyChoice ChooseProperties(const ListingOptions& options, Files& files, bool quantity) {
  PropertyChoice choice = ChoosePropertyColumns(files, options.propertyColumns, quantity);
  if (auto* server = dynamic_cast<InventorServer*>(options.server.get())) {
    server->SetPropertyColumns(choice.columns);
  }
  // A document listed twice (an assembly referencing it twice) is named once.
  auto told = std::make_shared<std::set<std::string>>();
  choice.onProblem = [&options, told](const std::string& path, const std::string& problem) {
    if (!told->insert(path).second) return;
    if (!options.errorLogPath.empty()) {
      try {
        AppendErrorLogLine(options.errorLogPath, problem);
      } catch (const Error&) {
        // The scan's own log lines report a log that cannot be written.
      }
    }
    if (options.onPropertyProblem) options.onPropertyProblem(path, problem);
  };
  return choice;
}

}  // namespace

ListingMode ListingModeOf(const std::string& modeText) {
  return modeText == "OPEN" ? ListingMode::Open : ListingMode::Search;
}

ListingResult RunGathering(ListingMode mode, const std::string& searchPath,
                           const ListingOptions& options) {
  ListingResult result;
  result.files = options.files ? options.files : std::make_shared<Files>();
  Files& files = *result.files;
  files.Clear();
  const auto start = std::chrono::steady_clock::now();
  const std::function<void()> onProgress = Throttled(options.onProgress, EventInterval);
  const PropertyChoice properties =
      ChooseProperties(options, files, options.quantities && mode == ListingMode::Open);
  if (mode == ListingMode::Open) {
    if (options.onGathering) options.onGathering(searchPath);
    if (auto* server = dynamic_cast<InventorServer*>(options.server.get())) {
      server->SetReadThreads(options.readThreads);
    }
    ReferencedListing listing;
    try {
      ListReferencedDocuments(options.server.get(), searchPath, files, listing, properties,
                              options.onUnreadableMember);
    } catch (const Error& e) {
      result.openError = e;
    } catch (const std::exception& e) {
      result.openError = Error(ErrorNumber::PathFileAccess, e.what());
    }
    result.documentOpened = listing.opened != nullptr;
    result.currentDocument = std::move(listing.opened);
    result.newFile = std::move(listing.lastRecord);
  } else {
    WalkSettings walk;
    walk.scan = FolderScanSettings{options.errorLogPath, options.onFailure,   {},
                                   options.enumerator,   options.fileRule,    options.onUnlistedFolder,
                                   onProgress,           options.stop};
    walk.onGathering = options.onGathering;
    walk.readThreads = options.readThreads;
    walk.shareReadThreads = options.shareReadThreads;
    PartRecords records(options.server, options.readThreads, files, properties,
                        options.onRecorded);
    const WalkOutcome outcome = Walk(
        searchPath, std::move(walk),
        [&records](std::size_t slot, const std::string& path) { records.Read(slot, path); },
        [&records](std::size_t slot, const std::string& path, FolderScan& scan) {
          records.Commit(slot, path, scan);
        });
    result.currentDocument = records.LastDocument();
    result.newFile = records.LastRecord();
    result.logProblem = outcome.logProblem;
    result.searchFolderProblem = outcome.searchFolderProblem;
    result.unlistedFolders = outcome.unlistedFolders;
  }
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

PropertyColumnCells ReadPropertyColumns(
    ApprenticeServerComponent* server, const Files& files, const std::vector<std::string>& names,
    const std::function<void(const std::string& path, const std::string& problem)>& onProblem,
    const std::function<void(std::size_t done)>& onRecord, const StopFlag* stop) {
  std::vector<PropertyColumn> columns;
  PropertyColumnCells result;
  for (const std::string& name : names) {
    if (auto column = ParsePropertyColumn(name)) {
      columns.push_back(*column);
      result.columns.push_back(name);
    }
  }
  const std::vector<std::string>& kept = result.columns;
  // Where each new column is among the old ones; a column not there is read.
  const std::vector<std::string>& old = files.PropertyColumns();
  std::vector<std::optional<std::size_t>> from(kept.size());
  bool read = false;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const auto at = std::find(old.begin(), old.end(), kept[k]);
    if (at != old.end()) {
      from[k] = static_cast<std::size_t>(at - old.begin());
    } else {
      read = true;
    }
  }
  if (auto* inventor = dynamic_cast<InventorServer*>(server); inventor && read) {
    inventor->SetPropertyColumns(columns);
  }
  result.cells.reserve(files.Count());
  for (std::size_t i = 1; i <= files.Count(); ++i) {
    const File& record = *files.Item(i);
    PropertyCells cells(kept.size());
    const PropertyCells& had = record.Properties();
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (from[k] && *from[k] < had.size()) cells[k] = had[*from[k]];
    }
    // A missing reference has no document to read.
    if (read && server && !(stop && *stop) &&
        record.HealthStatus() != HealthStatusName(HealthCode::Deleted)) {
      const std::string path = Utf8ToLocale(record.FullName());
      std::optional<std::string> problem;
      const std::optional<std::string> failure = FailureOf([&] {
        File fresh;
        problem = ReadDocumentRecord(*server->Open(path), fresh, columns);
        const PropertyCells& values = fresh.Properties();
        for (std::size_t k = 0; k < kept.size() && k < values.size(); ++k) {
          if (!from[k]) cells[k] = values[k];
        }
      });
      if (failure) problem = failure;
      if (problem && onProblem) onProblem(path, *problem);
    }
    result.cells.push_back(std::move(cells));
    if (onRecord) onRecord(i);
  }
  return result;
}

void ApplyPropertyColumns(Files& files, PropertyColumnCells read) {
  const std::size_t count = std::min(files.Count(), read.cells.size());
  for (std::size_t i = 1; i <= count; ++i) files.Item(i)->SetProperties(std::move(read.cells[i - 1]));
  files.SetPropertyColumns(std::move(read.columns));
}

std::string AskSearchFolder(Dialogs& dialogs, const std::string& startFolder) {
  return BrowseForSearchFolder(dialogs, startFolder);
}

std::shared_ptr<ApprenticeServerComponent> CreateReader() { return CreateApprenticeServer(); }

}  // namespace vellum
