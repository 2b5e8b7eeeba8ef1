// Where a picture's time goes: reading the thumbnail, decoding, scaling to 96 and encoding, per
// document of a list, on one thread. Usage: picture_bench DOCUMENT...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Error.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  double read = 0, decode = 0, scale = 0, encode = 0;
  std::vector<double> perPicture;
  int pictures = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      const auto t0 = Clock::now();
      const vellum::ThumbnailReading reading = vellum::ReadThumbnailFile(argv[i]);
      const auto t1 = Clock::now();
      read += Ms(t1 - t0);
      if (!reading.picture) continue;
      const vellum::Image image = vellum::ThumbnailImage(*reading.picture, argv[i]);
      const auto t2 = Clock::now();
      const vellum::Image small = vellum::ScaleToFit(image, 96);
      const auto t3 = Clock::now();
      const std::string png = vellum::EncodePng(small);
      const auto t4 = Clock::now();
      decode += Ms(t2 - t1);
      scale += Ms(t3 - t2);
      encode += Ms(t4 - t3);
      perPicture.push_back(Ms(t4 - t0));
      ++pictures;
    } catch (const vellum::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  std::sort(perPicture.begin(), perPicture.end());
  const auto at = [&](double q) {
    return perPicture.empty() ? 0.0
                              : perPicture[static_cast<std::size_t>(q * (perPicture.size() - 1))];
  };
  std::printf(
      "%d pictures of %d documents: read %.1f ms, decode %.1f ms, scale %.1f ms, encode %.1f ms\n",
      pictures, argc - 1, read, decode, scale, encode);
  std::printf("per picture: median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n", at(0.5),
              at(0.95), at(1.0));
  return 0;
}
