// The stored picture through the reader and the picture encoder.
#include "listing/StoredPicture.h"

#include <utility>

#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace vellum {

// Carries the problem and the picture over independently, so a caller has to check each of them.
StoredPictureReading ReadStoredPicture(const std::string& path) {
  ThumbnailReading reading = ReadThumbnailFile(path);
  StoredPictureReading result;
  result.problem = std::move(reading.problem);
  if (reading.picture) {
    // A reference, so the moves below take the buffers out of reading instead of copying them;
    // reading is not used afterwards.
    Thumbnail& t = *reading.picture;
    result.picture = StoredPicture{t.kind == ThumbnailKind::Png, t.width, t.height,
                                   std::move(t.stored), std::move(t.rgba)};
  }
  return result;
}

std::string StoredPicturePng(const StoredPicture& picture, std::uint32_t size,
                             const std::string& name) {
  Thumbnail thumbnail;
  // ThumbnailPng takes a PNG's pixels and dimensions from stored alone; for the other kind it uses
  // width, height and rgba.
  thumbnail.kind = picture.png ? ThumbnailKind::Png : ThumbnailKind::Metafile;
  thumbnail.width = picture.width;
  thumbnail.height = picture.height;
  thumbnail.stored = picture.stored;
  thumbnail.rgba = picture.rgba;
  // With size 0 a stored PNG comes back undecoded, so damage in it raises nothing here.
  return ThumbnailPng(thumbnail, size, name);
}

}  // namespace vellum
