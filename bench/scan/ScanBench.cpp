// Times the folder run of a Global Part Search, with a chosen reader and event hook.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FloorIo.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "listing/Audit.h"
#include "listing/Listing.h"
#include "listing/Project.h"
#include "records/File.h"
#include "records/Files.h"
#include "search/FolderScan.h"

namespace {

using namespace vellum;

// A document that costs what the floor's reader costs, with facts taken from its path.
class FloorDocument : public Document {
 public:
  explicit FloorDocument(std::string path) : path_(std::move(path)) {}
  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override { return {}; }
  // The name after the last slash: "/a/Bolt.ipt" gives "Bolt.ipt". Without a slash, rfind returns
  // npos, npos + 1 wraps to 0 and the whole path is the name.
  std::string BrowserName() override { return path_.substr(path_.rfind('/') + 1); }
  std::string FullFileName() override { return path_; }
  bool Dirty() override { return false; }
  std::int32_t HealthStatus() override { return HealthCode::UpToDate; }
  bool Compacted() override { return false; }
  VersionObject CreatingVersion() override { return VersionObject("2016 (Build 200138000, 138)"); }
  VersionObject LastSavingVersion() override {
    return VersionObject("2016 (Build 200138000, 138)");
  }
  std::string InternalName() override { return "{4E2E1B2D-4C22-6E27-497F-1798D53D4CDB}"; }

 private:
  std::string path_;
};

// Does all its file reading in Open; the document it returns answers from the path and constants
// without touching the disk. A file that cannot be read becomes an Error, so no document is made
// for it.
class FloorServer : public ApprenticeServerComponent {
 public:
  std::shared_ptr<Document> Open(const std::string& path) override {
    if (bench::ReadEightSectors(path.c_str()) < 0) {
      throw Error(ErrorNumber::PathFileAccess, "cannot read " + path);
    }
    return std::make_shared<FloorDocument>(path);
  }
  StartFolderObject StartFolder() override { return StartFolderObject("/"); }
};

// What recording a document costs at the least: nine texts into a new record.
void RecordNineFacts(ApprenticeServerComponent& server, Files& files, const std::string& path) {
  const auto document = server.Open(path);
  Document& d = *document;
  auto f = std::make_shared<File>();
  f->SetBrowserName(d.BrowserName());
  // Split after the last slash, which stays with the folder: "/a/Bolt.ipt" gives the name
  // "Bolt.ipt" and the path "/a/".
  const std::string full = d.FullFileName();
  f->SetName(full.substr(full.rfind('/') + 1));
  f->SetPath(full.substr(0, full.rfind('/') + 1));
  f->SetDirty(d.Dirty() ? "True" : "False");
  f->SetHealthStatus("UpToDateHealth");
  f->SetCompacted(d.Compacted() ? "True" : "False");
  f->SetVersionCreated(d.CreatingVersion().VersionText());
  f->SetVersionLastSaved(d.LastSavingVersion().VersionText());
  f->SetInternalName(d.InternalName());
  files.Add(std::move(*f));
}

// The in-process time of check, or of opening every assembly and drawing one by one (the walk
// that finds them is not timed), with our reader.
int RunProjectCommand(const std::string& run, const std::string& folder, const std::string& part) {
  // Used only by the opens run, for its total with the walk; the other runs print the time their
  // own result carries.
  const auto start = std::chrono::steady_clock::now();
  if (run == "check") {
    const CheckResult result = CheckReferences(folder, {});
    std::printf("check: %zu documents, %zu unreadable, %zu broken references, %.3f s\n",
                result.documents, result.unreadable, result.broken.size(), result.elapsedSeconds);
    return 0;
  }
  if (run == "audit") {
    const AuditResult result = AuditProject(folder, Release{2024, 0}, {});
    std::printf("audit: %zu documents, %zu unreadable, %zu findings, %.3f s\n", result.documents,
                result.unreadable, result.findings.size(), result.elapsedSeconds);
    return 0;
  }
  if (run == "census") {
    const CensusResult result = TakeCensus(folder, false, {});
    std::printf("census: %zu documents, %zu releases, %.3f s\n", result.documents,
                result.rows.size(), result.elapsedSeconds);
    return 0;
  }
  if (run == "where-used" || run == "levels") {
    const WhereUsedResult result = run == "levels"
                                       ? GatherWhereUsedLevels(part, folder, 0, false, {})
                                       : GatherWhereUsed(part, folder, {});
    // A result may come without a file list, which counts as no users.
    std::printf("%s: %zu documents, %zu users, %.3f s\n", run.c_str(), result.documents,
                result.files ? result.files->Count() : 0, result.elapsedSeconds);
    return 0;
  }
  // What is left is the opens run, because main has already turned away unknown names.
  ListingOptions open;
  open.server = CreateReader();
  std::vector<std::string> documents;
  FolderScanSettings settings;
  // Taking the parts out of the checked documents leaves the ones to be opened one by one.
  settings.fileRule = [](std::string_view path) {
    return IsCheckedDocumentPath(path) && !IsPartFilePath(path);
  };
  // Only collects the paths. Opening them here would mix the walk's time into that of the opens.
  settings.partFile = [&](const std::string& path) { documents.push_back(path); };
  FolderScan scan(std::move(settings));
  scan.RunFolderQueue(folder, {});
  float seconds = 0;
  std::size_t members = 0;
  for (const std::string& document : documents) {
    const ListingResult result = RunGathering(ListingMode::Open, document, open);
    // Adds up each gathering's own time, so the main figure leaves out the walk; the figure in
    // brackets is wall time from the top of the function.
    seconds += result.elapsedSeconds;
    members += result.files->Count();
  }
  std::printf("opens: %zu documents, %zu members, %.3f s (%.3f s with the walk)\n",
              documents.size(), members, seconds,
              std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, reader = "system", hook = "none", run = "search", part;
  long threads = 0;                     // 0: the gathering's default
  std::vector<std::string> properties;  // property columns, as vellum-report --properties
  for (int i = 1; i < argc; ++i) {
    // An option is recognised only when a value follows it. Any other argument is taken as the
    // folder, and the last one wins.
    if (!std::strcmp(argv[i], "--reader") && i + 1 < argc) {
      reader = argv[++i];
    } else if (!std::strcmp(argv[i], "--hook") && i + 1 < argc) {
      hook = argv[++i];
    } else if (!std::strcmp(argv[i], "--run") && i + 1 < argc) {
      run = argv[++i];
    } else if (!std::strcmp(argv[i], "--part") && i + 1 < argc) {
      part = argv[++i];
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = std::atol(argv[++i]);
    } else if (!std::strcmp(argv[i], "--properties") && i + 1 < argc) {
      const std::string list = argv[++i];
      // Splits at the commas, with the end of the list standing in for a last comma. For "A,B"
      // (size 3), start 0 finds the comma at 1 and adds "A", start 2 finds none and adds "B" up to
      // 3, and start 4 ends the loop. Since start may equal the size, "A," adds "A" and an empty
      // name, and an empty list adds one empty name.
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        properties.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else {
      folder = argv[i];
    }
  }
  // RunProjectCommand relies on this check of the run's name, as it treats every name it does not
  // test for as opens. A new run has to be added here as well as there.
  if (folder.empty() || (reader != "system" && reader != "floor") ||
      (hook != "none" && hook != "counting" && hook != "clock") || threads < 0 ||
      (run != "search" && run != "search4" && run != "check" && run != "opens" && run != "audit" &&
       run != "census" && run != "where-used" && run != "levels")) {
    std::fprintf(stderr,
                 "usage: scan_bench FOLDER [--reader system|floor] [--hook none|counting|clock]"
                 " [--threads N] [--properties NAME,NAME...]\n"
                 "       scan_bench FOLDER --run search4|check|opens|audit|census\n"
                 "       scan_bench FOLDER --run where-used|levels --part PART\n");
    return 2;
  }
  // The project commands return from here, so the reader, hook, thread and property options have
  // no effect on them.
  if (run != "search" && run != "search4") {
    try {
      return RunProjectCommand(run, folder, part);
    } catch (const Error& e) {
      std::fprintf(stderr, "scan_bench: %s\n", e.Description().c_str());
      return 2;
    }
  }

  long hookCalls = 0;
  std::chrono::steady_clock::time_point lastShown;
  // Stays empty for the hook "none", so that run measures the scan without a callback of ours.
  std::function<void()> progress;
  if (hook == "counting") {
    progress = [&] { ++hookCalls; };
  } else if (hook == "clock") {
    // What the command line's progress display does behind every entry.
    progress = [&] {
      ++hookCalls;
      const auto now = std::chrono::steady_clock::now();
      // Moves on at most once in 100 ms: after a display at 500 ms, a call at 560 only reads the
      // clock and one at 610 counts as the next display.
      if (now - lastShown >= std::chrono::milliseconds(100)) lastShown = now;
    };
  }

  long failures = 0;
  ListingOptions options;
  options.onProgress = progress;
  // Failures are only counted, not printed, so that output does not add to the time measured.
  options.onFailure = [&](const ScanFailure&) { ++failures; };
  // Zero leaves the default of ListingOptions in place.
  if (threads > 0) options.readThreads = static_cast<std::size_t>(threads);
  options.propertyColumns = properties;
  // All four kinds of document, as census reads them.
  if (run == "search4") options.fileRule = IsProjectDocumentPath;
  ListingResult result;
  if (reader == "system") {
    try {
      options.server = CreateReader();
    } catch (const Error& e) {
      std::fprintf(stderr, "scan_bench: %s\n", e.Description().c_str());
      return 2;
    }
    // The gathering fills in both the records and the elapsed time, which the floor branch below
    // has to set itself.
    result = RunGathering(ListingMode::Search, folder, options);
  } else {
    FloorServer server;
    // Must exist before the scan runs, because the callback below adds its records through this
    // pointer.
    result.files = std::make_shared<Files>();
    const auto start = std::chrono::steady_clock::now();
    // The settings are filled by position, so these entries must keep the order in which
    // FolderScanSettings declares its members; {} stands for one left unset. Of the options above,
    // only the failure callback and the progress hook are passed on to this scan.
    FolderScan scan(FolderScanSettings{
        {},
        options.onFailure,
        [&](const std::string& path) { RecordNineFacts(server, *result.files, path); },
        {},
        {},
        {},
        progress});
    scan.RunFolderQueue(folder, {});
    result.elapsedSeconds =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  }
  // Both branches end here, so the two readers print the same line and can be compared directly.
  // Hook calls stay at 0 for the hook "none".
  std::printf("scan (%s reader, %s hook): %zu records, %ld failures, %ld hook calls, %.3f s\n",
              reader.c_str(), hook.c_str(), result.files ? result.files->Count() : 0, failures, hookCalls,
              result.elapsedSeconds);
  return 0;
}
