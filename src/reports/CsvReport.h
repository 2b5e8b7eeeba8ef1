// The CSV report (RFC 4180): a header row of captions, then one row per record; UTF-8, CR LF.
#pragma once

#include "records/Table.h"
#include "reports/ByteSink.h"

namespace vellum {

class Files;

// Fields holding a comma, a quote, CR or LF are quoted, their quotes doubled. Numbers are
// written in their shortest round-trip form; a number that is not finite, or no value, is an
// empty field.
void WriteCsvReport(TableRows& rows, ByteSink& sink);

// The listing's columns (ListingRows).
void WriteCsvReport(const Files& files, ByteSink& sink);

void WriteCsvReport(const ReportTable& table, ByteSink& sink);

}  // namespace vellum
