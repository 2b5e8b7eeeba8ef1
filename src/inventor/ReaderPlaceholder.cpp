// Stand-in for the reader of Inventor files until it lands; it refuses every file.
#include "core/Error.h"
#include "inventor/InventorFacts.h"

namespace vellum {

InventorFacts ReadInventorFile(const std::string& path) {
  throw Error(ErrorNumber::InvalidFileFormat, "\"" + path + "\": the reader is not built yet.");
}

InventorFacts ReadInventorBytes(std::string_view, const std::string& nameForErrors) {
  throw Error(ErrorNumber::InvalidFileFormat,
              "\"" + nameForErrors + "\": the reader is not built yet.");
}

}  // namespace vellum
