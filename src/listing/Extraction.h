// Turning open documents into records.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vellum {

class Document;
class File;

// The record being filled, then the record last added.
extern std::shared_ptr<File> NewFile;

// Reads the nine facts of an open document into a new record (NewFile) and adds it to AllFiles
// as the last step, so a document whose reading fails adds nothing.
void AddDocumentRecord(Document& document);

// The reading half of AddDocumentRecord, safe on any thread: the facts go into record, which a
// failure part-way leaves partly filled.
void ReadDocumentRecord(Document& document, File& record);

// The adding half: the record becomes NewFile and the last of AllFiles.
void AddRecord(const std::shared_ptr<File>& record);

// Opens the document through ApprenticeServer (it becomes CurrentDocument) and records every
// document it references, in stored order.
void ListReferencedDocuments(const std::string& fullFileName);

// Records every member that is not empty, in order.
void AddDocuments(const std::vector<std::shared_ptr<Document>>& documents);

}  // namespace vellum
