// The server component: documents opened read-only through our reader, references resolved here.
#include "inventor/InventorServer.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>

#include "core/Error.h"
#include "core/Path.h"
#include "core/Text.h"
#include "core/InOrderPool.h"
#include "inventor/ReferenceResolver.h"

namespace vellum {

// The reader's edge: above it only the error type is seen, with texts a user understands.
InventorFacts ReadDocument(const InventorReader& reader, const std::string& path,
                           PropertyStreams properties) {
  try {
    return reader(path, properties);
  } catch (const std::exception&) {
    // ReadError is given only the name and takes the failure from the exception being handled, so
    // it must be called inside this handler. A throw that is not a std::exception passes through
    // unchanged.
    throw ReadError(LocaleToUtf8(path));
  }
}

// The returned function holds its own copies of reader and columns, so it may outlive both
// arguments. Selection comes after the read, and facts without properties pass through untouched.
InventorReader SelectingReader(InventorReader reader, std::vector<PropertyColumn> columns) {
  return [reader = std::move(reader), columns = std::move(columns)](const std::string& path,
                                                                    PropertyStreams streams) {
    InventorFacts facts = reader(path, streams);
    if (facts.properties)
      facts.properties = SelectedProperties(std::move(*facts.properties), columns);
    return facts;
  };
}

InventorServer::InventorServer(InventorReader reader)
    : allProperties_(std::move(reader)), reader_(allProperties_) {}

void InventorServer::SetPropertyColumns(const std::vector<PropertyColumn>& columns) {
  propertyStreams_ = StreamsFor(columns);
  // Wrapping allProperties_, not the current reader_, lets a second call replace the first choice:
  // with columns A and then B, a filter over a filter would keep only what both select.
  reader_ = SelectingReader(allProperties_, columns);
}

// The file is read before the document object is made, so a failed read raises and leaves no
// document. The document takes the reader, thread count and streams as they are now; later setter
// calls do not reach it.
std::shared_ptr<Document> InventorServer::Open(const std::string& fullFileName) {
  if (fullFileName.empty()) throw Error(ErrorNumber::FileNotFound, "No document name was given.");
  return std::make_shared<InventorDocument>(fullFileName,
                                            ReadDocument(reader_, fullFileName, propertyStreams_),
                                            reader_, readThreads_, propertyStreams_);
}

// Falls back step by step: an unset or empty HOME leads to the user database, and a missing or
// empty entry there to the root folder.
StartFolderObject InventorServer::StartFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return StartFolderObject(home);
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
    return StartFolderObject(user->pw_dir);
  }
  return StartFolderObject("/");
}

InventorDocument::InventorDocument(std::string fullFileName, InventorFacts facts,
                                   InventorReader reader, std::size_t readThreads,
                                   PropertyStreams propertyStreams)
    : fullFileName_(std::move(fullFileName)),
      facts_(std::move(facts)),
      reader_(std::move(reader)),
      readThreads_(readThreads),
      propertyStreams_(propertyStreams) {}

std::string InventorDocument::BrowserName() {
  if (!facts_.caption.empty()) return facts_.caption;
  return FileNameOf(LocaleToUtf8(fullFileName_));
}

// Works in three steps: resolve the references one after another, read the found files on the
// pool, then build the members on this thread in stored order.
std::vector<std::shared_ptr<Document>> InventorDocument::ReferencedDocuments() {
  // One resolver per listing, so each folder tree is indexed at most once.
  ReferenceResolver resolver(fullFileName_, facts_.storedPath, [this](const std::string& path) {
    // Only the internal name is wanted here, so no property streams are requested.
    return ReadDocument(reader_, path, 0).internalName;
  });
  const std::size_t count = facts_.references.size();
  std::vector<ResolvedReference> resolved;
  resolved.reserve(count);
  std::exception_ptr unresolved;  // raised once the members before it are made
  for (const StoredReference& reference : facts_.references) {
    try {
      resolved.push_back(resolver.Resolve(reference));
    } catch (...) {
      // Stopping at the first failure keeps resolved[i] paired with references[i]. With five
      // references and a throw at the third, the two before it are still read, and a failure
      // raised for one of them comes before this one.
      unresolved = std::current_exception();
      break;
    }
  }
  // The found ones are read side by side on the gathering's in-order pool, so a share's round
  // trips overlap; members keep the stored order, and the first failure in that order is the one
  // raised.
  std::vector<std::optional<InventorFacts>> read(resolved.size());
  std::vector<std::exception_ptr> failed(resolved.size());
  std::vector<std::string> problems(resolved.size());
  // One outcome per read: facts on success, problem for the error type, failed for anything else.
  struct Reading {
    std::optional<InventorFacts> facts;
    std::exception_ptr failed;
    std::string problem;
  };
  std::vector<Reading> slots(InOrderPool::Capacity(readThreads_));
  std::vector<std::size_t> found;  // the members read, in stored order
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    if (resolved[i].found) found.push_back(i);
  }
  std::size_t committed = 0;
  {
    // The callbacks hold references to the locals above, so those must be declared before the pool
    // and outlive it.
    InOrderPool pool(
        readThreads_,
        [&](std::size_t slot, const std::string& path) {
          Reading reading;
          try {
            reading.facts = ReadDocument(reader_, path, propertyStreams_);
          } catch (const Error& e) {
            // An unreadable member, not a failed listing.
            reading.problem = e.Description();
          } catch (...) {
            reading.failed = std::current_exception();
          }
          slots[slot] = std::move(reading);
        },
        [&](std::size_t slot, const std::string&) {
          // Commits come in the order of Add, so they walk through found in step: with references
          // 0, 2 and 3 found, the second commit fills index 2.
          const std::size_t i = found[committed++];
          read[i] = std::move(slots[slot].facts);
          failed[i] = std::move(slots[slot].failed);
          problems[i] = std::move(slots[slot].problem);
        });
    for (const std::size_t i : found) pool.Add(resolved[i].path);
    // The loop below uses what the commits stored, so the pool has to be finished before it.
    pool.Finish();
  }
  std::vector<std::shared_ptr<Document>> members;
  members.reserve(count);
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    // Null for a reference that was not found or whose read gave an Error, so only other failures
    // end the listing here.
    if (failed[i]) std::rethrow_exception(failed[i]);
    const StoredReference& reference = facts_.references[i];
    if (!resolved[i].found) {
      members.push_back(
          std::make_shared<UnreadDocument>(reference, resolved[i].path, HealthCode::Deleted));
    } else if (!read[i]) {
      members.push_back(std::make_shared<UnreadDocument>(
          reference, resolved[i].path, HealthCode::InError, std::move(problems[i])));
    } else {
      members.push_back(std::make_shared<InventorDocument>(
          resolved[i].path, std::move(*read[i]), reader_, readThreads_, propertyStreams_));
    }
  }
  if (unresolved) std::rethrow_exception(unresolved);
  return members;
}

// Entry i belongs to stored reference i, the same order as the members of ReferencedDocuments.
std::vector<std::optional<std::uint32_t>> InventorDocument::ReferenceQuantities() {
  std::vector<std::optional<std::uint32_t>> quantities;
  quantities.reserve(facts_.references.size());
  for (const StoredReference& reference : facts_.references)
    quantities.push_back(reference.quantity);
  return quantities;
}

std::optional<std::string> InventorDocument::QuantityProblem() {
  // Comes before the kind check, so a document without references reports no problem whatever its
  // kind.
  if (facts_.references.empty()) return std::nullopt;
  if (facts_.kind != DocumentKind::Assembly) {
    return "only an assembly places the documents it references: no quantities";
  }
  return facts_.quantityProblem;
}

UnreadDocument::UnreadDocument(const StoredReference& reference, std::string fullFileName,
                               std::int32_t health, std::optional<std::string> problem)
    : fullFileName_(std::move(fullFileName)),
      internalName_(reference.internalName),
      health_(health),
      problem_(std::move(problem)) {
  browserName_ = reference.displayName;
  if (browserName_.empty()) {
    // The stored path is a Windows path: either separator may end the folder part.
    const auto slash = reference.path.find_last_of("\\/");
    // For C:\Parts\Bolt.ipt this gives Bolt.ipt; a path without a separator is used whole.
    browserName_ = slash == std::string::npos ? reference.path : reference.path.substr(slash + 1);
  }
}

}  // namespace vellum
