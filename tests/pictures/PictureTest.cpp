// Every sample document's thumbnail against thumbnails.tsv, the PNG coding against libpng's, and
// the scaling.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SampleTables.h"
#include "core/Error.h"
#include "pictures/Picture.h"

namespace vellum {
namespace {

// The digest as lowercase hex, high half of each byte first, so the byte 0xCB comes out as "cb".
// SHA-256 fills 32 bytes, which gives 64 characters. The expected hashes are compared as text, so
// case and order matter.
std::string Sha256(const void* data, std::size_t size) {
  unsigned char digest[32];
  unsigned length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

TEST(SampleThumbnails, EachDocumentHoldsThePictureItsTableLists) {
  const std::filesystem::path samples = VELLUM_SAMPLES_DIR;
  // Without the sample table the test is skipped rather than failed, so a checkout that lacks the
  // samples still passes.
  if (!std::filesystem::exists(samples / "thumbnails.tsv")) GTEST_SKIP() << "no samples";
  const auto rows = test::ReadSampleTable(samples / "thumbnails.tsv");
  // A table that read as empty or cut short would let the loop below pass while checking little or
  // nothing.
  ASSERT_GT(rows.size(), 400u);
  int pictures = 0;
  for (const auto& row : rows) {
    // The columns are the document's path, the kind (none, png or wmf), width, height, the count
    // of stored bytes, the hash of those bytes and the hash of the decoded RGBA pixels. Rows
    // marked none are read no further than the kind.
    ASSERT_EQ(row.size(), 7u);
    SCOPED_TRACE(row[0]);
    const ThumbnailReading reading = ReadThumbnailFile((samples / row[0]).string());
    // The problem is dereferenced for the message only when the expectation fails, which is just
    // when there is one.
    EXPECT_FALSE(reading.problem) << *reading.problem;
    if (row[1] == "none") {
      EXPECT_FALSE(reading.picture);
      continue;
    }
    // An assertion, not an expectation, since the next line dereferences the picture.
    ASSERT_TRUE(reading.picture);
    const Thumbnail& t = *reading.picture;
    EXPECT_EQ(row[1], t.kind == ThumbnailKind::Png ? "png" : "wmf");
    EXPECT_EQ(row[2], std::to_string(t.width));
    EXPECT_EQ(row[3], std::to_string(t.height));
    EXPECT_EQ(row[4], std::to_string(t.stored.size()));
    EXPECT_EQ(row[5], Sha256(t.stored.data(), t.stored.size()));
    const Image image = ThumbnailImage(t, row[0]);
    // Four bytes a pixel with no padding between rows. The cast makes the whole product a size_t.
    ASSERT_EQ(image.rgba.size(), std::size_t{t.width} * t.height * 4);
    EXPECT_EQ(row[6], Sha256(image.rgba.data(), image.rgba.size()));
    ++pictures;
  }
  // The count goes into the test report, where a drop in the number of pictures checked can be
  // seen.
  RecordProperty("pictures", pictures);
}

// A picture of one colour. The pixel count is a 32-bit product, so width times height must stay
// below 2^32.
Image Filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
             std::uint8_t a = 255) {
  Image image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
  return image;
}

// The longer side takes the box's size and the shorter follows in proportion: 512x256 in 96 gives
// 96 by 256 * 96 / 512 = 48. Smaller pictures are enlarged, as 180 to 256. In the 1000x1 case the
// height would be 0.01, and 1 is expected, so a side does not vanish.
TEST(Picture, ScalingFitsTheBoxAndKeepsTheAspect) {
  struct Case {
    std::uint32_t w, h, size, outW, outH;
  };
  for (const Case& c : std::initializer_list<Case>{{180, 180, 96, 96, 96},
                                                   {512, 256, 96, 96, 48},
                                                   {100, 300, 30, 10, 30},
                                                   {180, 180, 256, 256, 256},
                                                   {1000, 1, 10, 10, 1},
                                                   {96, 96, 96, 96, 96}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.size));
    const Image out = ScaleToFit(Filled(c.w, c.h, 10, 20, 30), c.size);
    EXPECT_EQ(out.width, c.outW);
    EXPECT_EQ(out.height, c.outH);
    ASSERT_EQ(out.rgba.size(), std::size_t{c.outW} * c.outH * 4);
    // A plain colour stays that colour at any scale.
    EXPECT_EQ(out.rgba, Filled(c.outW, c.outH, 10, 20, 30).rgba);
  }
}

// Noise, its alpha mostly opaque or clear and some in between.
Image Noise(std::uint32_t w, std::uint32_t h, bool alpha) {
  Image image{w, h, {}};
  // The seed comes from the size, so a given size yields the same bytes on each run: 512x512
  // starts from 512 * 31 + 512 = 16384. Unsigned arithmetic wraps, which the generator below
  // relies on.
  std::uint32_t noise = w * 31 + h;
  for (std::size_t i = 0; i < std::size_t{w} * h * 4; ++i) {
    noise = noise * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    const auto v = static_cast<std::uint8_t>(noise >> 24);
    // Bytes at i % 4 == 3 are alpha. With alpha set, v from 0 to 99 becomes 255, 100 to 149
    // becomes 0, and 150 up stays as it is. With alpha unset the fourth byte is plain noise like
    // the colours, not 255.
    image.rgba.push_back(i % 4 != 3 || !alpha ? v : v < 100 ? 255 : v < 150 ? 0 : v);
  }
  return image;
}

TEST(Picture, ScaledPixelsStayExactlyWhatTheyWere) {
  // The pixels of the fixed-point area average as first written, in plain integers: the vector
  // paths (and the build without them) must round every step the same way.
  struct Case {
    std::uint32_t w, h;
    bool alpha;
    std::uint32_t size;
    const char* sha256;
  };
  // Square and oblong sources, shrinking by whole and broken ratios, and one enlargement, 7x5 to
  // fit 40. The hashes depend on Noise byte for byte, so a change to its seed, steps or alpha rule
  // invalidates them all.
  for (const Case& c : std::initializer_list<Case>{
           {512, 512, false, 96,
            "cb2bafe11c65f47be9151d6f9e5b4f57a3b3f5de2c79a5ad85553e0ad5919bb1"},
           {180, 180, true, 96, "a749c2cbbea8d63ca881acea60c31e5c31abf3d83fdb78143ae3bf635186b5c2"},
           {300, 100, true, 96, "f47183b9e709c62f5dfde743d206e0432f71efa14a136fd061ad7400df6e695d"},
           {7, 5, true, 40, "978c246c1cbc52a01e7035de19088f6601c58a027466b408d4c15e4c09c30dff"},
           {180, 130, false, 17,
            "f5cea2b3a4ddcd9d856419fc942406bf55528831b62a5f69056f5f212970cfd7"}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.size));
    const Image out = ScaleToFit(Noise(c.w, c.h, c.alpha), c.size);
    // The hash covers the pixel bytes but not the width and height, which the fitting test above
    // checks.
    EXPECT_EQ(Sha256(out.rgba.data(), out.rgba.size()), c.sha256);
  }
}

TEST(Picture, ShrinkingAveragesAndTransparentPixelsLendNoColour) {
  // Left half white, right half black: halved to one pixel per stripe pair, it is mid grey.
  Image stripes = Filled(4, 4, 255, 255, 255);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; x += 2) {
      // Blackens the colour of columns 1 and 3 and leaves alpha at 255. Columns 0 and 2 stay
      // white, so each 2x2 block holds two white and two black pixels.
      for (int c = 0; c < 3; ++c) stripes.rgba[(y * 4 + x + 1) * 4 + c] = 0;
    }
  }
  const Image grey = ScaleToFit(stripes, 2);
  for (std::size_t i = 0; i < grey.rgba.size(); i += 4) {
    // The mean of 255 and 0 is 127.5; the tolerance leaves room for rounding in the fixed-point
    // steps.
    EXPECT_NEAR(grey.rgba[i], 128, 2);
    EXPECT_EQ(grey.rgba[i + 3], 255);
  }
  // Red beside fully transparent green: shrunk, the colour is red, half covered.
  Image half = Filled(2, 1, 255, 0, 0);
  // Offset 4 is where the second pixel starts. These three lines turn it from opaque red into 0,
  // 255, 0 with alpha 0.
  half.rgba[4 + 1] = 255;
  half.rgba[4 + 0] = 0;
  half.rgba[4 + 3] = 0;
  const Image one = ScaleToFit(half, 1);
  ASSERT_EQ(one.rgba.size(), 4u);
  // Colours are weighted by alpha: red is (255 * 255 + 0 * 0) / 255 = 255 and green (0 * 255 + 255
  // * 0) / 255 = 0. A plain mean would give about 128 for both, a muddy fringe at the edges of a
  // cut-out picture. Alpha itself is the plain mean, 127.5.
  EXPECT_EQ(one.rgba[0], 255);
  EXPECT_EQ(one.rgba[1], 0);
  EXPECT_NEAR(one.rgba[3], 128, 1);
}

TEST(Picture, EncodedPngsDecodeToTheSamePixels) {
  Image image = Filled(3, 2, 1, 2, 3);
  // Byte 16 is the red of pixel 4, the middle of the second row. One odd pixel shows up swapped
  // rows or columns, which a plain colour would hide.
  image.rgba[4 * 4 + 0] = 200;
  // The first pixel's alpha. With 255 the whole picture is opaque, with 7 it is not, and the
  // encoder picks a different colour type for each.
  for (const std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{7}}) {
    image.rgba[3] = alpha;
    const std::string png = EncodePng(image);
    EXPECT_TRUE(png.starts_with("\x89PNG"));
    const Image back = DecodePng(png, "test");
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.rgba, image.rgba);
  }
}

TEST(Picture, ADamagedPngIsAClearError) {
  const std::string png = EncodePng(Filled(40, 40, 9, 9, 9));
  // A file cut in the middle, one that is wrong from within the signature, and no bytes at all.
  // Each must end in an Error, not in a partial picture.
  for (const std::string& bad :
       {png.substr(0, png.size() / 2), std::string("\x89PNG junk"), std::string()}) {
    try {
      DecodePng(bad, "doc.ipt");
      ADD_FAILURE() << "decoded " << bad.size() << " bytes";
    } catch (const Error& e) {
      // The text is the fixed opening, the reason in brackets, then the name given to DecodePng.
      // The reason differs among the three inputs, so only both ends are checked.
      EXPECT_TRUE(e.Description().starts_with("Damaged picture (")) << e.Description();
      EXPECT_TRUE(e.Description().ends_with("): doc.ipt")) << e.Description();
    }
  }
}

// What libpng's simplified reader makes of a PNG: its RGBA pixels, or its message.
struct Decoded {
  // On failure the pixels are left empty, and on success the message is. The defaulted comparison
  // therefore checks pixels and wording at once, and a success never equals a failure.
  std::vector<std::uint8_t> rgba;
  std::string error;
  bool operator==(const Decoded&) const = default;
};

Decoded ByLibpng(const std::string& png) {
  // The simplified API wants the struct zeroed and the version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    // The format is set between the two read calls: the first fills in the size from the header,
    // the second converts to the format asked for. PNG_IMAGE_SIZE depends on it too, so the buffer
    // is sized afterwards.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return out;
  }
  // A read that fails midway may have filled some rows. They are dropped so that just the message
  // is compared.
  out.rgba.clear();
  // Worded as DecodePng words it for a picture named "test". ByVellum has to pass that same name,
  // or the damaged cases would differ in their last word.
  out.error = "Damaged picture (" + std::string(image.message) + "): test";
  png_image_free(&image);
  return out;
}

Decoded ByVellum(const std::string& png) {
  try {
    return {DecodePng(png, "test").rgba, {}};
  } catch (const Error& e) {
    return {{}, e.Description()};
  }
}

// A PNG written by libpng's own writer: bit depth, colour type and interlacing as asked, the
// pixels a noisy gradient (so that every filter has work), then whatever extra sets on it.
struct PngSpec {
  // The defaults make a 120x90 RGBA picture of 8 bits a channel, not interlaced. Cases name just
  // the fields they change, and designated initialisers must keep the order of declaration.
  std::uint32_t width = 120, height = 90;
  int depth = 8, colour = PNG_COLOR_TYPE_RGB_ALPHA, interlace = PNG_INTERLACE_NONE;
  int filters = PNG_ALL_FILTERS;
  std::function<void(png_structp, png_infop)> extra = nullptr;
};

std::string WrittenByLibpng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over the bytes piece by piece, and the callback appends them to out through the
  // I/O pointer. So out must outlive the last write call.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colour, spec.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
  // A palette picture must carry a PLTE chunk. All 256 entries are given, since the noise below
  // can produce any even byte up to 254 as an index. The blue value wraps: i = 40 gives 280,
  // stored as 24.
  if (spec.colour == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 7)};
    png_set_PLTE(png, info, palette.data(), 256);
  }
  // Runs after the header is set and before png_write_info, which writes what was set on info,
  // such as gamma or text, ahead of the image data.
  if (spec.extra) spec.extra(png, info);
  png_write_info(png, info);
  // The row length follows from depth and colour type: 120 pixels take 480 bytes as 8-bit RGBA,
  // 360 as RGB and 960 as 16-bit RGBA.
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_byte> pixels(rowBytes * spec.height);
  std::uint32_t noise = 12345;
  // A slope that rises down and to the right, plus 0, 2, 4 or 6 from the top two bits of the
  // noise. For y = 10 and i = 7 the slope part is (10 + 2) * 2 = 24.
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      noise = noise * 1103515245 + 12345;
      // Few values, so that Paeth's ties come up.
      pixels[y * rowBytes + i] = static_cast<png_byte>((y + i / 3) * 2 + (noise >> 30) * 2);
    }
  }
  std::vector<png_bytep> rows(spec.height);
  // png_write_image takes row pointers because it may go over the rows several times, once for
  // each pass when interlaced.
  for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = pixels.data() + y * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::uint32_t Big32(const std::string& s, std::size_t at) {
  // Read as unsigned bytes, since a plain char above 127 could be sign-extended and spoil the
  // higher bytes. The four bytes 00 00 01 2C give 300.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::string Big32Bytes(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Length and CRC are not kept: Joined computes both afresh, so a chunk edited in between comes out
// well formed.
struct Chunk {
  std::string type, data;
};

std::vector<Chunk> ChunksOf(const std::string& png) {
  std::vector<Chunk> chunks;
  // Starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, its data and 4 of
  // CRC, so IHDR with 13 bytes of data leads from 8 to 33. The CRCs are skipped unchecked.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Big32(png, at);
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

std::string Joined(const std::vector<Chunk>& chunks) {
  std::string out("\x89PNG\r\n\x1A\n", 8);
  for (const Chunk& c : chunks) {
    // The CRC covers the type and the data but not the length, hence the two are joined first.
    const std::string body = c.type + c.data;
    out += Big32Bytes(static_cast<std::uint32_t>(c.data.size())) + body +
           Big32Bytes(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  }
  return out;
}

// The PNG with its image data (the rows with their filter bytes, inflated) changed by edit and
// deflated again into one chunk.
std::string WithRows(const std::string& png, const std::function<void(std::string&)>& edit) {
  std::vector<Chunk> chunks = ChunksOf(png);
  std::string stream;
  // The data chunks are slices of a single zlib stream, so they are put together before inflating.
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") stream += c.data;
  }
  // Room for 16 MB of rows. The 120x90 RGB picture needs 90 * 361 = 32490 bytes, and uncompress
  // reports the true size.
  std::string rows(16 << 20, '\0');
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  rows.resize(size);
  edit(rows);
  // compressBound gives the worst case; the string is cut to the real length after packing.
  std::string packed(compressBound(rows.size()), '\0');
  uLongf packedSize = packed.size();
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 6);
  packed.resize(packedSize);
  std::vector<Chunk> out;
  // The first data chunk is replaced by the packed one and the ones right after it are dropped.
  // IHDR comes first in a PNG, so out is not empty when its last chunk is looked at.
  for (const Chunk& c : chunks) {
    if (c.type != "IDAT")
      out.push_back(c);
    else if (out.back().type != "IDAT")
      out.push_back({"IDAT", packed});
  }
  return Joined(out);
}

TEST(Picture, EveryPngDecodesAsLibpngDecodesIt) {
  const auto gamma = [](double g) {
    // g is captured by value because the returned function is called after gamma has returned.
    return [g](png_structp p, png_infop i) { png_set_gAMA(p, i, g); };
  };
  // Written without filters, so the inflated rows are plain bytes behind a filter byte of 0. The
  // damaged cases are made from this one.
  const std::string rgb =
      WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_NONE});
  const std::string rgba = WrittenByLibpng({});
  // Takes the PNG by value, so the source stays whole for the other cases.
  const auto changed = [](std::string png, std::size_t at, char to) {
    png[at] = to;
    return png;
  };
  const std::size_t firstData = 8 + 25;  // the first chunk after IHDR
  struct Case {
    const char* name;
    std::string png;
    bool common;  // of the kind nearly every document stores
  };
  // Offsets in the damaged cases: firstData + 10 passes the chunk's 8 bytes and the 2-byte zlib
  // header; firstData + 8 + length + 3 is the last CRC byte; 8 + 21 = 29 is the first CRC byte of
  // IHDR. A row is 1 + 120 * 3 = 361 bytes, so 3 * 361 is the filter byte of the fourth row, and 5
  // is past the last defined filter, 4.
  const std::vector<Case> cases = {
      {"RGB, no filter", rgb, true},
      {"RGB, sub", WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_SUB}),
       true},
      {"RGB, up", WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_UP}), true},
      {"RGB, average", WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_AVG}),
       true},
      {"RGB, Paeth", WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_PAETH}),
       true},
      {"RGBA, each row its filter", rgba, true},
      {"RGBA in many data chunks",
       WrittenByLibpng(
           {.extra = [](png_structp p, png_infop) { png_set_compression_buffer_size(p, 1000); }}),
       true},
      {"sRGB with its gamma",
       WrittenByLibpng({.extra =
                            [](png_structp p, png_infop i) {
                              png_set_sRGB_gAMA_and_cHRM(p, i, PNG_sRGB_INTENT_PERCEPTUAL);
                            }}),
       false},
      {"sRGB's gamma alone", WrittenByLibpng({.extra = gamma(1 / 2.2)}), true},
      {"linear gamma", WrittenByLibpng({.extra = gamma(1.0)}), false},
      {"grey", WrittenByLibpng({.colour = PNG_COLOR_TYPE_GRAY}), false},
      {"grey and alpha", WrittenByLibpng({.colour = PNG_COLOR_TYPE_GRAY_ALPHA}), false},
      {"palette", WrittenByLibpng({.colour = PNG_COLOR_TYPE_PALETTE}), false},
      {"16 bits", WrittenByLibpng({.depth = 16}), false},
      {"interlaced", WrittenByLibpng({.interlace = PNG_INTERLACE_ADAM7}), false},
      {"RGB with a colour key",
       WrittenByLibpng({.colour = PNG_COLOR_TYPE_RGB,
                        .extra =
                            [](png_structp p, png_infop i) {
                              // The fields are palette index, red, green, blue and grey; an RGB
                              // picture uses the middle three.
                              png_color_16 key{0, 2, 3, 4, 0};
                              png_set_tRNS(p, i, nullptr, 0, &key);
                            }}),
       false},
      {"small, a small window", WrittenByLibpng({.width = 8, .height = 8}), false},
      {"a text chunk",
       WrittenByLibpng({.extra =
                            [](png_structp p, png_infop i) {
                              png_text text{};
                              text.compression = PNG_TEXT_COMPRESSION_NONE;
                              text.key = const_cast<char*>("Title");
                              text.text = const_cast<char*>("x");
                              png_set_text(p, i, &text, 1);
                            }}),
       false},
      // Damaged: libpng says why, in its words.
      {"data damaged, CRC wrong", changed(rgb, firstData + 10, 'x'), false},
      {"data sound, CRC wrong", changed(rgb, firstData + 8 + Big32(rgb, firstData) + 3, 'x'),
       false},
      {"header CRC wrong", changed(rgb, 8 + 21, 'x'), false},
      {"end CRC wrong", changed(rgb, rgb.size() - 1, 'x'), false},
      {"truncated", rgb.substr(0, rgb.size() / 2), false},
      {"unknown filter", WithRows(rgb, [](std::string& rows) { rows[3 * (120 * 3 + 1)] = 5; }),
       false},
      {"a row short", WithRows(rgb, [](std::string& rows) { rows.resize(rows.size() - 361); }),
       false},
      {"a row too many", WithRows(rgb, [](std::string& rows) { rows += rows.substr(0, 361); }),
       false},
      {"data corrupt, CRC right",
       [&] {
         // Joined gives the altered data a matching CRC, so the CRC check passes and the fault has
         // to be found while inflating.
         std::vector<Chunk> chunks = ChunksOf(rgb);
         for (Chunk& c : chunks) {
           if (c.type == "IDAT") c.data[c.data.size() / 2] ^= 0x55;
         }
         return Joined(chunks);
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.common) {
      // What the fast way takes: one 32 KB window, else the case would not try it.
      const std::size_t data = 8 + 25 + (c.png.substr(37, 4) == "gAMA" ? 16 : 0);
      ASSERT_EQ(c.png.substr(data + 4, 4), "IDAT");
      // The high half of the first zlib byte is the window's base-2 logarithm less 8, so 7 means
      // 2^15 = 32768 bytes.
      EXPECT_EQ(static_cast<unsigned char>(c.png[data + 8]) >> 4, 7);
    }
    // libpng's answer is the measure for damaged files as well, down to the text of its message.
    const Decoded expected = ByLibpng(c.png);
    EXPECT_EQ(ByVellum(c.png), expected) << expected.error;
  }
  // The gamma case matters: libpng does change those pixels.
  EXPECT_NE(ByLibpng(WrittenByLibpng({.extra = gamma(1.0)})).rgba, ByLibpng(rgba).rgba);
}

TEST(Picture, EncodedPngsAreReadByLibpngAsTheyWereGiven) {
  for (const bool opaque : {true, false}) {
    Image image{150, 70, {}};
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < std::size_t{150} * 70 * 4; ++i) {
      noise = noise * 1103515245 + 12345;
      // With opaque set, each fourth byte is 255; otherwise alpha is noise like the colours.
      image.rgba.push_back(static_cast<std::uint8_t>(i % 4 == 3 && opaque ? 255 : noise >> 24));
    }
    SCOPED_TRACE(opaque ? "opaque" : "with alpha");
    const std::string png = EncodePng(image);
    // Byte 25 is the colour type: 8 of signature, 8 of length and type, 4 of width, 4 of height
    // and 1 of depth come before it. 6 is RGB with alpha.
    EXPECT_EQ(png[25], opaque ? 2 : 6);  // RGB when every pixel is opaque
    EXPECT_EQ(ByLibpng(png), (Decoded{image.rgba, {}}));
  }
}

TEST(Picture, RgbAndOpaqueRgbaScaleAlike) {
  // The same opaque pixels stored as RGB and as RGBA, scaled from the PNG's rows and from the
  // decoded picture, to fit boxes smaller and larger.
  const std::string rgb =
      WrittenByLibpng({.width = 180, .height = 130, .colour = PNG_COLOR_TYPE_RGB});
  Image decoded = DecodePng(rgb, "rgb");
  const std::string rgba = EncodePng(Image{decoded.width, decoded.height, decoded.rgba});
  // 96 and 17 shrink the 180x130 picture, 300 enlarges it.
  for (const std::uint32_t size : {96u, 17u, 300u}) {
    SCOPED_TRACE(size);
    // The first thumbnail holds a stored PNG and no pixels, the second pixels and no PNG, so the
    // two start from different sources.
    Thumbnail asRgb{ThumbnailKind::Png, 180, 130, rgb, {}};
    Thumbnail asBitmap{ThumbnailKind::Metafile, 180, 130, {}, decoded.rgba};
    const std::string scaled = ThumbnailPng(asRgb, size, "rgb");
    // Compares the encoded files byte for byte, which is stricter than comparing pixels. The next
    // line ties both to what ScaleToFit makes of the decoded picture.
    EXPECT_EQ(scaled, ThumbnailPng(asBitmap, size, "bitmap"));
    EXPECT_EQ(DecodePng(scaled, "scaled").rgba, ScaleToFit(decoded, size).rgba);
  }
}

TEST(Picture, AStoredPngIsWrittenUnchangedUnlessScaled) {
  Thumbnail t;
  t.kind = ThumbnailKind::Png;
  t.stored = EncodePng(Filled(180, 180, 50, 60, 70));
  t.width = t.height = 180;
  // A size of 0 asks for no scaling, and the stored bytes must come back identical, not merely
  // decode alike.
  EXPECT_EQ(ThumbnailPng(t, 0, "doc"), t.stored);
  const Image scaled = DecodePng(ThumbnailPng(t, 64, "doc"), "doc");
  EXPECT_EQ(scaled.width, 64u);
  Thumbnail bitmap;
  bitmap.kind = ThumbnailKind::Metafile;
  bitmap.width = 2;
  bitmap.height = 1;
  bitmap.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
  // A metafile thumbnail has no stored PNG here, so even at size 0 its pixels are encoded.
  // Decoding gives them back.
  EXPECT_EQ(DecodePng(ThumbnailPng(bitmap, 0, "doc"), "doc").rgba, bitmap.rgba);
}

}  // namespace
}  // namespace vellum
