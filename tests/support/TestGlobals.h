// Every global of the program, and their reset for the tests of the front ends.
#pragma once

#include "inventor/ApprenticeServer.h"
#include "listing/Globals.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"
#include "reports/TextReport.h"

namespace vellum {

// Back to the state at program start.
void ResetGlobals();

// AllFiles into a report file, as a front end writes it.
void WriteTextReport(const std::string& fileName);
void WriteExcelReport(const std::string& fileName, const ReportNotice& notice = {});

}  // namespace vellum
