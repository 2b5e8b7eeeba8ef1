// The reset of the program's globals.
#include "TestGlobals.h"

#include "reports/Workbook.h"

namespace vellum {

void ResetGlobals() {
  AllFiles.reset();
  NewFile = nullptr;
  ApprenticeServer.reset();
  CurrentDocument.reset();
  StopSearch = false;
  ExcelApp.reset();
  ReportNotice = nullptr;
}

}  // namespace vellum
