// The program-wide state: one place for every global, so tests can reset them all.
#pragma once

#include <functional>
#include <memory>

namespace vellum {

class File;
class Files;
class Document;
class ApprenticeServerComponent;
class WorkbookApplication;

extern std::shared_ptr<Files> AllFiles;      // the records of the current listing
extern std::shared_ptr<File> NewFile;        // the record last filled
extern std::shared_ptr<ApprenticeServerComponent> ApprenticeServer;
extern std::shared_ptr<Document> CurrentDocument;  // the document last opened
extern bool StopSearch;                      // set by the Stop command, read by the scan
extern std::shared_ptr<WorkbookApplication> ExcelApp;

// The event-processing hook the scan calls behind every entry; the window installs Qt's.
extern std::function<void()> ProcessEvents;

// Back to the state at program start (for tests).
void ResetGlobals();

}  // namespace vellum
