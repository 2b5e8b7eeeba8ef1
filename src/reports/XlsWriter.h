// The Excel 97-2003 file writer: BIFF8 records in the "Workbook" stream of a compound file.
#pragma once

#include <cstddef>
#include <string>

namespace vellum {

class Workbook;

// The longest text a cell takes, in UTF-16 code units.
constexpr std::size_t MaxCellTextLength = 32767;

// The BIFF8 workbook stream of the workbook (globals, then one substream per sheet).
std::string WorkbookStream(const Workbook& workbook);

// The complete .xls file; raises the error type when a text does not fit or libgsf fails.
std::string XlsFileBytes(const Workbook& workbook);

}  // namespace vellum
