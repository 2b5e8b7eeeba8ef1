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

class ApprenticeServerComponent;
class Document;
class Files;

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
// the property columns of files, in order; with quantity, after a Quantity column.
PropertyChoice ChoosePropertyColumns(Files& files, const std::vector<std::string>& names,
                                     bool quantity = false);

// Reads the nine facts of an open document, and the chosen properties, into a new record and
// adds it to files as the last step, so a document whose reading fails adds nothing. Returns the
// record added; filling is given the record being filled, which stays a copy of its own.
File* AddDocumentRecord(Files& files, Document& document, const PropertyChoice& properties = {},
                        std::shared_ptr<File>* filling = nullptr);

// The reading half of AddDocumentRecord, safe on any thread: the facts go into record, which a
// failure part-way leaves partly filled. Returns why a fact of the document (FactProblem) or, when
// the columns want some, its properties could not be read.
std::optional<std::string> ReadDocumentRecord(Document& document, File& record,
                                              const std::vector<PropertyColumn>& columns = {});

// Told of a document found but not read, with its path and why.
using UnreadableDocument = std::function<void(const std::string& path, const std::string& problem)>;

// What ListReferencedDocuments leaves behind, also when it raises part way.
struct ReferencedListing {
  std::shared_ptr<Document> opened;    // the document opened; null until it is
  std::shared_ptr<File> lastRecord;    // a copy of the record filled last; null when none was
};

// Opens the document through server (null: the reader is not available) and records every
// document it references into files, in stored order.
void ListReferencedDocuments(ApprenticeServerComponent* server, const std::string& fullFileName,
                             Files& files, ReferencedListing& listing,
                             const PropertyChoice& properties = {},
                             const UnreadableDocument& onUnreadable = {});

}  // namespace vellum
