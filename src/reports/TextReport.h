// The Vellum format: one line per record, nine fields joined by "|", CR LF, the locale's charset.
#pragma once

#include <string>

#include "reports/ByteSink.h"

namespace vellum {

class Files;

void WriteTextReport(const Files& files, ByteSink& sink);

// Writes AllFiles to fileName, replacing it only once the new report is complete.
void WriteTextReport(const std::string& fileName);

}  // namespace vellum
