// Fuzz target: a property set stream, read value by value and as each kind of property set.
#include <cstdlib>
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/DocumentProperties.h"
#include "inventor/PropertySet.h"

namespace vellum::test {

int FuzzPropertySet(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  try {
    const PropertySet set(stream, "fuzz");
    for (std::uint32_t pid = 0; pid < 80; ++pid) {
      set.Type(pid);
      set.Bool(pid);
      set.Integer(pid);
      set.Real(pid);
      set.FileTime(pid);
      set.Text(pid);
    }
  } catch (const Error&) {
    // A damaged set ends in a clear error.
  }
  // Read piece by piece, no byte more than asked for: every read stays inside the stream.
  try {
    const PropertySet set(
        [stream](std::uint64_t offset, std::uint64_t n) {
          if (offset > stream.size() || n > stream.size() - offset) std::abort();
          return stream.substr(offset, n);
        },
        size, "fuzz");
    set.Dictionary();
    for (std::uint32_t pid = 0; pid < 80; ++pid) set.Text(pid);
  } catch (const Error&) {
  }
  for (PropertyStream kind : {PropertyStream::Summary, PropertyStream::DocumentSummary,
                              PropertyStream::Design, PropertyStream::Custom}) {
    try {
      DocumentProperties properties;
      ReadPropertyStream(stream, kind, "fuzz", properties);
      for (const CustomProperty& p : properties.custom) FormatValue(p.value);
      for (const auto& value : properties.predefined) {
        if (value) FormatValue(*value);
      }
    } catch (const Error&) {
    }
  }
  return 0;
}

}  // namespace vellum::test
