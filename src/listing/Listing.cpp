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
#include "listing/FolderPrefetch.h"
#include "listing/ReadAhead.h"
#include "records/Files.h"
#include "search/ErrorLog.h"

namespace vellum {
namespace {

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
    FolderScanSettings settings{
        options.errorLogPath,
        options.onFailure,
        {},
        options.enumerator ? options.enumerator : SystemDirectoryEnumerator(),
        options.fileRule,
        options.onUnlistedFolder,
        onProgress,
        options.stop};
    ReadAhead* readAhead = nullptr;
    settings.partFile = [&readAhead](const std::string& path) { readAhead->PartFile(path); };
    std::shared_ptr<FolderPrefetch> prefetch;
    if (options.readThreads > 1) {
      // A few folders ahead keep the walk from waiting on listings; more would only hold memory.
      prefetch = std::make_shared<FolderPrefetch>(
          settings.enumerator, std::min<std::size_t>(options.readThreads, 8), onProgress);
      settings.enumerator = prefetch;
    }
    FolderScan scan(std::move(settings));
    if (prefetch) prefetch->Follow(&scan.ListBoxDirs);
    ReadAhead pipeline(options.server, options.readThreads, scan, files, properties, onProgress);
    readAhead = &pipeline;
    scan.RunFolderQueue(searchPath, options.onGathering);
    pipeline.Finish();
    result.currentDocument = pipeline.LastDocument();
    result.newFile = pipeline.LastRecord();
    result.logProblem = scan.LogProblem();
    result.searchFolderProblem = scan.SearchFolderProblem();
    result.unlistedFolders = scan.UnlistedFolders();
  }
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void ChangePropertyColumns(
    ApprenticeServerComponent* server, Files& files, const std::vector<std::string>& names,
    const std::function<void(const std::string& path, const std::string& problem)>& onProblem,
    const std::function<void(std::size_t done)>& onRecord) {
  std::vector<PropertyColumn> columns;
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (auto column = ParsePropertyColumn(name)) {
      columns.push_back(*column);
      kept.push_back(name);
    }
  }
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
  for (std::size_t i = 1; i <= files.Count(); ++i) {
    File& record = *files.Item(i);
    PropertyCells cells(kept.size());
    const PropertyCells& had = record.Properties();
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (from[k] && *from[k] < had.size()) cells[k] = had[*from[k]];
    }
    // A missing reference has no document to read.
    if (read && server &&
        record.HealthStatus() != HealthStatusName(HealthCode::Deleted)) {
      const std::string path = Utf8ToLocale(record.Path() + record.Name());
      std::optional<std::string> problem;
      try {
        File fresh;
        problem = ReadDocumentRecord(*server->Open(path), fresh, columns);
        const PropertyCells& values = fresh.Properties();
        for (std::size_t k = 0; k < kept.size() && k < values.size(); ++k) {
          if (!from[k]) cells[k] = values[k];
        }
      } catch (const Error& e) {
        problem = e.Description();
      } catch (const std::exception& e) {
        problem = e.what();
      }
      if (problem && onProblem) onProblem(path, *problem);
    }
    record.SetProperties(std::move(cells));
    if (onRecord) onRecord(i);
  }
  files.SetPropertyColumns(std::move(kept));
}

std::shared_ptr<ApprenticeServerComponent> CreateReader() { return CreateApprenticeServer(); }

}  // namespace vellum
