// Fuzz target: a property set stream.
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/PropertySet.h"

namespace vellum::fuzz {

int FuzzPropertySet(const std::uint8_t* data, std::size_t size) {
  try {
    const PropertySet set(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    for (std::uint32_t pid = 0; pid < 80; ++pid) {
      set.Type(pid);
      set.Bool(pid);
      set.Integer(pid);
      set.Text(pid);
    }
  } catch (const Error&) {
    // A damaged set ends in a clear error.
  }
  return 0;
}

}  // namespace vellum::fuzz
