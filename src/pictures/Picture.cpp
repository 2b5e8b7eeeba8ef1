// PNG through libpng's simplified interface; scaling by a separable tent filter.
#include "pictures/Picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "core/Error.h"

namespace vellum {

Image DecodePng(std::string_view png, const std::string& nameForErrors) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&]() -> Error {
    const std::string reason = image.message[0] != '\0' ? image.message : "cannot be decoded";
    png_image_free(&image);
    return Error(ErrorNumber::InvalidFileFormat,
                 "Damaged picture (" + reason + "): " + nameForErrors);
  };
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) throw fail();
  if (image.width == 0 || image.height == 0 ||
      std::uint64_t{image.width} * image.height * 4 > MaxThumbnailBytes) {
    png_image_free(&image);
    throw Error(ErrorNumber::InvalidFileFormat, "Damaged picture (dimensions): " + nameForErrors);
  }
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) throw fail();
  return out;
}

std::string EncodePng(const Image& source) {
  const bool opaque = std::all_of(
      source.rgba.begin(), source.rgba.end(),
      [i = std::size_t{0}](std::uint8_t v) mutable { return i++ % 4 != 3 || v == 255; });
  std::vector<std::uint8_t> rgb;
  if (opaque) {
    rgb.reserve(source.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < source.rgba.size(); i += 4)
      rgb.insert(rgb.end(), source.rgba.begin() + i, source.rgba.begin() + i + 3);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = source.width;
  image.height = source.height;
  image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  const void* pixels = opaque ? rgb.data() : source.rgba.data();
  // A buffer of the largest PNG these pixels can make: one pass, never too small.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr))
    throw Error(ErrorNumber::InvalidFileFormat,
                std::string("Cannot encode a PNG: ") + image.message);
  out.resize(size);
  return out;
}

namespace {

constexpr int WeightBits = 12;

struct Taps {
  std::uint32_t first = 0;
  std::vector<std::int32_t> weights;  // summing to 1 << WeightBits
};

// For each output sample, the input samples it averages: those it covers, by the area covered,
// when shrinking; the two nearest, linearly, when growing.
std::vector<Taps> Weights(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / in;
  std::vector<Taps> taps(out);
  std::vector<double> w;
  for (std::uint32_t i = 0; i < out; ++i) {
    Taps& t = taps[i];
    w.clear();
    if (scale < 1) {
      const double from = i / scale;
      const double to = std::min<double>((i + 1) / scale, in);
      t.first = static_cast<std::uint32_t>(from);
      const auto last = std::min(in - 1, static_cast<std::uint32_t>(std::ceil(to)) - 1);
      for (std::uint32_t j = t.first; j <= last; ++j)
        w.push_back(std::max(0.0, std::min<double>(j + 1, to) - std::max<double>(j, from)));
    } else {
      const double centre = std::clamp((i + 0.5) / scale - 0.5, 0.0, in - 1.0);
      t.first = static_cast<std::uint32_t>(centre);
      w.push_back(1 - (centre - t.first));
      if (t.first + 1 < in) w.push_back(centre - t.first);
    }
    double sum = 0;
    for (double v : w) sum += v;
    // Rounded so the weights sum to one exactly: a plain colour stays that colour.
    std::int32_t given = 0;
    double running = 0;
    for (double v : w) {
      running += v / sum;
      const auto upTo = static_cast<std::int32_t>(std::lround(running * (1 << WeightBits)));
      t.weights.push_back(upTo - given);
      given = upTo;
    }
  }
  return taps;
}

}  // namespace

Image ScaleToFit(const Image& image, std::uint32_t size) {
  if (image.width == 0 || image.height == 0 || size == 0) return image;
  const double scale =
      std::min(static_cast<double>(size) / image.width, static_cast<double>(size) / image.height);
  const auto side = [&](std::uint32_t n) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(n * scale)), 1, size);
  };
  Image out;
  out.width = side(image.width);
  out.height = side(image.height);
  if (out.width == image.width && out.height == image.height) return image;
  const std::vector<Taps> across = Weights(image.width, out.width);
  const std::vector<Taps> down = Weights(image.height, out.height);
  // Premultiplied, so transparent pixels lend no colour to their neighbours; fixed point, the
  // rows between the passes in 1/16 steps.
  std::vector<std::int32_t> premultiplied(std::size_t{image.width} * 4);
  std::vector<std::int32_t> rows(std::size_t{out.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.rgba.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::int32_t a = in[4 * x + 3];
      for (int c = 0; c < 3; ++c) {
        premultiplied[4 * x + c] = a == 255 ? in[4 * x + c] : (in[4 * x + c] * a + 127) / 255;
      }
      premultiplied[4 * x + 3] = a;
    }
    std::int32_t* row = rows.data() + std::size_t{y} * out.width * 4;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::int32_t acc[4] = {0, 0, 0, 0};
      const Taps& t = across[x];
      const std::int32_t* p = premultiplied.data() + std::size_t{t.first} * 4;
      for (std::size_t k = 0; k < t.weights.size(); ++k, p += 4) {
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      for (int c = 0; c < 4; ++c)
        row[4 * x + c] = (acc[c] + (1 << (WeightBits - 5))) >> (WeightBits - 4);
    }
  }
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  constexpr int Shift = WeightBits + 4;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Taps& t = down[y];
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::int32_t acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::int32_t* p = rows.data() + ((t.first + k) * out.width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      std::uint8_t* o = out.rgba.data() + (std::size_t{y} * out.width + x) * 4;
      const std::int32_t alpha = std::clamp((acc[3] + (1 << (Shift - 1))) >> Shift, 0, 255);
      for (int c = 0; c < 3; ++c) {
        const std::int32_t v = (acc[c] + (1 << (Shift - 1))) >> Shift;
        o[c] = static_cast<std::uint8_t>(
            alpha > 0 ? std::clamp((v * 255 + alpha / 2) / alpha, 0, 255) : 0);
      }
      o[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

Image ThumbnailImage(const Thumbnail& thumbnail, const std::string& nameForErrors) {
  if (thumbnail.kind == ThumbnailKind::Png) return DecodePng(thumbnail.stored, nameForErrors);
  return Image{thumbnail.width, thumbnail.height, thumbnail.rgba};
}

std::string ThumbnailPng(const Thumbnail& thumbnail, std::uint32_t size,
                         const std::string& nameForErrors) {
  if (size == 0 && thumbnail.kind == ThumbnailKind::Png) return thumbnail.stored;
  const Image image = ThumbnailImage(thumbnail, nameForErrors);
  return EncodePng(size == 0 ? image : ScaleToFit(image, size));
}

}  // namespace vellum
