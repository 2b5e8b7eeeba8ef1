// Placeholder until the workbook engine lands.
#include "reports/ExcelReport.h"

#include "core/Error.h"

namespace vellum {

std::int16_t ConnectExcel() { return -1; }

void WriteExcelReport(const std::string&) {
  throw Error(ErrorNumber::NoConnection, "OLE connection not possible");
}

}  // namespace vellum
