// Record extraction: the nine facts of an open document into AllFiles.
#include "listing/Extraction.h"

#include "core/Error.h"
#include "core/Path.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/HealthStatus.h"
#include "records/Files.h"

namespace vellum {
namespace {

std::string BooleanText(bool value) { return value ? "True" : "False"; }

}  // namespace

std::shared_ptr<File> NewFile;

void AddDocumentRecord(Document& document) {
  // Every property is read into the local record first: a failure part-way adds nothing.
  auto record = std::make_shared<File>();
  NewFile = record;
  ReadDocumentRecord(document, *record);
  AddRecord(record);
}

void ReadDocumentRecord(Document& document, File& record) {
  record.SetBrowserName(document.BrowserName());
  record.SetName(FileNameOf(LocaleToUtf8(document.FullFileName())));
  record.SetPath(FolderOf(LocaleToUtf8(document.FullFileName())));
  record.SetDirty(BooleanText(document.Dirty()));
  record.SetHealthStatus(HealthStatusName(document.HealthStatus()));
  record.SetCompacted(BooleanText(document.Compacted()));
  record.SetVersionCreated(document.CreatingVersion().VersionText());
  record.SetVersionLastSaved(document.LastSavingVersion().VersionText());
  record.SetInternalName(document.InternalName());
}

void AddRecord(const std::shared_ptr<File>& record) {
  NewFile = record;
  if (!AllFiles) ResetFiles();
  NewFile = AllFiles->Add(record);
}

void ListReferencedDocuments(const std::string& fullFileName) {
  if (!ApprenticeServer) {
    throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available, so \"" +
                                               LocaleToUtf8(fullFileName) + "\" cannot be opened.");
  }
  CurrentDocument = ApprenticeServer->Open(fullFileName);
  AddDocuments(CurrentDocument->ReferencedDocuments());
}

void AddDocuments(const std::vector<std::shared_ptr<Document>>& documents) {
  for (const auto& document : documents) {
    if (document) AddDocumentRecord(*document);
  }
}

}  // namespace vellum
