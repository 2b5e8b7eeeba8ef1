// The HTML report: one self-contained page with the listing, a picture per row, click-to-sort
// headers and a filter box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/ByteSink.h"

namespace vellum {

class Files;

// The pictures' size on the page: each fits 96 x 96 pixels.
constexpr std::uint32_t HtmlPictureSize = 96;

// The pictures of count rows from the 1-based row first on, as PNGs in row order (empty for
// none, fewer at the end).
using RowPictureSource =
    std::function<std::vector<std::string>(const Files&, std::size_t first, std::size_t count)>;

// The page of the listing's columns (the nine, then its property columns), each row with its
// picture where pictures gives one. Pictures are asked for a block of rows at a time (at most
// 256), in order, so a long listing never holds them all. UTF-8; every text escaped; nothing is
// fetched.
void WriteHtmlReport(const Files& files, const RowPictureSource& pictures, ByteSink& sink);

}  // namespace vellum
