// The CSV report (RFC 4180): a header row of captions, then one row per record; UTF-8, CR LF.
#pragma once

#include "reports/ByteSink.h"
#include "reports/ReportColumns.h"

namespace vellum {

class Files;

// Fields holding a comma, a quote, CR or LF are quoted, their quotes doubled. Numbers are
// written in their shortest round-trip form; a number that is not finite, or no value, is an
// empty field.
void WriteCsvReport(const Files& files, const ReportColumns& columns, ByteSink& sink);

// The columns of the listing (ListingColumns).
void WriteCsvReport(const Files& files, ByteSink& sink);

void WriteCsvReport(const ReportTable& table, ByteSink& sink);

}  // namespace vellum
