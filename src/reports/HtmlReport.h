// The HTML report: one self-contained page with the listing, a picture per row, click-to-sort
// headers and a filter box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/ByteSink.h"

namespace vellum {

class Files;

// The pictures' size on the page: each fits 96 x 96 pixels.
constexpr std::uint32_t HtmlPictureSize = 96;

// Set by a front end: each row's picture as a PNG (row order, empty for none). Without it the
// page has no pictures.
extern std::function<std::vector<std::string>(const Files&)> ReportPictures;

// The page of the listing's columns (the nine, then its property columns) with pictures[i]
// shown in row i + 1 where it is not empty. UTF-8; every text escaped; nothing is fetched.
void WriteHtmlReport(const Files& files, const std::vector<std::string>& pictures, ByteSink& sink);

// The page of AllFiles with ReportPictures' pictures, into fileName (replaced once complete).
void WriteHtmlReport(const std::string& fileName);

}  // namespace vellum
