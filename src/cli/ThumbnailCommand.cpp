// vellum-report thumbnail: a document's picture as a PNG file.
#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Text.h"
#include "listing/StoredPicture.h"

namespace vellum::cli {

// Reads the picture a document stores of itself, turns it into PNG bytes at the size asked for and
// writes them to the output. The exit status keeps the cases apart: ExitUsage when the document
// cannot be read or the output not written, ExitSomeFailed when the picture is missing, damaged or
// cannot be converted.
int RunThumbnailCommand(const Options& options) {
  const std::string& path = options.operands[0];
  const std::string name = LocaleToUtf8(path);
  StoredPictureReading reading;
  try {
    reading = ReadStoredPicture(path);
  } catch (const Error& e) {
    Say(FailureMessage({path, e.Description()}));
    return ExitUsage;
  }
  if (reading.problem) {
    Say(FailureMessage({path, *reading.problem}));
    return ExitSomeFailed;
  }
  if (!reading.picture) {
    Say(name + ": no thumbnail stored");
    return ExitSomeFailed;
  }
  std::string png;
  try {
    png = StoredPicturePng(*reading.picture, options.size, name);
  } catch (const Error& e) {
    Say(FailureMessage({path, e.Description()}));
    return ExitSomeFailed;
  }
  return WriteBytes(options, png) ? ExitOk : ExitUsage;
}

}  // namespace vellum::cli
