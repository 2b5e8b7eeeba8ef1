// Record extraction: the nine facts of an open document into AllFiles, and the two path functions.
#include "inventor/Extraction.h"

#include <array>
#include <utility>

#include "core/Error.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "records/Files.h"

namespace vellum {
namespace {

// The size must match the rows: too few would leave entries of code 0 with a null name, and
// HealthStatusName(0) would then build a string from a null pointer.
constexpr std::array<std::pair<std::int32_t, const char*>, 11> HealthStatusNames{{
    {11777, "UnknownHealth"},
    {11778, "UpToDateHealth"},
    {11779, "OutOfDateHealth"},
    {11780, "DriverLostHealth"},
    {11781, "InErrorHealth"},
    {11782, "DeletedHealth"},
    {11783, "CannotComputeHealth"},
    {11784, "SuppressedHealth"},
    {11785, "BeyondStopNodeHealth"},
    {11786, "InconsistentHealth"},
    {11787, "RedundantHealth"},
}};

std::string BooleanText(bool value) { return value ? "True" : "False"; }

}  // namespace

void AddDocumentRecord(Document& document) {
  // Every property is read into the local record first: a failure part-way adds nothing.
  auto record = std::make_shared<File>();
  // NewFile refers to the record while it is still being filled, so a read that throws leaves it
  // on a partial record that is not in AllFiles.
  NewFile = record;
  record->SetBrowserName(document.BrowserName());
  // Name and folder split the same text: "/a/b.ipt" gives "b.ipt" here and "/a/" below.
  record->SetName(FileNameOf(LocaleToUtf8(document.FullFileName())));
  record->SetPath(FolderOf(LocaleToUtf8(document.FullFileName())));
  record->SetDirty(BooleanText(document.Dirty()));
  record->SetHealthStatus(HealthStatusName(document.HealthStatus()));
  record->SetCompacted(BooleanText(document.Compacted()));
  record->SetVersionCreated(document.CreatingVersion().VersionText());
  record->SetVersionLastSaved(document.LastSavingVersion().VersionText());
  record->SetInternalName(document.InternalName());
  // ResetFiles must leave AllFiles set, as the next line dereferences it.
  if (!AllFiles) ResetFiles();
  NewFile = AllFiles->Add(record);
}

void ListReferencedDocuments(const std::string& fullFileName) {
  if (!ApprenticeServer) {
    throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available, so \"" +
                                               LocaleToUtf8(fullFileName) + "\" cannot be opened.");
  }
  // Only the referenced documents get records, not the opened one; if Open throws, CurrentDocument
  // keeps its earlier value.
  CurrentDocument = ApprenticeServer->Open(fullFileName);
  AddDocuments(CurrentDocument->ReferencedDocuments());
}

void AddDocuments(const std::vector<std::shared_ptr<Document>>& documents) {
  // An exception from one document ends the loop, but the records added before it stay in
  // AllFiles.
  for (const auto& document : documents) {
    if (document) AddDocumentRecord(*document);
  }
}

std::string HealthStatusName(std::int32_t code) {
  for (const auto& [value, name] : HealthStatusNames) {
    if (value == code) return name;
  }
  return "NOT DEFINED";
}

std::string FileNameOf(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  if (last == std::string_view::npos) return std::string(path);
  // A path ending in the separator gives an empty name, since substr accepts a start equal to the
  // size.
  return std::string(path.substr(last + 1));
}

std::string FolderOf(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  // For "/a/" last is 2 and the size 3, so the result is empty, not "/a/".
  if (last == std::string_view::npos || last + 1 >= path.size()) return {};
  return std::string(path.substr(0, last + 1));
}

}  // namespace vellum
