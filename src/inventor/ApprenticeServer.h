// The server component: opens Inventor documents read-only and reports their properties.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellum {

struct DocumentProperties;

// A version of the CAD system, as a document reports it.
class VersionObject {
 public:
  explicit VersionObject(std::string versionText = {}) : text_(std::move(versionText)) {}
  const std::string& VersionText() const { return text_; }

 private:
  std::string text_;
};

// Where the Open dialog starts.
class StartFolderObject {
 public:
  explicit StartFolderObject(std::string folderPath) : path_(std::move(folderPath)) {}
  const std::string& FolderPath() const { return path_; }

 private:
  std::string path_;
};

// An open document. Every property read may raise the error type.
class Document {
 public:
  virtual ~Document() = default;

  // One member per stored reference, in stored order; a member may be empty (null).
  virtual std::vector<std::shared_ptr<Document>> ReferencedDocuments() = 0;
  virtual std::string BrowserName() = 0;
  virtual std::string FullFileName() = 0;  // the path's bytes, as opened
  virtual bool Dirty() = 0;
  virtual std::int32_t HealthStatus() = 0;
  virtual bool Compacted() = 0;
  virtual VersionObject CreatingVersion() = 0;
  virtual VersionObject LastSavingVersion() = 0;
  virtual std::string InternalName() = 0;
  // The document properties read with the facts; null when none were asked for.
  virtual const DocumentProperties* Properties() { return nullptr; }
  // Why the document's file, found, could not be read; none when it was or was not found.
  virtual std::optional<std::string> ReadProblem() { return std::nullopt; }
  // How many times an assembly places each stored reference, in stored order; empty values when
  // they are not known, and then QuantityProblem says why (when there are references).
  virtual std::vector<std::optional<std::uint32_t>> ReferenceQuantities() { return {}; }
  virtual std::optional<std::string> QuantityProblem() { return std::nullopt; }
  // Why one of the facts above could not be read though the document could; null when none.
  virtual const std::string* FactProblem() { return nullptr; }
};

class ApprenticeServerComponent {
 public:
  virtual ~ApprenticeServerComponent() = default;

  // Opens the document at fullFileName for reading; raises the error type when it cannot.
  virtual std::shared_ptr<Document> Open(const std::string& fullFileName) = 0;
  virtual StartFolderObject StartFolder() = 0;
};

// Creates our own reader of Inventor files; raises the error type with a description on failure.
std::shared_ptr<ApprenticeServerComponent> CreateApprenticeServer();

}  // namespace vellum
