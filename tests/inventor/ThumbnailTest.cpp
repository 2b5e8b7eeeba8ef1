// The thumbnail reader against small documents built here: PNG and metafile pictures and the
// damage each check must catch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "inventor/CompoundFile.h"
#include "inventor/Thumbnail.h"

namespace vellum {
namespace {

using test::Bytes;

// Wraps hand-built pictures in a clipboard value, stores it as property 17 of a summary set inside
// an in-memory compound file, and checks what the thumbnail reader makes of it. The PNG helpers
// here and the metafile helpers from the fixtures give the picture bytes, and ReadWith turns them
// into a document and a reading. An intact picture must come back without a problem, a damaged one
// as a problem without a picture, and an absent one as neither.
std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The length counts the data alone, so a chunk takes 12 bytes more than its data. The four bytes
// at the end stand where the CRC goes and are not a computed one.
std::string Chunk(const std::string& type, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
}

// A PNG's chunk layout (the reader walks chunks; it decodes nothing).
std::string PngLayout(std::uint32_t width, std::uint32_t height) {
  // The explicit lengths matter: the five bytes closing IHDR contain zeros, at which a plain
  // literal would be cut off.
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         Chunk("IHDR",
               BigEndian32(width) + BigEndian32(height) + std::string("\x08\x06\0\0\0", 5)) +
         Chunk("IDAT", std::string(40, 'x')) + Chunk("IEND", "");
}

using test::ClipboardValue;
using test::Dib;
using test::DibBitBlt;
using test::Metafile;
using test::Pixel;
using test::Record;

// The extra streams join those of a default document. The name given to FromBytes is the one that
// ends each expected message.
ThumbnailReading ReadWith(const std::vector<test::StreamData>& extra) {
  std::vector<test::StreamData> streams = test::DocumentStreams(test::DocumentLayout{});
  streams.insert(streams.end(), extra.begin(), extra.end());
  const std::string bytes = test::WriteCompoundFile(streams, test::PartClsid);
  CompoundFile file = CompoundFile::FromBytes(bytes, "fixture.ipt");
  return ReadThumbnail(file);
}

// A title stands beside the picture, so the reader has to pick property 17 out of more than one.
ThumbnailReading ReadWithPid17(const std::string& value) {
  return ReadWith({{test::SummaryInformation,
                    test::PropertySetWith({{2, test::TextValue("Title")}, {17, value}})}});
}

// Three by two pixels, no two alike and the rows different, so that a flipped image or swapped
// colour channels cannot pass.
const std::vector<std::vector<Pixel>> Colours = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
    {{1, 2, 3}, {250, 128, 7}, {0, 0, 0}},
};

// R G B 255 per pixel, rows top-down.
std::vector<std::uint8_t> Rgba(const std::vector<std::vector<Pixel>>& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : rows) {
    for (const Pixel& p : row) out.insert(out.end(), {p.r, p.g, p.b, 255});
  }
  return out;
}

// The stored bytes come back unchanged and rgba stays empty, since a PNG is not decoded.
TEST(Thumbnail, APngIsKeptAsStored) {
  const std::string png = PngLayout(180, 120);
  const ThumbnailReading reading = ReadWithPid17(ClipboardValue(png, 180, 120));
  ASSERT_TRUE(reading.picture) << reading.problem.value_or("");
  EXPECT_FALSE(reading.problem);
  EXPECT_EQ(reading.picture->kind, ThumbnailKind::Png);
  EXPECT_EQ(reading.picture->width, 180u);
  EXPECT_EQ(reading.picture->height, 120u);
  EXPECT_EQ(reading.picture->stored, png);
  EXPECT_TRUE(reading.picture->rgba.empty());
}

TEST(Thumbnail, AMetafileBitmapIsDecodedTopDown) {
  // Both row orders in the file must give the same top-down pixels, so the expected value does not
  // depend on topDown.
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down rows" : "bottom-up rows");
    const std::string wmf = Metafile({Record(0x0103, Bytes().U16(8).Str()),  // SETMAPMODE
                                      DibBitBlt(Dib(Colours, topDown))});
    const ThumbnailReading reading = ReadWithPid17(ClipboardValue(wmf, 3, 2));
    ASSERT_TRUE(reading.picture) << reading.problem.value_or("");
    EXPECT_EQ(reading.picture->kind, ThumbnailKind::Metafile);
    EXPECT_EQ(reading.picture->width, 3u);
    EXPECT_EQ(reading.picture->height, 2u);
    EXPECT_EQ(reading.picture->stored, wmf);
    EXPECT_EQ(reading.picture->rgba, Rgba(Colours));
  }
}

// Covers two ways of having no thumbnail: no summary set added at all, and a set holding only a
// title. Neither may be reported as damage.
TEST(Thumbnail, NoneStoredIsNoPictureAndNoMessage) {
  EXPECT_FALSE(ReadWith({}).picture);
  EXPECT_FALSE(ReadWith({}).problem);
  const ThumbnailReading reading = ReadWith(
      {{test::SummaryInformation, test::PropertySetWith({{2, test::TextValue("Title")}})}});
  EXPECT_FALSE(reading.picture);
  EXPECT_FALSE(reading.problem);
}

TEST(Thumbnail, DamageMeansNoPictureAndOneMessage) {
  // The layout is 97 bytes: signature 8, IHDR 25, IDAT 52, IEND 12. Cutting 12 removes exactly
  // IEND and leaves whole chunks, while cutting 30 ends inside the IDAT data; both must count as
  // truncated.
  const std::string png = PngLayout(180, 180);
  const std::string goodDib = Dib(Colours);
  struct Case {
    const char* name;
    std::string value;
    const char* problem;
  };
  // Each value departs from a good one in a single respect, so the message shows which check
  // caught it. The sizes passed beside the picture matter too: a PNG of 180 × 180 announced as 180
  // × 90 fails on dimensions, while 40000 × 40000 agrees on both sides and fails for being too
  // large. No bitmap and two bitmaps share one message, as exactly one is required.
  const std::vector<Case> cases = {
      {"wrong type", test::TextValue("picture"), "Damaged thumbnail (type)"},
      {"size beyond the stream", ClipboardValue(png, 180, 180, 4096),
       "Damaged property set (property value)"},
      {"size short of the header", ClipboardValue("", 0, 0, -8), "Damaged thumbnail (header)"},
      {"not a metafile picture", ClipboardValue(png, 180, 180, 0, 2),
       "Damaged thumbnail (clipboard format)"},
      {"truncated PNG", ClipboardValue(png.substr(0, png.size() - 30), 180, 180),
       "Damaged thumbnail (PNG truncated)"},
      {"PNG without its end", ClipboardValue(png.substr(0, png.size() - 12), 180, 180),
       "Damaged thumbnail (PNG truncated)"},
      {"PNG of other dimensions", ClipboardValue(png, 180, 90),
       "Damaged thumbnail (PNG dimensions)"},
      {"PNG of absurd dimensions", ClipboardValue(PngLayout(40000, 40000), 40000, 40000),
       "Damaged thumbnail (dimensions)"},
      {"unknown picture", ClipboardValue(std::string("\xFF\xD8\xFF\xE0 JFIF", 10), 180, 180),
       "Damaged thumbnail (unknown picture)"},
      {"bitmap beyond its data",
       ClipboardValue(Metafile({DibBitBlt(Dib(Colours, false, 24, 5))}), 3, 2),
       "Damaged thumbnail (bitmap dimensions exceed its data)"},
      {"bitmap of 32 bits", ClipboardValue(Metafile({DibBitBlt(Dib(Colours, false, 32))}), 3, 2),
       "Damaged thumbnail (bitmap format)"},
      {"two bitmaps", ClipboardValue(Metafile({DibBitBlt(goodDib), DibBitBlt(goodDib)}), 3, 2),
       "Damaged thumbnail (not one bitmap)"},
      {"no bitmap", ClipboardValue(Metafile({}), 3, 2), "Damaged thumbnail (not one bitmap)"},
      {"record beyond the metafile",
       ClipboardValue(Metafile({DibBitBlt(goodDib)}).substr(0, 40), 3, 2),
       "Damaged thumbnail (metafile record)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThumbnailReading reading = ReadWithPid17(c.value);
    EXPECT_FALSE(reading.picture);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(reading.problem);
    EXPECT_EQ(*reading.problem, std::string(c.problem) + ": fixture.ipt");
  }
}

TEST(Thumbnail, ABitmapWiderThanItsDataIsCaughtBeforeDecoding) {
  // The header claims 1000 × 1000 over the 3 × 2 pixels' data.
  std::string dib = Dib(Colours);
  // Offsets 4 and 8 are the width and height in the bitmap header. The pixel data and the 3 × 2
  // announced outside stay as they were, so only the header is at odds with the data.
  test::PutU32(dib, 4, 1000);
  test::PutU32(dib, 8, 1000);
  const ThumbnailReading reading = ReadWithPid17(ClipboardValue(Metafile({DibBitBlt(dib)}), 3, 2));
  EXPECT_FALSE(reading.picture);
  EXPECT_EQ(reading.problem.value_or(""),
            "Damaged thumbnail (bitmap dimensions exceed its data): fixture.ipt");
}

}  // namespace
}  // namespace vellum
