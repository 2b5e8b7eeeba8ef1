// The program's globals, seen by the front ends alone: below them every run takes what it works
// on as parameters and returns what it produces, and the front ends set these from its result.
#pragma once

#include <memory>

#include "core/Events.h"
#include "records/Files.h"

namespace vellum {

class ApprenticeServerComponent;
class Document;
class File;

// The records of the current listing.
extern std::shared_ptr<Files> AllFiles;
// Gives the program a new, empty AllFiles.
void ResetFiles();

// The record filled last by a run.
extern std::shared_ptr<File> NewFile;
// The server component created at load, and the document it opened last.
extern std::shared_ptr<ApprenticeServerComponent> ApprenticeServer;
extern std::shared_ptr<Document> CurrentDocument;
// Set by the Stop command; a run looks at it through its options.
extern StopFlag StopSearch;

}  // namespace vellum
