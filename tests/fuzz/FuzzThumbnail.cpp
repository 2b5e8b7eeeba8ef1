// Fuzz target: a thumbnail value (the bytes after its size), parsed, decoded and scaled.
#include <string>
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace vellum::test {

int FuzzThumbnail(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Thumbnail thumbnail = ParseThumbnail(bytes, "fuzz");
    const Image image = ThumbnailImage(thumbnail, "fuzz");
    ScaleToFit(image, 24);
  } catch (const Error&) {
    // A damaged picture ends in a clear error.
  }
  return 0;
}

}  // namespace vellum::test
