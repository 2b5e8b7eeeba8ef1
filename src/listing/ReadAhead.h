// The reading pipeline of a search: part files read on worker threads ahead of the walk, their
// records and failures committed in walk order.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/ThreadPool.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Extraction.h"
#include "records/File.h"
#include "search/FolderScan.h"

namespace vellum {

class ReadAhead {
 public:
  // Reads through server on threads workers, with at most a few times as many part files in
  // flight. Failures are logged through scan, which must outlive this object; the chosen
  // properties are read on the workers, their problems told when the record is committed.
  ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
            FolderScan& scan, PropertyChoice properties = {});

  // The scan's part-file sink: starts reading path, then commits whatever has been read in order.
  void PartFile(const std::string& path);
  // Commits every part file still in flight.
  void Finish();

 private:
  // What a worker found out about one part file; committed on the walk's thread.
  struct Outcome {
    std::string path;
    bool opened = false;                         // the server returned (perhaps no document)
    std::shared_ptr<Document> document;          // what it returned
    std::shared_ptr<File> record;                // the record read off it; partly filled on failure
    std::optional<std::string> failure;          // why the part file cannot be recorded
    std::optional<std::string> propertyProblem;  // why its properties could not be read
  };
  static Outcome Read(ApprenticeServerComponent* server, const std::string& path,
                      const std::vector<PropertyColumn>& columns);
  void CommitFront();

  std::shared_ptr<ApprenticeServerComponent> server_;
  FolderScan& scan_;
  PropertyChoice properties_;
  std::size_t window_;
  std::deque<std::future<Outcome>> inFlight_;
  ThreadPool pool_;  // last: its threads are joined before the rest goes
};

}  // namespace vellum
