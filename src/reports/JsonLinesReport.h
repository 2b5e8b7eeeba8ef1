// The JSON Lines report: one JSON object per record and line, keys in column order; UTF-8, LF.
#pragma once

#include "records/Table.h"
#include "reports/ByteSink.h"

namespace vellum {

class Files;

// Keys are the column captions. Texts are JSON strings (RFC 8259 escapes; non-ASCII as
// UTF-8), numbers JSON numbers, a number that is not finite null; a cell without a value has no
// key. No records, no bytes.
void WriteJsonLinesReport(TableRows& rows, ByteSink& sink);

// The listing's columns (ListingRows).
void WriteJsonLinesReport(const Files& files, ByteSink& sink);

// One object per row, keyed by the captions.
void WriteJsonLinesReport(const ReportTable& table, ByteSink& sink);

}  // namespace vellum
