// Every global of the program, from the layers that own them, and their reset for tests.
#pragma once

#include "core/Events.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Extraction.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"
#include "search/FolderScan.h"

namespace vellum {

// Back to the state at program start.
void ResetGlobals();

}  // namespace vellum
