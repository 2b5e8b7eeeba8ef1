// vellum-report open: the Open case of the listing run.
#include <iostream>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/Extraction.h"
#include "records/Files.h"

namespace vellum::cli {

int RunOpenCommand(const Options& options) {
  try {
    ApprenticeServer = CreateApprenticeServer();
  } catch (const Error& e) {
    std::cerr << "vellum-report: " << Utf8ToLocale(e.Description()) << "\n";
    return ExitUsage;
  }
  ResetFiles();
  CurrentDocument.reset();
  try {
    ListReferencedDocuments(options.target);
  } catch (const Error& e) {
    std::cerr << "vellum-report: " << Utf8ToLocale(e.Description()) << "\n";
    // Not opened at all: nothing to write, and an existing report stays as it is.
    if (!CurrentDocument) return ExitUsage;
    // Opened, but a reference ended the listing: keep what was gathered.
    return WriteListing(options) ? ExitSomeFailed : ExitUsage;
  }
  return WriteListing(options) ? ExitOk : ExitUsage;
}

}  // namespace vellum::cli
