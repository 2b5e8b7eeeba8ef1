// The picture a document stores of itself: a PNG as stored, or a metafile's bitmap decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

class CompoundFile;

enum class ThumbnailKind : std::uint8_t { Png, Metafile };

struct Thumbnail {
  ThumbnailKind kind = ThumbnailKind::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string stored;  // the picture's bytes as the document holds them (PNG or metafile)
  // Metafile: the bitmap's pixels, rows top-down, R G B A bytes each (A = 255). PNG: empty, the
  // stored bytes are the picture.
  std::vector<std::uint8_t> rgba;
};

// The largest picture read, stored or decoded.
constexpr std::uint64_t MaxThumbnailBytes = 16u << 20;

// The picture of a VT_CF value (the bytes its size counts). Checks the header, the PNG's chunks
// or the metafile's single bitmap and its dimensions against the data; raises the error type
// ("Damaged thumbnail (<what>): <nameForErrors>") for anything else.
Thumbnail ParseThumbnail(std::string_view clipboard, const std::string& nameForErrors);

struct ThumbnailReading {
  std::optional<Thumbnail> picture;    // empty: none stored, or damaged
  std::optional<std::string> problem;  // set when the picture or its property set is damaged
};

// The picture of an open document (the summary information set's thumbnail). A damaged picture,
// set or stream ends in problem; only a damaged directory raises.
ThumbnailReading ReadThumbnail(CompoundFile& file);

// The same for the Inventor document at path (opened read-only). Raises the error type when the
// file cannot be read or is no Inventor document.
ThumbnailReading ReadThumbnailFile(const std::string& path);

}  // namespace vellum
