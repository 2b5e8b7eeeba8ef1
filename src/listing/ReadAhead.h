// The reading pipeline of a search: part files read on worker threads ahead of the walk, their
// records and failures committed in walk order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inventor/ApprenticeServer.h"
#include "listing/Extraction.h"
#include "records/File.h"
#include "search/FolderScan.h"

namespace vellum {

class ReadAhead {
 public:
  // Reads through server on up to threads workers, with a bounded number of part files in flight. Failures are logged through scan, which must outlive this object; the chosen
  // properties are read on the workers, their problems told when the record is committed.
  ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
            FolderScan& scan, PropertyChoice properties = {});
  // Part files not yet taken by a worker are dropped; those being read finish first.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The scan's part-file sink: starts reading path, then commits whatever has been read in order.
  void PartFile(const std::string& path);
  // Commits every part file still in flight.
  void Finish();

  // The most part files in flight with threads workers.
  static std::size_t InFlightLimit(std::size_t threads);

 private:
  // What a worker found out about one part file; committed on the walk's thread.
  struct Outcome {
    bool opened = false;                         // the server returned (perhaps no document)
    std::shared_ptr<Document> document;          // what it returned
    std::shared_ptr<File> record;                // the record read off it; partly filled on failure
    std::optional<std::string> failure;          // why the part file cannot be recorded
    std::optional<std::string> propertyProblem;  // why its properties could not be read
  };
  // Part file n lives in slots_[n % slots_.size()] from its hand-out until its commit; the
  // walk's thread writes the path, the worker that claims it the outcome.
  struct Slot {
    std::string path;
    Outcome outcome;
    std::atomic<bool> done{false};
  };

  void Read(std::size_t n);
  bool Claim(std::size_t& n);
  void Work();
  void WakeOne();
  bool StartThread();
  void CommitFront();

  std::shared_ptr<ApprenticeServerComponent> server_;
  FolderScan& scan_;
  PropertyChoice properties_;
  std::vector<Slot> slots_;
  std::size_t committed_ = 0;               // walk's thread only
  std::atomic<std::size_t> published_{0};   // part files handed out
  std::atomic<std::size_t> claimed_{0};     // of those, taken by a worker
  std::atomic<std::size_t> started_{0};     // workers started
  std::atomic<std::size_t> sleeping_{0};    // of those, waiting for work
  std::atomic<std::size_t> waitingFor_;     // the part file the walk waits for, if any
  std::atomic<bool> closing_{false};
  std::atomic<std::int64_t> busy_{0};    // nanoseconds the workers spent computing
  std::atomic<std::int64_t> waited_{0};  // and waiting, for the disk or the network
  std::size_t limit_;
  std::size_t cores_;
  std::mutex mutex_;
  std::condition_variable idle_;   // workers wait here for work
  std::condition_variable ready_;  // the walk waits here for its oldest part file
  std::vector<std::thread> threads_;
};

}  // namespace vellum
