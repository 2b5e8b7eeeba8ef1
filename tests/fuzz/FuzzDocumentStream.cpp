// Fuzz target: a UFRxDoc stream.
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/DocumentStream.h"

namespace vellum::fuzz {

int FuzzDocumentStream(const std::uint8_t* data, std::size_t size) {
  try {
    ParseDocumentStream(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ipt");
  } catch (const Error&) {
    // Hostile tables end in a clear error.
  }
  return 0;
}

}  // namespace vellum::fuzz
