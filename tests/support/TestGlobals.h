// Every global of the program, and their reset for the tests of the front ends.
#pragma once

#include "inventor/ApprenticeServer.h"
#include "listing/Globals.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"

namespace vellum {

// Back to the state at program start.
void ResetGlobals();

}  // namespace vellum
