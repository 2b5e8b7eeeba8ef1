// The tests' configurable document, server and record builder.
#include "Fakes.h"

#include "core/Error.h"

namespace vellum::test {

// Gives tests a document and a server whose answers are plain data. A property read of the
// document first passes through Step, which logs the name and then throws if it is the chosen one,
// so a failing read still appears in the log. The server looks in its map, then asks its callback,
// then raises an error. Records are filled from a list of texts by position.
void FakeDocument::Step(const std::string& name) {
  if (log) log->push_back(name);
  if (name == failAt) {
    throw Error(ErrorNumber::PathFileAccess, failure.empty() ? name + " cannot be read." : failure);
  }
}

std::vector<std::shared_ptr<Document>> FakeDocument::ReferencedDocuments() {
  Step("ReferencedDocuments");
  return references;
}
// The comma runs Step before the field is read, so a chosen failure leaves here as a throw.
std::string FakeDocument::BrowserName() { return Step("BrowserName"), browserName; }
std::string FakeDocument::FullFileName() { return Step("FullFileName"), fullFileName; }
bool FakeDocument::Dirty() { return Step("Dirty"), dirty; }
std::int32_t FakeDocument::HealthStatus() { return Step("HealthStatus"), health; }
bool FakeDocument::Compacted() { return Step("Compacted"), compacted; }
VersionObject FakeDocument::CreatingVersion() {
  return Step("CreatingVersion"), VersionObject(created);
}
VersionObject FakeDocument::LastSavingVersion() {
  return Step("LastSavingVersion"), VersionObject(saved);
}
std::string FakeDocument::InternalName() { return Step("InternalName"), internalName; }

std::shared_ptr<FakeDocument> Named(const std::string& fullFileName) {
  auto document = std::make_shared<FakeDocument>();
  document->fullFileName = fullFileName;
  return document;
}

std::shared_ptr<Document> FakeServer::Open(const std::string& fullFileName) {
  {
    // Guards the list of asked paths only; the map and the callback are used unlocked, so they
    // must not change while threads call Open.
    std::lock_guard lock(openedLock_);
    opened.push_back(fullFileName);
  }
  if (auto found = documents.find(fullFileName); found != documents.end()) return found->second;
  if (open) return open(fullFileName);
  throw Error(ErrorNumber::FileNotFound, "File not found.");
}

File MakeRecord(const std::vector<std::string>& fields) {
  File f;
  // Positions past the end give an empty text: two fields set the browser name and the name and
  // leave the other seven empty.
  auto at = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  f.SetBrowserName(at(0));
  f.SetName(at(1));
  f.SetPath(at(2));
  f.SetDirty(at(3));
  f.SetHealthStatus(at(4));
  f.SetCompacted(at(5));
  f.SetVersionCreated(at(6));
  f.SetVersionLastSaved(at(7));
  f.SetInternalName(at(8));
  return f;
}

}  // namespace vellum::test
