// vellum-report index, and the index behind --db: opened, brought up to date, its failures told.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/Error.h"
#include "core/Text.h"

namespace vellum::cli {
namespace {

// $VELLUM_DB, else index.sqlite in the per-user data folder (made when missing).
std::string DefaultIndex() {
  if (const char* db = std::getenv("VELLUM_DB"); db && *db) return db;
  std::string folder;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::string(home) + "/.local/share";
  } else {
    throw Error(ErrorNumber::PathNotFound, "no per-user data folder for the index: give --db DB");
  }
  folder += "/Vellum";
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string step = folder.substr(0, slash);
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      throw ErrorFromErrno(errno, "cannot make the folder \"" + LocaleToUtf8(step) + "\"");
    }
  }
  return folder + "/index.sqlite";
}

}  // namespace

// The last index run's rows, held to the process's end; a global a leak checker looks through
// (volatile, so the store is never left out for having no reader).
std::shared_ptr<const void>* volatile HeldRows = nullptr;

std::unique_ptr<IndexStore> OpenIndex(const Options& options) {
  try {
    return OpenIndexStore(options.db && !options.db->empty() ? *options.db : DefaultIndex());
  } catch (const Error& e) {
    Say(e.Description());
    return nullptr;
  }
}

bool PrepareIndex(const std::string& folder, const Options& options,
                  const std::function<void(const std::string&)>& onGathering,
                  const std::function<void(const UnlistedFolder&)>& onUnlistedFolder,
                  const std::function<void()>& onProgress, IndexedFolder& indexed) {
  indexed.store = OpenIndex(options);
  if (!indexed.store) return false;
  const std::string name = options.root.empty() ? folder : options.root;
  try {
    if (options.noRefresh) {
      std::optional<IndexRoot> root = indexed.store->Root(name, folder, false);
      if (!root) {
        Say("the index holds no folder \"" + LocaleToUtf8(name) +
            "\": index it first, or leave out --no-refresh");
        return false;
      }
      indexed.root = std::move(*root);
      // The folders the last refresh could not list are told as that refresh told them.
      const std::vector<UnlistedFolder> unlisted = indexed.store->UnlistedFolders(indexed.root.id);
      for (const UnlistedFolder& folder : unlisted) {
        if (onUnlistedFolder) onUnlistedFolder(folder);
      }
      indexed.refresh.root = indexed.root;
      indexed.refresh.unlistedFolders = unlisted.size();
      return true;
    }
    GrowHeapsInLargeSteps();
    RefreshOptions refresh;
    refresh.rootName = options.root;
    if (options.jobs != 0) refresh.readThreads = options.jobs;
    refresh.onGathering = onGathering;
    refresh.onUnlistedFolder = onUnlistedFolder;
    refresh.onProgress = onProgress;
    indexed.refresh = RefreshIndex(*indexed.store, folder, refresh);
    indexed.root = indexed.refresh.root;
    return true;
  } catch (const Error& e) {
    Say(e.Description());
    return false;
  }
}

int RunIndexCommand(const Options& options) {
  const std::string& folder = options.operands[0];
  Options indexing = options;
  if (!indexing.db) indexing.db = "";
  std::atomic<std::size_t> read{0};  // counted by the index's writer thread
  Progress progress(options.quiet, "document", [&read] { return read.load(); });
  IndexedFolder indexed;
  indexed.store = OpenIndex(indexing);
  if (!indexed.store) return ExitUsage;
  RefreshOptions refresh;
  refresh.rootName = options.root;
  if (options.jobs != 0) refresh.readThreads = options.jobs;
  refresh.onGathering = [&](const std::string&) { progress.FolderStarted(); };
  refresh.onRead = [&](const std::string&) { ++read; };
  refresh.onUnlistedFolder = [&](const UnlistedFolder& unlisted) {
    progress.Clear();
    SayUnlistedFolder(unlisted);
  };
  refresh.onProgress = [&] { progress.Tick(); };
  refresh.keepRows = true;
  RefreshResult result;
  // The refresh's threads: the states' loader, the readers, the writer.
  GrowHeapsInLargeSteps();
  try {
    result = RefreshIndex(*indexed.store, folder, refresh);
  } catch (const Error& e) {
    progress.Clear();
    Say(e.Description());
    return ExitUsage;
  }
  progress.Clear();
  if (result.folderProblem) {
    Say("cannot list the folder \"" + LocaleToUtf8(folder) + "\": " + *result.folderProblem);
    return ExitUsage;
  }
  std::cout << "read " << Grouped(result.read) << ", unchanged " << Grouped(result.unchanged)
            << ", removed " << Grouped(result.removed) << "\n"
            << std::flush;
  Summary(options,
          Counted(static_cast<std::size_t>(result.root.documents + result.root.unreadable),
                  "document") +
              ", " + Grouped(static_cast<std::size_t>(result.root.unreadable)) + " unreadable",
          result.elapsedSeconds);
  // Its rows stay reachable to the end, as the process leaves: freeing tens of thousands of
  // them one by one costs more than anything after the walk.
  if (HeldRows) {
    *HeldRows = std::move(result.rows);
  } else {
    HeldRows = new std::shared_ptr<const void>(std::move(result.rows));
  }
  return result.unlistedFolders == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli
