// The spreadsheet report: built with our workbook engine and saved as an Excel 97-2003 workbook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "records/Table.h"

namespace vellum {

class Files;
class WorkbookApplication;

// The workbook engine, once attached or started for a report; it stays for the whole run.
extern std::shared_ptr<WorkbookApplication> ExcelApp;

// Told, once a workbook and after it is written, when texts longer than a cell holds (32,767
// characters) were cut to fit: the message names the first one's document and column. Unset: not
// told.
using ReportNotice = std::function<void(const std::string&)>;

// Attaches to the workbook engine of this run (0), creates it (1), or fails (-1); sets ExcelApp.
std::int16_t ConnectExcel();

// The rows as a workbook, the captions as its header row: numbers as numbers, dates as dates of
// the 1900 date system (a date before March 1900 as its text), a number that is not finite as no
// value.
// Raises the error type when it cannot write; a text too long for a cell is cut and told.
void WriteExcelReport(TableRows& rows, const std::string& fileName,
                      const ReportNotice& notice = {});
// The listing's columns (ListingRows).
void WriteExcelReport(const Files& files, const std::string& fileName,
                      const ReportNotice& notice = {});
// Writes a table of its own the same way, its captions as the header row.
void WriteExcelReport(const ReportTable& table, const std::string& fileName,
                      const ReportNotice& notice = {});

}  // namespace vellum
