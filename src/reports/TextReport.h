// The Vellum format: one line per record, nine fields joined by "|", CR LF, the locale's charset.
#pragma once

#include <string>

#include "records/Table.h"
#include "reports/ByteSink.h"

namespace vellum {

class Files;

// The rows, without the captions; a cell without a value is empty. The format has no quoting: a
// value's "|", CR and LF are each written as a blank; a field keeps its "|".
void WriteTextReport(TableRows& rows, ByteSink& sink);

// The listing's columns (ListingRows): the nine fields and its property columns.
void WriteTextReport(const Files& files, ByteSink& sink);

// A table's rows; numbers as the CSV report writes them.
void WriteTextReport(const ReportTable& table, ByteSink& sink);

}  // namespace vellum
