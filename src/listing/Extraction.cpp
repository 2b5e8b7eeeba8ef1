// Record extraction: the nine facts of an open document into the records of a run.
#include "listing/Extraction.h"

#include "core/Error.h"
#include "core/Path.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/DocumentProperties.h"
#include "inventor/HealthStatus.h"
#include "records/Files.h"

namespace vellum {
namespace {

// Turns documents into records of nine facts plus chosen property cells, and lists what one opened
// document references. ChoosePropertyColumns fixes the columns first; ReadDocumentRecord then
// fills one record with cells in that same order, AddDocumentRecord adds it to the files, and
// ListReferencedDocuments repeats this per referenced document, putting a quantity cell in front
// when asked. Cells match columns by position only, so captions and cells must keep the same order
// and count.
std::string BooleanText(bool value) { return value ? "True" : "False"; }

// The text is what FormatValue makes of the value; number carries the value itself for the kinds
// that have one. Text leaves number at its default.
PropertyCell CellOf(const PropertyValue& value) {
  PropertyCell cell;
  cell.text = FormatValue(value);
  switch (value.kind) {
    case PropertyKind::Text:
      cell.kind = PropertyCell::Kind::Text;
      break;
    case PropertyKind::Number:
      cell.kind = PropertyCell::Kind::Number;
      cell.number = value.number;
      break;
    case PropertyKind::Date:
      cell.kind = PropertyCell::Kind::Date;
      cell.number = static_cast<double>(value.integer);
      break;
    case PropertyKind::Integer:
      cell.kind = PropertyCell::Kind::Integer;
      cell.number = static_cast<double>(value.integer);
      break;
    case PropertyKind::Bool:
      cell.kind = PropertyCell::Kind::Bool;
      cell.number = static_cast<double>(value.integer);
      break;
  }
  return cell;
}

}  // namespace

PropertyCell CountCell(std::uint64_t count) {
  PropertyCell cell;
  cell.kind = PropertyCell::Kind::Integer;
  cell.text = std::to_string(count);
  // A double holds whole numbers exactly up to 2^53; beyond that number may be rounded while text
  // keeps every digit.
  cell.number = static_cast<double>(count);
  return cell;
}

PropertyChoice ChoosePropertyColumns(Files& files, const std::vector<std::string>& names,
                                     bool quantity) {
  PropertyChoice choice;
  choice.quantity = quantity;
  std::vector<std::string> kept;
  if (quantity) kept.push_back(QuantityCaption);
  for (const std::string& name : names) {
    // A name that does not parse is dropped from both lists, so columns and captions stay in step:
    // with quantity and two good names there are three captions but two columns.
    if (auto column = ParsePropertyColumn(name)) {
      choice.columns.push_back(std::move(*column));
      kept.push_back(name);
    }
  }
  files.SetPropertyColumns(std::move(kept));
  return choice;
}

File* AddDocumentRecord(Files& files, Document& document, const PropertyChoice& properties,
                        std::shared_ptr<File>* filling) {
  // Every property is read into a record of its own first: a failure part-way adds nothing.
  File local;
  // The caller gets the record before reading starts, so it can still see how far the reading came
  // if that throws.
  if (filling) *filling = std::make_shared<File>();
  File& record = filling ? **filling : local;
  const std::optional<std::string> problem =
      ReadDocumentRecord(document, record, properties.columns);
  // With filling the record is copied in, because the caller keeps its own; the local one is no
  // longer needed and is moved.
  File* added = filling ? files.Add(record) : files.Add(std::move(record));
  if (problem && properties.onProblem) properties.onProblem(document.FullFileName(), *problem);
  return added;
}

std::optional<std::string> ReadDocumentRecord(Document& document, File& record,
                                              const std::vector<PropertyColumn>& columns) {
  record.SetBrowserName(document.BrowserName());
  record.SetName(FileNameOf(LocaleToUtf8(document.FullFileName())));
  record.SetPath(FolderOf(LocaleToUtf8(document.FullFileName())));
  record.SetDirty(BooleanText(document.Dirty()));
  record.SetHealthStatus(HealthStatusName(document.HealthStatus()));
  record.SetCompacted(BooleanText(document.Compacted()));
  record.SetVersionCreated(document.CreatingVersion().VersionText());
  record.SetVersionLastSaved(document.LastSavingVersion().VersionText());
  record.SetInternalName(document.InternalName());
  std::optional<std::string> problem;
  // Copied at once as the first problem: it is returned even without columns, and it wins over a
  // property problem found later.
  if (const std::string* factProblem = document.FactProblem()) problem = *factProblem;
  // Without columns the record gets no cells at all, which ListReferencedDocuments allows for by
  // resizing.
  if (columns.empty()) return problem;
  // A document not read (a missing reference) or whose sets are damaged has empty cells.
  PropertyCells cells(columns.size());
  const DocumentProperties* properties = document.Properties();
  if (properties && properties->problem) {
    record.SetProperties(std::move(cells));
    return problem ? problem : properties->problem;
  }
  if (properties) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      // A property the document lacks leaves its cell empty, so later cells keep their columns.
      if (const PropertyValue* value = Lookup(*properties, columns[k])) cells[k] = CellOf(*value);
    }
  }
  record.SetProperties(std::move(cells));
  return problem;
}

void ListReferencedDocuments(ApprenticeServerComponent* server, const std::string& fullFileName,
                             Files& files, ReferencedListing& listing,
                             const PropertyChoice& properties,
                             const UnreadableDocument& onUnreadable) {
  if (!server) {
    throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available, so \"" +
                                               LocaleToUtf8(fullFileName) + "\" cannot be opened.");
  }
  // Stored in listing before anything else can fail, so the caller still has the opened document
  // if a later step throws.
  listing.opened = server->Open(fullFileName);
  Document& opened = *listing.opened;
  const std::vector<std::shared_ptr<Document>> members = opened.ReferencedDocuments();
  std::vector<std::optional<std::uint32_t>> quantities;
  if (properties.quantity) {
    quantities = opened.ReferenceQuantities();
    if (const auto problem = opened.QuantityProblem(); problem && properties.onProblem) {
      properties.onProblem(fullFileName, *problem);
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    // An empty member is skipped but still uses up its index, since quantities are matched to
    // members by i.
    if (!members[i]) continue;
    Document& member = *members[i];
    File* record = AddDocumentRecord(files, member, properties, &listing.lastRecord);
    if (properties.quantity) {
      PropertyCells cells = record->Properties();
      // Brings the cells to the column count before the quantity goes in front: two property
      // columns give three cells, matching the captions.
      cells.resize(properties.columns.size());
      std::optional<PropertyCell> quantity;
      // An unknown quantity stays an empty cell rather than a zero.
      if (i < quantities.size() && quantities[i]) quantity = CountCell(*quantities[i]);
      cells.insert(cells.begin(), std::move(quantity));
      // The record in files and lastRecord are separate copies, so both need the new cells; only
      // the second call may move them.
      record->SetProperties(cells);
      listing.lastRecord->SetProperties(std::move(cells));
    }
    if (!onUnreadable) continue;
    if (const auto problem = member.ReadProblem()) onUnreadable(member.FullFileName(), *problem);
  }
}

}  // namespace vellum
