// The reading pipeline: documents opened and read on worker threads, recorded on the walk's
// thread.
#include "listing/ReadAhead.h"

#include <exception>
#include <utility>

#include "core/Error.h"
#include "listing/Extraction.h"

namespace vellum {

ReadAhead::ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
                     FolderScan& scan, Files& files, PropertyChoice properties,
                     std::function<void()> onWait)
    : server_(std::move(server)),
      scan_(scan),
      files_(files),
      properties_(std::move(properties)),
      outcomes_(InOrderPool::Capacity(threads)),
      // Assigning an outcome frees what its slot held before (the document the commit put
      // there) on the worker.
      pool_(
          threads, [this](std::size_t slot, const std::string& path) { outcomes_[slot] = Read(path); },
          [this](std::size_t slot, const std::string& path) { Commit(outcomes_[slot], path); },
          std::move(onWait)) {}

ReadAhead::Outcome ReadAhead::Read(const std::string& path) const {
  // The same steps, errors and texts as the sequential record step.
  Outcome outcome;
  try {
    if (!server_) {
      throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available.");
    }
    outcome.document = server_->Open(path);
    outcome.opened = true;
    if (!outcome.document) throw Error(ErrorNumber::PathFileAccess, "No document was opened.");
    outcome.record = std::make_shared<File>();
    outcome.propertyProblem =
        ReadDocumentRecord(*outcome.document, *outcome.record, properties_.columns);
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  } catch (...) {
    outcome.failure = "Unknown error.";
  }
  return outcome;
}

void ReadAhead::Commit(Outcome& outcome, const std::string& path) {
  // The last document and record are those of the last part file in walk order; the document
  // replaced stays in the slot, to be freed by the worker that reuses it.
  if (outcome.opened) std::swap(lastDocument_, outcome.document);
  if (outcome.failure) {
    if (outcome.record) lastRecord_ = std::move(outcome.record);
    scan_.Fail(path, *outcome.failure);
  } else {
    lastRecord_ = files_.Add(outcome.record);
    outcome.record.reset();
    if (outcome.propertyProblem && properties_.onProblem) {
      properties_.onProblem(path, *outcome.propertyProblem);
    }
  }
}

}  // namespace vellum
