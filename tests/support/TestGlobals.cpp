// The reset of the program's globals.
#include "TestGlobals.h"

#include "reports/ByteSink.h"
#include "reports/TextReport.h"
#include "reports/Workbook.h"

namespace vellum {

// Puts the shared globals back to empty, and writes reports from AllFiles, which the reset clears.
void ResetGlobals() {
  AllFiles.reset();
  NewFile = nullptr;
  ApprenticeServer.reset();
  CurrentDocument.reset();
  StopSearch = false;
  ExcelApp.reset();
}

void WriteTextReport(const std::string& fileName) {
  AtomicFileSink sink(fileName);
  // Without AllFiles no report is written, but the commit still runs.
  if (AllFiles) WriteTextReport(*AllFiles, sink);
  sink.Commit();
}

void WriteExcelReport(const std::string& fileName, const ReportNotice& notice) {
  // Stands in when AllFiles is empty.
  const Files none;
  WriteExcelReport(AllFiles ? *AllFiles : none, fileName, notice);
}

}  // namespace vellum
