// Fuzz target: an Inventor document given as bytes.
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/InventorFile.h"

namespace vellum::fuzz {

int FuzzDocument(const std::uint8_t* data, std::size_t size) {
  try {
    ReadInventorBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ipt");
  } catch (const Error&) {
    // A clear error is the expected answer to a damaged file.
  }
  return 0;
}

}  // namespace vellum::fuzz
