// Every sample document's thumbnail against thumbnails.tsv, and the PNG coding and scaling.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "SampleTables.h"
#include "core/Error.h"
#include "pictures/Picture.h"

namespace vellum {
namespace {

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
  if (!std::filesystem::exists(samples / "thumbnails.tsv")) GTEST_SKIP() << "no samples";
  const auto rows = test::ReadSampleTable(samples / "thumbnails.tsv");
  ASSERT_GT(rows.size(), 400u);
  int pictures = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    SCOPED_TRACE(row[0]);
    const ThumbnailReading reading = ReadThumbnailFile((samples / row[0]).string());
    EXPECT_FALSE(reading.problem) << *reading.problem;
    if (row[1] == "none") {
      EXPECT_FALSE(reading.picture);
      continue;
    }
    ASSERT_TRUE(reading.picture);
    const Thumbnail& t = *reading.picture;
    EXPECT_EQ(row[1], t.kind == ThumbnailKind::Png ? "png" : "wmf");
    EXPECT_EQ(row[2], std::to_string(t.width));
    EXPECT_EQ(row[3], std::to_string(t.height));
    EXPECT_EQ(row[4], std::to_string(t.stored.size()));
    EXPECT_EQ(row[5], Sha256(t.stored.data(), t.stored.size()));
    const Image image = ThumbnailImage(t, row[0]);
    ASSERT_EQ(image.rgba.size(), std::size_t{t.width} * t.height * 4);
    EXPECT_EQ(row[6], Sha256(image.rgba.data(), image.rgba.size()));
    ++pictures;
  }
  RecordProperty("pictures", pictures);
}

Image Filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
             std::uint8_t a = 255) {
  Image image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
  return image;
}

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

TEST(Picture, ShrinkingAveragesAndTransparentPixelsLendNoColour) {
  // Left half white, right half black: halved to one pixel per stripe pair, it is mid grey.
  Image stripes = Filled(4, 4, 255, 255, 255);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; x += 2) {
      for (int c = 0; c < 3; ++c) stripes.rgba[(y * 4 + x + 1) * 4 + c] = 0;
    }
  }
  const Image grey = ScaleToFit(stripes, 2);
  for (std::size_t i = 0; i < grey.rgba.size(); i += 4) {
    EXPECT_NEAR(grey.rgba[i], 128, 2);
    EXPECT_EQ(grey.rgba[i + 3], 255);
  }
  // Red beside fully transparent green: shrunk, the colour is red, half covered.
  Image half = Filled(2, 1, 255, 0, 0);
  half.rgba[4 + 1] = 255;
  half.rgba[4 + 0] = 0;
  half.rgba[4 + 3] = 0;
  const Image one = ScaleToFit(half, 1);
  ASSERT_EQ(one.rgba.size(), 4u);
  EXPECT_EQ(one.rgba[0], 255);
  EXPECT_EQ(one.rgba[1], 0);
  EXPECT_NEAR(one.rgba[3], 128, 1);
}

TEST(Picture, EncodedPngsDecodeToTheSamePixels) {
  Image image = Filled(3, 2, 1, 2, 3);
  image.rgba[4 * 4 + 0] = 200;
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
  for (const std::string& bad :
       {png.substr(0, png.size() / 2), std::string("\x89PNG junk"), std::string()}) {
    try {
      DecodePng(bad, "doc.ipt");
      ADD_FAILURE() << "decoded " << bad.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_TRUE(e.Description().starts_with("Damaged picture (")) << e.Description();
      EXPECT_TRUE(e.Description().ends_with("): doc.ipt")) << e.Description();
    }
  }
}

TEST(Picture, AStoredPngIsWrittenUnchangedUnlessScaled) {
  Thumbnail t;
  t.kind = ThumbnailKind::Png;
  t.stored = EncodePng(Filled(180, 180, 50, 60, 70));
  t.width = t.height = 180;
  EXPECT_EQ(ThumbnailPng(t, 0, "doc"), t.stored);
  const Image scaled = DecodePng(ThumbnailPng(t, 64, "doc"), "doc");
  EXPECT_EQ(scaled.width, 64u);
  Thumbnail bitmap;
  bitmap.kind = ThumbnailKind::Metafile;
  bitmap.width = 2;
  bitmap.height = 1;
  bitmap.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_EQ(DecodePng(ThumbnailPng(bitmap, 0, "doc"), "doc").rgba, bitmap.rgba);
}

}  // namespace
}  // namespace vellum
