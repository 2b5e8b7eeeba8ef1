// The server component: documents opened read-only through our reader, references resolved here.
#include "inventor/InventorServer.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/Error.h"
#include "core/Path.h"
#include "core/Text.h"
#include "inventor/ReferenceResolver.h"

namespace vellum {

namespace {

// The reader's edge: above it only the error type is seen, with texts a user understands.
InventorFacts ReadDocument(const InventorReader& reader, const std::string& path) {
  try {
    return reader(path);
  } catch (const NotACompoundFile&) {
    throw Error(ErrorNumber::InvalidFileFormat,
                "Not an Inventor document (not a compound file): " + LocaleToUtf8(path));
  } catch (const std::exception&) {
    throw ReadError(LocaleToUtf8(path));
  }
}

}  // namespace

InventorServer::InventorServer(InventorReader reader) : reader_(std::move(reader)) {}

std::shared_ptr<Document> InventorServer::Open(const std::string& fullFileName) {
  if (fullFileName.empty()) throw Error(ErrorNumber::FileNotFound, "No document name was given.");
  return std::make_shared<InventorDocument>(fullFileName, ReadDocument(reader_, fullFileName),
                                            reader_);
}

StartFolderObject InventorServer::StartFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return StartFolderObject(home);
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
    return StartFolderObject(user->pw_dir);
  }
  return StartFolderObject("/");
}

InventorDocument::InventorDocument(std::string fullFileName, InventorFacts facts,
                                   InventorReader reader)
    : fullFileName_(std::move(fullFileName)),
      facts_(std::move(facts)),
      reader_(std::move(reader)) {}

std::string InventorDocument::BrowserName() {
  if (!facts_.caption.empty()) return facts_.caption;
  return FileNameOf(LocaleToUtf8(fullFileName_));
}

std::vector<std::shared_ptr<Document>> InventorDocument::ReferencedDocuments() {
  // One resolver per listing, so each folder tree is indexed at most once.
  ReferenceResolver resolver(fullFileName_, facts_.storedPath, [this](const std::string& path) {
    return ReadDocument(reader_, path).internalName;
  });
  std::vector<std::shared_ptr<Document>> members;
  members.reserve(facts_.references.size());
  for (const StoredReference& reference : facts_.references) {
    const ResolvedReference resolved = resolver.Resolve(reference);
    if (!resolved.found) {
      members.push_back(
          std::make_shared<UnreadDocument>(reference, resolved.path, HealthCode::Deleted));
      continue;
    }
    try {
      members.push_back(std::make_shared<InventorDocument>(
          resolved.path, ReadDocument(reader_, resolved.path), reader_));
    } catch (const Error&) {
      members.push_back(
          std::make_shared<UnreadDocument>(reference, resolved.path, HealthCode::InError));
    }
  }
  return members;
}

UnreadDocument::UnreadDocument(const StoredReference& reference, std::string fullFileName,
                               std::int32_t health)
    : fullFileName_(std::move(fullFileName)),
      internalName_(reference.internalName),
      health_(health) {
  browserName_ = reference.displayName;
  if (browserName_.empty()) {
    // The stored path is a Windows path: either separator may end the folder part.
    const auto slash = reference.path.find_last_of("\\/");
    browserName_ = slash == std::string::npos ? reference.path : reference.path.substr(slash + 1);
  }
}

}  // namespace vellum
