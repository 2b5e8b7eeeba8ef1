// PNG: the kind nearly every document stores (8-bit RGB or RGBA, not interlaced, sRGB) is
// inflated by libdeflate and unfiltered here; any other PNG, and any that fails on the way, goes
// through libpng's simplified interface, which then decides. Scaling by a separable area average.
#include "pictures/Picture.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
#include <emmintrin.h>
#endif
// Scaling two pixels or sixteen lanes at a time where the processor has AVX2, chosen as it runs.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__) && !defined(VELLUM_NO_SIMD)
#include <immintrin.h>
#define VELLUM_WIDE_SCALING 1
#endif

#include "core/Error.h"

namespace vellum {

namespace {

// 8-bit RGB or RGBA rows where they lie, top-down.
struct PixelRows {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 4;
  const std::uint8_t* top = nullptr;
  std::size_t stride = 0;  // bytes from one row to the next

  const std::uint8_t* Row(std::uint32_t y) const { return top + std::size_t{y} * stride; }
};

PixelRows RowsOf(const Image& image) {
  return {image.width, image.height, 4, image.rgba.data(), std::size_t{image.width} * 4};
}

Image ToImage(const PixelRows& rows) {
  Image out{rows.width, rows.height, {}};
  out.rgba.resize(std::size_t{rows.width} * rows.height * 4);
  std::uint8_t* o = out.rgba.data();
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    const std::uint8_t* in = rows.Row(y);
    if (rows.channels == 4) {
      std::memcpy(o, in, std::size_t{rows.width} * 4);
      o += std::size_t{rows.width} * 4;
      continue;
    }
    for (std::uint32_t x = 0; x < rows.width; ++x, in += 3, o += 4) {
      o[0] = in[0];
      o[1] = in[1];
      o[2] = in[2];
      o[3] = 255;
    }
  }
  return out;
}

// Room for a decoded picture, kept from one picture to the next.
struct Scratch {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  std::uint8_t* Room(std::size_t wanted) {
    if (wanted > size) {
      bytes.reset();
      bytes = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
      size = wanted;
    }
    return bytes.get();
  }
  // A rare large picture's room is not held on to.
  void Done() {
    if (size > (4u << 20)) *this = Scratch();
  }
};

std::uint32_t Big32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunk at p (length, type, data, CRC) is whole: its CRC covers type and data.
bool CrcMatches(const unsigned char* chunk) {
  const std::uint32_t length = Big32(chunk);
  return libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) == Big32(chunk + 8 + length);
}

libdeflate_decompressor* Decompressor() {
  thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  return decompressor.get();
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters in place; false for an unknown filter.
bool Unfilter(std::uint8_t* data, std::uint32_t height, std::size_t rowBytes, unsigned pixel) {
  const std::vector<std::uint8_t> zeros(rowBytes, 0);
  const std::uint8_t* prev = zeros.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t filter = data[0];
    std::uint8_t* x = data + 1;
    switch (filter) {
      case 0:
        break;
      case 1:
        for (std::size_t i = pixel; i < rowBytes; ++i) x[i] += x[i - pixel];
        break;
      case 2:
        for (std::size_t i = 0; i < rowBytes; ++i) x[i] += prev[i];
        break;
      case 3:
        for (std::size_t i = 0; i < pixel; ++i) x[i] += prev[i] >> 1;
        for (std::size_t i = pixel; i < rowBytes; ++i) x[i] += (x[i - pixel] + prev[i]) >> 1;
        break;
      case 4:
        for (std::size_t i = 0; i < pixel; ++i) x[i] += prev[i];
        for (std::size_t i = pixel; i < rowBytes; ++i)
          x[i] += Paeth(x[i - pixel], prev[i], prev[i - pixel]);
        break;
      default:
        return false;
    }
    prev = x;
    data += rowBytes + 1;
  }
  return true;
}

constexpr std::string_view PngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr std::uint32_t SrgbGamma = 45455;  // 1 / 2.2 in gAMA's units of 1 / 100000
constexpr std::uint32_t MaxSide = 16384;

// The pixels of a PNG whose decoding by libpng adds nothing to inflating and unfiltering: 8-bit
// RGB or RGBA, not interlaced, no colour key, sRGB's gamma or none, only chunks that leave the
// pixels as stored, decoded into scratch. Nothing for any other, and for one libpng might reject.
std::optional<PixelRows> DecodeCommonPng(std::string_view png, Scratch& scratch) {
  const auto* p = reinterpret_cast<const unsigned char*>(png.data());
  const std::size_t size = png.size();
  if (size < 8 + 25 || !png.starts_with(PngSignature)) return {};
  if (Big32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0 || !CrcMatches(p + 8)) return {};
  const std::uint32_t width = Big32(p + 16);
  const std::uint32_t height = Big32(p + 20);
  if (width == 0 || height == 0 || width > MaxSide || height > MaxSide ||
      std::uint64_t{width} * height * 4 > MaxThumbnailBytes)
    return {};
  const unsigned colour = p[25];
  if (p[24] != 8 || (colour != 2 && colour != 6) || p[26] != 0 || p[27] != 0 || p[28] != 0)
    return {};
  const unsigned channels = colour == 6 ? 4 : 3;

  std::vector<std::string_view> data;
  std::size_t dataSize = 0;
  bool gamma = false, srgb = false, physical = false, afterData = false;
  for (std::size_t at = 33;;) {
    if (size - at < 12) return {};
    const std::size_t length = Big32(p + at);
    if (length > size - at - 12) return {};
    const std::string_view type = png.substr(at + 4, 4);
    const unsigned char* body = p + at + 8;
    if (type == "IDAT") {
      if (afterData || !CrcMatches(p + at)) return {};
      data.push_back(png.substr(at + 8, length));
      dataSize += length;
    } else if (type == "IEND") {
      if (length != 0 || !CrcMatches(p + at)) return {};
      break;
    } else {
      // The few ancillary chunks that leave the pixels alone, before the data, once each.
      afterData = afterData || !data.empty();
      if (afterData) return {};
      if (type == "gAMA") {
        if (gamma || length != 4 || Big32(body) != SrgbGamma) return {};
        gamma = true;
      } else if (type == "sRGB") {
        if (srgb || length != 1 || body[0] > 3) return {};
        srgb = true;
      } else if (type == "pHYs") {
        if (physical || length != 9) return {};
        physical = true;
      } else {
        return {};
      }
    }
    at += 12 + length;
  }
  if (data.empty()) return {};
  std::string joined;
  std::string_view stream = data.front();
  if (data.size() > 1) {
    joined.reserve(dataSize);
    for (const std::string_view d : data) joined += d;
    stream = joined;
  }
  // A window of 32 KB: libpng's zlib holds a smaller one's distances to it, libdeflate would not.
  if (stream.size() < 2 || (static_cast<unsigned char>(stream[0]) >> 4) != 7) return {};

  const std::size_t rowBytes = std::size_t{width} * channels;
  const std::size_t total = (rowBytes + 1) * height;
  std::uint8_t* bytes = scratch.Room(total);
  libdeflate_decompressor* inflater = Decompressor();
  // Exactly the rows' bytes, or it is left to libpng.
  if (!inflater || libdeflate_zlib_decompress(inflater, stream.data(), stream.size(), bytes, total,
                                              nullptr) != LIBDEFLATE_SUCCESS)
    return {};
  if (!Unfilter(bytes, height, rowBytes, channels)) return {};
  return PixelRows{width, height, channels, bytes + 1, rowBytes + 1};
}

Image DecodeWithLibpng(std::string_view png, const std::string& nameForErrors) {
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

}  // namespace

Image DecodePng(std::string_view png, const std::string& nameForErrors) {
  Scratch scratch;
  if (const std::optional<PixelRows> rows = DecodeCommonPng(png, scratch)) return ToImage(*rows);
  return DecodeWithLibpng(png, nameForErrors);
}

namespace {

std::uint32_t Load32(const std::uint8_t* in) {
  std::uint32_t v;
  std::memcpy(&v, in, 4);
  return v;
}

// Whether every one of the pixels' alpha bytes is 255.
bool AllOpaque(const std::uint8_t* rgba, std::size_t pixels) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i all = alphas;
  for (; i + 4 <= pixels; i += 4)
    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphas), alphas)) != 0xFFFF)
    return false;
#endif
  for (; i < pixels; ++i) {
    if (rgba[4 * i + 3] != 255) return false;
  }
  return true;
}

// out = row - above, byte by byte (the "up" filter); above null: the row as it is.
void Up(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out, std::size_t n) {
  if (!above) {
    std::memcpy(out, row, n);
    return;
  }
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

libdeflate_compressor* Compressor() {
  // The fastest level: on pictures this small the higher ones gain a few percent for twice the
  // time.
  thread_local const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>
      compressor(libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
  return compressor.get();
}

void AppendBig32(std::string& out, std::uint32_t v) {
  out += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Ends the chunk whose length field starts at start: its length and CRC.
void FinishChunk(std::string& out, std::size_t start) {
  const std::size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; ++i) out[start + i] = static_cast<char>(length >> (24 - 8 * i));
  AppendBig32(out, libdeflate_crc32(0, out.data() + start + 4, length + 4));
}

}  // namespace

std::string EncodePng(const Image& source) {
  const std::size_t pixels = std::size_t{source.width} * source.height;
  const bool opaque = AllOpaque(source.rgba.data(), pixels);
  const unsigned channels = opaque ? 3 : 4;
  // The pixels as stored (RGB packed by overlapping 4-byte stores, so one byte more), then each
  // row filtered by the one above it ("up"): next to nothing to compute, and it deflates far
  // better than the rows as they are.
  const std::size_t rowBytes = std::size_t{source.width} * channels;
  std::vector<std::uint8_t> plain;
  const std::uint8_t* stored = source.rgba.data();
  if (opaque) {
    plain.resize(pixels * 3 + 1);
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t v = Load32(source.rgba.data() + 4 * i);
      std::memcpy(plain.data() + 3 * i, &v, 4);
    }
    stored = plain.data();
  }
  const std::size_t size = (rowBytes + 1) * source.height;
  const auto rows = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    std::uint8_t* out = rows.get() + y * (rowBytes + 1);
    out[0] = 2;
    const std::uint8_t* row = stored + y * rowBytes;
    Up(row, y > 0 ? row - rowBytes : nullptr, out + 1, rowBytes);
  }
  libdeflate_compressor* deflater = Compressor();
  if (!deflater) throw Error(ErrorNumber::OutOfMemory, "Cannot encode a PNG: out of memory");
  // Deflated into room kept from one picture to the next, so that the PNG holds only its own
  // bytes, not the bound's: the page keeps a block of them.
  thread_local Scratch packedRoom;
  const std::size_t bound = libdeflate_zlib_compress_bound(deflater, size);
  std::uint8_t* room = packedRoom.Room(bound);
  const std::size_t packed = libdeflate_zlib_compress(deflater, rows.get(), size, room, bound);
  if (packed == 0) {
    packedRoom.Done();
    throw Error(ErrorNumber::OutOfMemory, "Cannot encode a PNG");
  }
  std::string out;
  out.reserve(PngSignature.size() + 25 + 12 + packed + 12);
  out += PngSignature;
  std::size_t start = out.size();
  out.append(8, '\0');
  std::copy_n("IHDR", 4, out.begin() + start + 4);
  AppendBig32(out, source.width);
  AppendBig32(out, source.height);
  out += {8, static_cast<char>(opaque ? 2 : 6), 0, 0, 0};
  FinishChunk(out, start);
  start = out.size();
  out.append(8, '\0');
  std::copy_n("IDAT", 4, out.begin() + start + 4);
  out.append(reinterpret_cast<const char*>(room), packed);
  packedRoom.Done();
  FinishChunk(out, start);
  start = out.size();
  out.append(8, '\0');
  std::copy_n("IEND", 4, out.begin() + start + 4);
  FinishChunk(out, start);
  return out;
}

namespace {

constexpr int WeightBits = 12;

// For each output sample, the input samples it averages (count from first on, their weights
// from offset on in weights).
struct Taps {
  struct Sample {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
  };
  std::vector<Sample> samples;
  std::vector<std::int32_t> weights;  // each sample's summing to 1 << WeightBits
};

// Those an output sample covers, by the area covered, when shrinking; the two nearest, linearly,
// when growing.
Taps Weights(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / in;
  Taps taps;
  taps.samples.resize(out);
  std::vector<double> w;
  for (std::uint32_t i = 0; i < out; ++i) {
    Taps::Sample& t = taps.samples[i];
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
    t.count = static_cast<std::uint32_t>(w.size());
    t.offset = static_cast<std::uint32_t>(taps.weights.size());
    // Rounded so the weights sum to one exactly: a plain colour stays that colour.
    std::int32_t given = 0;
    double running = 0;
    for (double v : w) {
      running += v / sum;
      const auto upTo = static_cast<std::int32_t>(std::lround(running * (1 << WeightBits)));
      taps.weights.push_back(upTo - given);
      given = upTo;
    }
  }
  return taps;
}

// Each sample's weights two by two, as one word each (the first in the low half), a last odd
// one with 0: a pair of taps is one multiply-add of 16-bit halves. Every sample has as many
// pairs as the one with the most, the others' filled with weight 0: the same sums, with a loop
// of one length that the processor predicts.
struct PairedTaps {
  std::vector<std::uint32_t> first;  // per sample: its first input sample
  std::uint32_t pairs = 0;           // per sample
  std::vector<std::uint32_t> words;  // pairs a sample, sample by sample
};

PairedTaps Paired(const Taps& taps) {
  PairedTaps out;
  for (const Taps::Sample& t : taps.samples) out.pairs = std::max(out.pairs, (t.count + 1) / 2);
  for (const Taps::Sample& t : taps.samples) {
    out.first.push_back(t.first);
    for (std::uint32_t k = 0; k < 2 * out.pairs; k += 2) {
      const auto weight = [&](std::uint32_t j) {
        return static_cast<std::uint16_t>(j < t.count ? taps.weights[t.offset + j] : 0);
      };
      out.words.push_back(weight(k) | std::uint32_t{weight(k + 1)} << 16);
    }
  }
  return out;
}

// Both forms of the taps from in to out samples, kept for the last few sizes on each thread:
// nearly every picture shares its sizes with many others.
struct SizedTaps {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  Taps taps;
  PairedTaps paired;
};

std::shared_ptr<const SizedTaps> TapsFor(std::uint32_t in, std::uint32_t out) {
  thread_local std::shared_ptr<const SizedTaps> kept[4];
  thread_local unsigned next = 0;
  for (const auto& k : kept) {
    if (k && k->in == in && k->out == out) return k;
  }
  auto made = std::make_shared<SizedTaps>();
  made->in = in;
  made->out = out;
  made->taps = Weights(in, out);
  made->paired = Paired(made->taps);
  kept[next++ % 4] = made;
  return made;
}

[[maybe_unused]] std::int32_t Low(std::uint32_t word) {
  return static_cast<std::int16_t>(word & 0xFFFF);
}
[[maybe_unused]] std::int32_t High(std::uint32_t word) {
  return static_cast<std::int16_t>(word >> 16);
}

// c * a / 255 rounded, for c, a up to 255: the division as a multiply and shift, exact there.
std::uint8_t Premultiply(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>(((c * a + 127) * 0x8081u) >> 23);
}

// Row y as premultiplied RGBA bytes into line (which has room for two pixels more, zero).
void PremultipliedRow(const PixelRows& image, std::uint32_t y, std::uint8_t* line) {
  const std::uint8_t* in = image.Row(y);
  const std::uint32_t width = image.width;
  if (image.channels == 3) {
    std::uint32_t x = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Two pixels a word: each 8-byte load holds two and a part, the part left off.
    constexpr std::uint64_t Opaque = 0xFF000000FF000000u;
    for (; x + 3 < width; x += 2, in += 6) {
      std::uint64_t v;
      std::memcpy(&v, in, 8);
      const std::uint64_t two = (v & 0xFFFFFF) | (v >> 24 & 0xFFFFFF) << 32 | Opaque;
      std::memcpy(line + 4 * std::size_t{x}, &two, 8);
    }
#endif
    for (; x < width; ++x, in += 3) {
      const std::uint8_t pixel[4] = {in[0], in[1], in[2], 255};
      std::memcpy(line + 4 * std::size_t{x}, pixel, 4);
    }
    return;
  }
  std::memcpy(line, in, std::size_t{width} * 4);
  // Opaque rows (nearly all) as they are.
  if (AllOpaque(line, width)) return;
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint8_t* p = line + 4 * std::size_t{x};
    const std::uint32_t a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = Premultiply(p[c], a);
  }
}

// One row across, from output pixel from on: each output pixel's channels averaged over its
// taps, in 1/16 steps. Pairs is taps.pairs, or 0 to take it from there: given, the loop is
// unrolled.
template <std::uint32_t Pairs>
void AcrossFrom(const std::uint8_t* line, const PairedTaps& taps, std::int16_t* out,
                std::size_t from) {
  const std::size_t outputs = taps.first.size();
  const std::uint32_t pairs = Pairs != 0 ? Pairs : taps.pairs;
  for (std::size_t x = from; x < outputs; ++x) {
    const std::uint8_t* p = line + 4 * std::size_t{taps.first[x]};
    const std::uint32_t* w = taps.words.data() + x * pairs;
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
    // Two pixels' bytes widened, then interleaved channel by channel: one multiply-add a pair.
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (std::uint32_t j = 0; j < pairs; ++j, p += 8) {
      __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
      v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(v, _mm_set1_epi32(static_cast<int>(w[j]))));
    }
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (WeightBits - 5))), WeightBits - 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packs_epi32(acc, acc));
#else
    std::int32_t acc[4] = {0, 0, 0, 0};
    for (std::uint32_t j = 0; j < pairs; ++j, p += 8) {
      for (int c = 0; c < 4; ++c) acc[c] += Low(w[j]) * p[c] + High(w[j]) * p[4 + c];
    }
    for (int c = 0; c < 4; ++c)
      out[4 * x + c] =
          static_cast<std::int16_t>((acc[c] + (1 << (WeightBits - 5))) >> (WeightBits - 4));
#endif
  }
}

template <std::uint32_t Pairs>
void Across(const std::uint8_t* line, const PairedTaps& taps, std::int16_t* out) {
  AcrossFrom<Pairs>(line, taps, out, 0);
}

#if defined(VELLUM_WIDE_SCALING)
// The same two output pixels at a time, each in its own half of the register; an odd last one
// as above.
template <std::uint32_t Pairs>
__attribute__((target("avx2"))) void AcrossWide(const std::uint8_t* line, const PairedTaps& taps,
                                                std::int16_t* out) {
  const std::size_t outputs = taps.first.size();
  const std::uint32_t pairs = Pairs != 0 ? Pairs : taps.pairs;
  const __m256i round = _mm256_set1_epi32(1 << (WeightBits - 5));
  std::size_t x = 0;
  for (; x + 2 <= outputs; x += 2) {
    const std::uint8_t* p = line + 4 * std::size_t{taps.first[x]};
    const std::uint8_t* q = line + 4 * std::size_t{taps.first[x + 1]};
    const std::uint32_t* w = taps.words.data() + x * pairs;
    __m256i acc = _mm256_setzero_si256();
    for (std::uint32_t j = 0; j < pairs; ++j, p += 8, q += 8) {
      const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
      __m256i v = _mm256_cvtepu8_epi16(bytes);
      v = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
      const __m256i weights = _mm256_set_m128i(_mm_set1_epi32(static_cast<int>(w[pairs + j])),
                                               _mm_set1_epi32(static_cast<int>(w[j])));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, weights));
    }
    acc = _mm256_srai_epi32(_mm256_add_epi32(acc, round), WeightBits - 4);
    const __m256i packed = _mm256_packs_epi32(acc, acc);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                     _mm_unpacklo_epi64(_mm256_castsi256_si128(packed),
                                        _mm256_extracti128_si256(packed, 1)));
  }
  AcrossFrom<Pairs>(line, taps, out, x);
}

// AddRows (below) sixteen lanes at a time; lanes is a multiple of 16.
template <bool First>
__attribute__((target("avx2"))) void AddRowsWide(const std::int16_t* a, const std::int16_t* b,
                                                 std::uint32_t word, std::int32_t* acc,
                                                 std::size_t lanes) {
  const __m256i w = _mm256_set1_epi32(static_cast<int>(word));
  for (std::size_t i = 0; i < lanes; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // Interleaved half by half: lanes 0-3 and 8-11 low, 4-7 and 12-15 high; put back in order.
    const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w);
    const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w);
    __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
    __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
    auto* sum = reinterpret_cast<__m256i*>(acc + i);
    if (!First) {
      first = _mm256_add_epi32(_mm256_loadu_si256(sum), first);
      second = _mm256_add_epi32(_mm256_loadu_si256(sum + 1), second);
    }
    _mm256_storeu_si256(sum, first);
    _mm256_storeu_si256(sum + 1, second);
  }
}

// Whether the wide forms are used: the processor has AVX2, and VELLUM_NO_AVX2 is not set (so
// that the narrow forms are checked on such a processor too).
bool WideScaling() {
  static const bool wide = __builtin_cpu_supports("avx2") && !std::getenv("VELLUM_NO_AVX2");
  return wide;
}
#endif

// acc (lanes of them) += the two rows weighted by the word's halves; for the first pair, =.
template <bool First>
void AddRows(const std::int16_t* a, const std::int16_t* b, std::uint32_t word, std::int32_t* acc,
             std::size_t lanes) {
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
  const __m128i w = _mm_set1_epi32(static_cast<int>(word));
  const auto add = [](__m128i* sum, __m128i v) {
    _mm_storeu_si128(sum, First ? v : _mm_add_epi32(_mm_loadu_si128(sum), v));
  };
  for (std::size_t i = 0; i < lanes; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    auto* sum = reinterpret_cast<__m128i*>(acc + i);
    add(sum, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), w));
    add(sum + 1, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), w));
  }
#else
  for (std::size_t i = 0; i < lanes; ++i)
    acc[i] = (First ? 0 : acc[i]) + Low(word) * a[i] + High(word) * b[i];
#endif
}

constexpr int Shift = WeightBits + 4;

// One output pixel from its sums: rounded, back from premultiplied, held to 0..255.
void Unpremultiplied(const std::int32_t* sums, std::uint8_t* o) {
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
  const __m128i rounded =
      _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)),
                                   _mm_set1_epi32(1 << (Shift - 1))),
                     Shift);
  if (_mm_cvtsi128_si32(_mm_shuffle_epi32(rounded, 0xFF)) >= 255) {
    // Opaque, the colour is as averaged.
    const __m128i words = _mm_packs_epi32(rounded, rounded);
    const auto colour =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(o, &colour, 4);
    o[3] = 255;
    return;
  }
#endif
  std::int32_t v[4];
  for (int c = 0; c < 4; ++c) v[c] = (sums[c] + (1 << (Shift - 1))) >> Shift;
  const std::int32_t alpha = std::clamp(v[3], 0, 255);
  for (int c = 0; c < 3; ++c) {
    const std::int32_t colour = alpha == 255 ? v[c]
                                : alpha > 0  ? (v[c] * 255 + alpha / 2) / alpha
                                             : 0;
    o[c] = static_cast<std::uint8_t>(std::clamp(colour, 0, 255));
  }
  o[3] = static_cast<std::uint8_t>(alpha);
}

Image Scale(const PixelRows& image, std::uint32_t size) {
  if (image.width == 0 || image.height == 0 || size == 0) return ToImage(image);
  const double scale =
      std::min(static_cast<double>(size) / image.width, static_cast<double>(size) / image.height);
  const auto side = [&](std::uint32_t n) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(n * scale)), 1, size);
  };
  Image out;
  out.width = side(image.width);
  out.height = side(image.height);
  if (out.width == image.width && out.height == image.height) return ToImage(image);
  const std::shared_ptr<const SizedTaps> acrossTaps = TapsFor(image.width, out.width);
  const std::shared_ptr<const SizedTaps> downTaps = TapsFor(image.height, out.height);
  const PairedTaps& across = acrossTaps->paired;
  const Taps& down = downTaps->taps;
  // Premultiplied, so transparent pixels lend no colour to their neighbours; fixed point, the
  // rows between the passes in 1/16 steps (at most 255 * 16: 16 bits hold them, and the
  // weights). Of those only as many are kept as one output row averages, each made when the
  // output first needs it: they stay in the cache.
  std::uint32_t window = 1;
  for (const Taps::Sample& t : down.samples) window = std::max(window, t.count);
  const std::size_t lanes = (std::size_t{out.width} * 4 + 15) / 16 * 16;
  // Room for the last sample's pairs filled with weight 0 to read past the row.
  std::vector<std::uint8_t> line((std::size_t{image.width} + 2 * across.pairs + 2) * 4, 0);
  using AcrossForm = void (*)(const std::uint8_t*, const PairedTaps&, std::int16_t*);
  // Unrolled for the few counts of pairs pictures have; any other as it comes.
  static constexpr AcrossForm Narrow[] = {Across<0>, Across<1>, Across<2>, Across<3>, Across<4>};
  const AcrossForm* forms = Narrow;
#if defined(VELLUM_WIDE_SCALING)
  static constexpr AcrossForm Wide[] = {AcrossWide<0>, AcrossWide<1>, AcrossWide<2>,
                                        AcrossWide<3>, AcrossWide<4>};
  if (WideScaling()) forms = Wide;
#endif
  const AcrossForm acrossRow = forms[across.pairs <= 4 ? across.pairs : 0];
  std::vector<std::int16_t> rows(lanes * window, 0);
  const auto rowOf = [&](std::uint32_t y) { return rows.data() + std::size_t{y % window} * lanes; };
  std::uint32_t made = 0;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  std::vector<std::int32_t> acc(lanes);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Taps::Sample& t = down.samples[y];
    for (; made < t.first + t.count; ++made) {
      PremultipliedRow(image, made, line.data());
      acrossRow(line.data(), across, rowOf(made));
    }
    // Every sample has a tap: the first pair sets the sums.
    for (std::uint32_t k = 0; k < t.count; k += 2) {
      const std::int32_t* w = down.weights.data() + t.offset + k;
      // An odd last row pairs with itself at weight 0.
      const bool pair = k + 1 < t.count;
      const auto word = static_cast<std::uint16_t>(w[0]) |
                        std::uint32_t{static_cast<std::uint16_t>(pair ? w[1] : 0)} << 16;
      const std::int16_t* a = rowOf(t.first + k);
      const std::int16_t* b = rowOf(t.first + k + (pair ? 1 : 0));
#if defined(VELLUM_WIDE_SCALING)
      if (WideScaling()) {
        if (k == 0) {
          AddRowsWide<true>(a, b, word, acc.data(), lanes);
        } else {
          AddRowsWide<false>(a, b, word, acc.data(), lanes);
        }
        continue;
      }
#endif
      if (k == 0) {
        AddRows<true>(a, b, word, acc.data(), lanes);
      } else {
        AddRows<false>(a, b, word, acc.data(), lanes);
      }
    }
    std::uint8_t* o = out.rgba.data() + std::size_t{y} * out.width * 4;
    for (std::uint32_t x = 0; x < out.width; ++x, o += 4) Unpremultiplied(acc.data() + 4 * x, o);
  }
  return out;
}

}  // namespace

Image ScaleToFit(const Image& image, std::uint32_t size) {
  if (image.width == 0 || image.height == 0 || size == 0) return image;
  return Scale(RowsOf(image), size);
}

Image ThumbnailImage(const Thumbnail& thumbnail, const std::string& nameForErrors) {
  if (thumbnail.kind == ThumbnailKind::Png) return DecodePng(thumbnail.stored, nameForErrors);
  return Image{thumbnail.width, thumbnail.height, thumbnail.rgba};
}

std::string ThumbnailPng(const Thumbnail& thumbnail, std::uint32_t size,
                         const std::string& nameForErrors) {
  if (size == 0 && thumbnail.kind == ThumbnailKind::Png) return thumbnail.stored;
  // Scaled straight from the decoded rows: no copy of the whole picture between.
  if (thumbnail.kind == ThumbnailKind::Png) {
    thread_local Scratch scratch;
    const std::optional<PixelRows> rows = DecodeCommonPng(thumbnail.stored, scratch);
    std::optional<Image> scaled;
    if (rows) scaled = Scale(*rows, size);
    scratch.Done();
    if (scaled) return EncodePng(*scaled);
  }
  const Image image = ThumbnailImage(thumbnail, nameForErrors);
  return EncodePng(size == 0 ? image : ScaleToFit(image, size));
}

}  // namespace vellum
