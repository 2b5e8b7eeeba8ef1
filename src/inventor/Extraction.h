// Turning open documents into records, and the two path functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

class Document;

constexpr char PathSeparator = '/';

// Reads the nine facts of an open document into a new record (NewFile) and adds it to AllFiles
// as the last step, so a document whose reading fails adds nothing.
void AddDocumentRecord(Document& document);

// Opens the document through ApprenticeServer (it becomes CurrentDocument) and records every
// document it references, in stored order.
void ListReferencedDocuments(const std::string& fullFileName);

// Records every member that is not empty, in order.
void AddDocuments(const std::vector<std::shared_ptr<Document>>& documents);

// The name of a health status code, or "NOT DEFINED".
std::string HealthStatusName(std::int32_t code);

// The part after the last separator.
std::string FileNameOf(std::string_view path, char separator = PathSeparator);

// The part up to and including the last separator; empty when there is none or it ends the text.
std::string FolderOf(std::string_view path, char separator = PathSeparator);

}  // namespace vellum
