// Turning open documents into records.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inventor/DocumentProperties.h"
#include "records/File.h"

namespace vellum {

class Document;

// The document-property columns a listing records, and who hears of a document whose
// properties could not be read (its record is still added, those cells empty).
struct PropertyChoice {
  std::vector<PropertyColumn> columns;
  std::function<void(const std::string& path, const std::string& problem)> onProblem;
  // Open: a Quantity column before the property columns, how many times the assembly places
  // each document; a document whose quantities cannot be read is told to onProblem.
  bool quantity = false;
};

// The caption of the quantity column.
inline constexpr const char* QuantityCaption = "Quantity";

// A count as a column's cell.
PropertyCell CountCell(std::uint64_t count);

// Parses the names a user chose and makes the ones that select a property (not an empty name)
// the property columns of AllFiles, in order; with quantity, after a Quantity column.
PropertyChoice ChoosePropertyColumns(const std::vector<std::string>& names, bool quantity = false);

// The record being filled, then the record last added.
extern std::shared_ptr<File> NewFile;

// Reads the nine facts of an open document, and the chosen properties, into a new record
// (NewFile) and adds it to AllFiles as the last step, so a document whose reading fails adds
// nothing.
void AddDocumentRecord(Document& document, const PropertyChoice& properties = {});

// The reading half of AddDocumentRecord, safe on any thread: the facts go into record, which a
// failure part-way leaves partly filled. Returns why a fact of the document (FactProblem) or, when
// the columns want some, its properties could not be read.
std::optional<std::string> ReadDocumentRecord(Document& document, File& record,
                                              const std::vector<PropertyColumn>& columns = {});

// The adding half: the record becomes NewFile and the last of AllFiles.
void AddRecord(const std::shared_ptr<File>& record);

// Told of a document found but not read, with its path and why.
using UnreadableDocument = std::function<void(const std::string& path, const std::string& problem)>;

// Opens the document through ApprenticeServer (it becomes CurrentDocument) and records every
// document it references, in stored order.
void ListReferencedDocuments(const std::string& fullFileName, const PropertyChoice& properties = {},
                             const UnreadableDocument& onUnreadable = {});

// Records every member that is not empty, in order; onUnreadable hears of each that could not
// be read, after its record.
void AddDocuments(const std::vector<std::shared_ptr<Document>>& documents,
                  const PropertyChoice& properties = {},
                  const UnreadableDocument& onUnreadable = {});

}  // namespace vellum
