// Placeholder until record extraction lands.
#include "inventor/Extraction.h"

#include "core/Error.h"

namespace vellum {

void AddDocumentRecord(Document&) { throw Error(ErrorNumber::PathFileAccess, "not built yet"); }
void ListReferencedDocuments(const std::string&) {
  throw Error(ErrorNumber::PathFileAccess, "not built yet");
}
void AddDocuments(const std::vector<std::shared_ptr<Document>>&) {}
std::string HealthStatusName(std::int32_t) { return "NOT DEFINED"; }
std::string FileNameOf(std::string_view path, char) { return std::string(path); }
std::string FolderOf(std::string_view, char) { return {}; }

}  // namespace vellum
