// The server component built on our reader of Inventor files, and the documents it opens.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "inventor/InventorFile.h"

namespace vellum {

// Reads the facts of the file at a path, and the document properties of those streams in the
// same open; raises the error type when it cannot read the facts.
using InventorReader =
    std::function<InventorFacts(const std::string& path, PropertyStreams properties)>;

// A reader that keeps of the properties read only what the columns select.
InventorReader SelectingReader(InventorReader reader, std::vector<PropertyColumn> columns);

// Reads through reader, raising only the error type, with a description a user understands.
InventorFacts ReadDocument(const InventorReader& reader, const std::string& path,
                           PropertyStreams properties);

class InventorServer : public ApprenticeServerComponent {
 public:
  explicit InventorServer(InventorReader reader = ReadInventorFile);

  std::shared_ptr<Document> Open(const std::string& fullFileName) override;
  StartFolderObject StartFolder() override;
  // Threads that read the referenced documents of the documents opened from now on; 1 reads them
  // one after another.
  void SetReadThreads(std::size_t threads) { readThreads_ = threads; }
  // The properties read with the facts of the documents opened from now on (and of their
  // referenced documents), and all that is kept of them; none by default.
  void SetPropertyColumns(const std::vector<PropertyColumn>& columns);

 private:
  InventorReader allProperties_;  // as given
  InventorReader reader_;         // keeping only the chosen properties
  std::size_t readThreads_ = 1;
  PropertyStreams propertyStreams_ = 0;
};

// A document whose facts were read from its file.
class InventorDocument : public Document {
 public:
  InventorDocument(std::string fullFileName, InventorFacts facts, InventorReader reader,
                   std::size_t readThreads = 1, PropertyStreams propertyStreams = 0);

  // Resolves every stored reference on this machine; a reference that is not found or cannot be
  // read is still a member, with DeletedHealth or InErrorHealth.
  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override;
  std::string BrowserName() override;
  std::string FullFileName() override { return fullFileName_; }
  bool Dirty() override { return false; }
  std::int32_t HealthStatus() override { return HealthCode::UpToDate; }
  bool Compacted() override { return facts_.compacted; }
  VersionObject CreatingVersion() override { return VersionObject(facts_.versionCreated); }
  VersionObject LastSavingVersion() override { return VersionObject(facts_.versionLastSaved); }
  std::string InternalName() override { return facts_.internalName; }
  const DocumentProperties* Properties() override {
    return facts_.properties ? &*facts_.properties : nullptr;
  }
  std::vector<std::optional<std::uint32_t>> ReferenceQuantities() override;
  std::optional<std::string> QuantityProblem() override;
  const std::string* FactProblem() override { return facts_.problem ? &*facts_.problem : nullptr; }

 private:
  std::string fullFileName_;
  InventorFacts facts_;
  InventorReader reader_;
  std::size_t readThreads_;
  PropertyStreams propertyStreams_;
};

// A referenced document known only from what the referencing document stores about it.
class UnreadDocument : public Document {
 public:
  UnreadDocument(const StoredReference& reference, std::string fullFileName, std::int32_t health,
                 std::optional<std::string> problem = std::nullopt);

  std::vector<std::shared_ptr<Document>> ReferencedDocuments() override { return {}; }
  std::string BrowserName() override { return browserName_; }
  std::string FullFileName() override { return fullFileName_; }
  bool Dirty() override { return false; }
  std::int32_t HealthStatus() override { return health_; }
  bool Compacted() override { return false; }
  VersionObject CreatingVersion() override { return VersionObject(); }
  VersionObject LastSavingVersion() override { return VersionObject(); }
  std::string InternalName() override { return internalName_; }
  std::optional<std::string> ReadProblem() override { return problem_; }

 private:
  std::string browserName_;
  std::string fullFileName_;
  std::string internalName_;
  std::int32_t health_;
  std::optional<std::string> problem_;
};

}  // namespace vellum
