// The reading pipeline: documents opened and read on the pool, recorded on the walk's thread.
#include "listing/ReadAhead.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/Error.h"
#include "core/Events.h"
#include "listing/Extraction.h"

namespace vellum {

ReadAhead::ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
                     FolderScan& scan, PropertyChoice properties)
    : server_(std::move(server)),
      scan_(scan),
      properties_(std::move(properties)),
      window_(4 * threads),
      pool_(threads) {}

ReadAhead::Outcome ReadAhead::Read(ApprenticeServerComponent* server, const std::string& path,
                                   const std::vector<PropertyColumn>& columns) {
  // The same steps, errors and texts as the sequential record step.
  Outcome outcome;
  outcome.path = path;
  try {
    if (!server) {
      throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available.");
    }
    outcome.document = server->Open(path);
    outcome.opened = true;
    if (!outcome.document) throw Error(ErrorNumber::PathFileAccess, "No document was opened.");
    outcome.record = std::make_shared<File>();
    outcome.propertyProblem = ReadDocumentRecord(*outcome.document, *outcome.record, columns);
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  } catch (...) {
    outcome.failure = "Unknown error.";
  }
  return outcome;
}

void ReadAhead::PartFile(const std::string& path) {
  auto task = std::make_shared<std::packaged_task<Outcome()>>(
      [server = server_.get(), path, columns = &properties_.columns] {
        return Read(server, path, *columns);
      });
  inFlight_.push_back(task->get_future());
  pool_.Post([task] { (*task)(); });
  using namespace std::chrono_literals;
  while (!inFlight_.empty() && (inFlight_.size() > window_ ||
                                inFlight_.front().wait_for(0s) == std::future_status::ready)) {
    CommitFront();
  }
}

void ReadAhead::Finish() {
  while (!inFlight_.empty()) CommitFront();
}

void ReadAhead::CommitFront() {
  std::future<Outcome>& front = inFlight_.front();
  // A slow share must not freeze the window while the walk waits for its oldest file.
  while (front.wait_for(EventInterval) != std::future_status::ready) ProcessEvents();
  Outcome outcome = front.get();
  inFlight_.pop_front();
  // CurrentDocument and NewFile end as the sequential record step leaves them.
  if (outcome.opened) CurrentDocument = std::move(outcome.document);
  if (outcome.record) NewFile = outcome.record;
  if (outcome.failure) {
    scan_.Fail(outcome.path, *outcome.failure);
  } else {
    AddRecord(outcome.record);
    if (outcome.propertyProblem && properties_.onProblem) {
      properties_.onProblem(outcome.path, *outcome.propertyProblem);
    }
  }
}

}  // namespace vellum
