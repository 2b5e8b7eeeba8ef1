// The picture a document stores of itself, for the window's preview and the thumbnail command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum {

struct StoredPicture {
  bool png = true;  // a PNG: stored is the picture; else an older bitmap, decoded into rgba
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string stored;              // the bytes as the document holds them
  std::vector<std::uint8_t> rgba;  // the bitmap's pixels, rows top-down, R G B A each
};

struct StoredPictureReading {
  std::optional<StoredPicture> picture;  // none: none stored, or damaged
  std::optional<std::string> problem;    // set when the picture or its property set is damaged
};

// The picture of the document at path; raises the error type when the document cannot be read.
StoredPictureReading ReadStoredPicture(const std::string& path);

// The picture as a PNG: size 0 gives a stored PNG unchanged (a bitmap encoded); else the picture
// scaled to fit size x size. Raises the error type, naming name, when it cannot be made.
std::string StoredPicturePng(const StoredPicture& picture, std::uint32_t size,
                             const std::string& name);

}  // namespace vellum
