// The reading pipeline of a search: part files read ahead of the walk (on the walk's thread with
// one thread), their records and failures committed in walk order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/InOrderPool.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Extraction.h"
#include "records/File.h"
#include "records/Files.h"
#include "search/FolderScan.h"

namespace vellum {

class ReadAhead {
 public:
  // Reads through server on up to threads workers into files, with a bounded number of part
  // files in flight. Failures are logged through scan, which must outlive this object; the chosen
  // properties are read on the workers, their problems told when the record is committed.
  ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
            FolderScan& scan, Files& files, PropertyChoice properties = {},
            std::function<void()> onWait = {});

  // The scan's part-file sink: starts reading path, then commits whatever has been read in order.
  void PartFile(const std::string& path) { pool_.Add(path); }
  // Commits every part file still in flight.
  void Finish() { pool_.Finish(); }

  // The document opened last and the record filled last, in walk order; null when none was.
  const std::shared_ptr<Document>& LastDocument() const { return lastDocument_; }
  const std::shared_ptr<File>& LastRecord() const { return lastRecord_; }

 private:
  // What a worker found out about one part file; committed on the walk's thread.
  struct Outcome {
    bool opened = false;                         // the server returned (perhaps no document)
    std::shared_ptr<Document> document;          // what it returned
    std::shared_ptr<File> record;                // the record read off it; partly filled on failure
    std::optional<std::string> failure;          // why the part file cannot be recorded
    std::optional<std::string> propertyProblem;  // why its properties could not be read
  };
  Outcome Read(const std::string& path) const;
  void Commit(Outcome& outcome, const std::string& path);

  std::shared_ptr<ApprenticeServerComponent> server_;
  FolderScan& scan_;
  Files& files_;
  PropertyChoice properties_;
  std::shared_ptr<Document> lastDocument_;
  std::shared_ptr<File> lastRecord_;
  std::vector<Outcome> outcomes_;  // one a slot of the pool
  InOrderPool pool_;               // last: its workers are joined before the rest goes
};

}  // namespace vellum
