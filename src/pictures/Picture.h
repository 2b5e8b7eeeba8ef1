// Pictures in memory: PNG decoding and encoding (libpng) and smooth scaling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inventor/Thumbnail.h"

namespace vellum {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top-down, R G B A bytes each, not premultiplied
};

// Decodes a PNG to 8-bit RGBA as stored (no gamma correction). Raises the error type ("Damaged
// picture (<libpng's reason>): <nameForErrors>") for a damaged PNG or one beyond
// MaxThumbnailBytes decoded.
Image DecodePng(std::string_view png, const std::string& nameForErrors);

// A PNG of the image (RGBA, or RGB when every pixel is opaque).
std::string EncodePng(const Image& image);

// The image scaled to fit size × size with its aspect kept (each side at least 1 pixel),
// smoothly: an area average when shrinking, linear when growing.
Image ScaleToFit(const Image& image, std::uint32_t size);

// The thumbnail's pixels: the PNG decoded, or the metafile's bitmap.
Image ThumbnailImage(const Thumbnail& thumbnail, const std::string& nameForErrors);

// The thumbnail as a PNG: size 0 gives the stored PNG unchanged (a bitmap encoded); else the
// picture scaled to fit size × size.
std::string ThumbnailPng(const Thumbnail& thumbnail, std::uint32_t size,
                         const std::string& nameForErrors);

}  // namespace vellum
