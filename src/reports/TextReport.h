// The Vellum format: one line per record, nine fields joined by "|", CR LF, the locale's charset.
#pragma once

#include <string>

#include "reports/ByteSink.h"
#include "reports/ReportColumns.h"

namespace vellum {

class Files;

// The property columns (Files::PropertyColumns) follow the nine fields, empty where a record has
// no value. The format has no quoting: a value's "|", CR and LF are each written as a blank.
void WriteTextReport(const Files& files, ByteSink& sink);

// A table's rows the same way, without the captions; numbers as the CSV report writes them.
void WriteTextReport(const ReportTable& table, ByteSink& sink);

// Writes AllFiles to fileName, replacing it only once the new report is complete.
void WriteTextReport(const std::string& fileName);

}  // namespace vellum
