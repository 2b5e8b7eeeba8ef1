// Where a picture's time goes: reading the thumbnail, decoding, scaling to 96 and encoding, and
// the whole of it as the HTML report does it, per document of a list, on one thread. Each stage
// over all the pictures is timed in several rounds and the best round kept, as the machine is
// shared. Usage: picture_bench [--rounds N] DOCUMENT...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The best of rounds runs of stage over every picture, in ms.
template <typename Stage>
double Best(int rounds, std::size_t count, Stage stage) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < count; ++i) stage(i);
    best = std::min(best, Ms(Clock::now() - t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  std::vector<vellum::Thumbnail> thumbnails;
  std::vector<std::string> names;
  const auto t0 = Clock::now();
  for (int i = first; i < argc; ++i) {
    try {
      vellum::ThumbnailReading reading = vellum::ReadThumbnailFile(argv[i]);
      if (!reading.picture) continue;
      thumbnails.push_back(std::move(*reading.picture));
      names.emplace_back(argv[i]);
    } catch (const vellum::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  const double read = Ms(Clock::now() - t0);
  const std::size_t n = thumbnails.size();
  std::vector<vellum::Image> images(n), small(n);
  std::size_t bytes = 0;
  try {
    const double decode = Best(rounds, n, [&](std::size_t i) {
      images[i] = vellum::ThumbnailImage(thumbnails[i], names[i]);
    });
    const double scale =
        Best(rounds, n, [&](std::size_t i) { small[i] = vellum::ScaleToFit(images[i], 96); });
    const double encode =
        Best(rounds, n, [&](std::size_t i) { bytes += vellum::EncodePng(small[i]).size(); });
    std::vector<double> perPicture(n);
    const double whole = Best(rounds, n, [&](std::size_t i) {
      const auto start = Clock::now();
      vellum::ThumbnailPng(thumbnails[i], 96, names[i]);
      const double ms = Ms(Clock::now() - start);
      perPicture[i] = rounds > 1 && perPicture[i] > 0 ? std::min(perPicture[i], ms) : ms;
    });
    std::sort(perPicture.begin(), perPicture.end());
    const auto at = [&](double q) {
      return perPicture.empty() ? 0.0 : perPicture[static_cast<std::size_t>(q * (n - 1))];
    };
    std::printf(
        "%zu pictures of %d documents: read %.1f ms (once); best of %d rounds: decode %.1f ms, "
        "scale %.1f ms, encode %.1f ms (%zu bytes); as the report does it %.1f ms\n",
        n, argc - first, read, rounds, decode, scale, encode, bytes / rounds, whole);
    std::printf(
        "per picture, as the report does it: median %.2f ms, 95th percentile %.2f ms, "
        "max %.2f ms\n",
        at(0.5), at(0.95), at(1.0));
  } catch (const vellum::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
