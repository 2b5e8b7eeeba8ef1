// The thumbnail reader: the clipboard header, then a PNG's chunk walk or a metafile's bitmap.
#include "inventor/Thumbnail.h"

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"
#include "inventor/CompoundFile.h"
#include "inventor/DocumentProperties.h"
#include "inventor/InventorFile.h"
#include "inventor/PropertySet.h"

namespace vellum {

namespace {

constexpr std::uint32_t ThumbnailPid = 17;
constexpr std::uint64_t ClipboardHeader = 16;  // -1, format, mapping mode, width, height, 0
constexpr std::uint32_t MetafilePicture = 3;
constexpr std::uint16_t MappingAnisotropic = 8;
// Checking each side first keeps the area sum small: 16384 * 16384 * 4 is 2^30, far from
// overflowing 64 bits.
constexpr std::uint32_t MaxSide = 16384;

// The accessors do no bounds check, so a caller must compare offsets with bytes.size() before
// reading. The name is held by reference and must outlive the reader.
struct Reader {
  std::string_view bytes;
  const std::string& name;

  [[noreturn]] void Damaged(const char* what) const {
    throw Error(ErrorNumber::InvalidFileFormat,
                std::string("Damaged thumbnail (") + what + "): " + name);
  }
  std::uint16_t U16(std::uint64_t at) const { return LoadU16(bytes.data() + at); }
  std::uint32_t U32(std::uint64_t at) const { return LoadU32(bytes.data() + at); }
  std::uint32_t Big32(std::uint64_t at) const { return LoadBigU32(bytes.data() + at); }
  void CheckArea(std::uint64_t width, std::uint64_t height) const {
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide ||
        width * height * 4 > MaxThumbnailBytes)
      Damaged("dimensions");
  }
};

constexpr std::string_view PngSignature("\x89PNG\r\n\x1A\n", 8);

// Walks the chunks to IEND: a truncated or overrun PNG is found before any decoder sees it.
void CheckPng(const Reader& r, Thumbnail& t, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t size = r.bytes.size();
  // 8 signature bytes plus a 25-byte IHDR chunk: length, type, 13 data bytes and CRC. The size
  // test comes first, so the reads up to offset 24 stay inside the picture.
  if (size < 8 + 25 || r.bytes.substr(12, 4) != "IHDR" || r.Big32(8) != 13) r.Damaged("PNG header");
  t.width = r.Big32(16);
  t.height = r.Big32(20);
  r.CheckArea(t.width, t.height);
  // The clipboard header states the size too, and a PNG that disagrees with it is refused.
  if (t.width != width || t.height != height) r.Damaged("PNG dimensions");
  std::uint64_t at = 8;
  for (;;) {
    // A chunk takes 12 bytes besides its data. Because at never passes size, neither subtraction
    // can wrap. With 45 bytes, IHDR moves at from 8 to 33, and the remaining 12 just hold an empty
    // IEND.
    if (size - at < 12) r.Damaged("PNG truncated");
    const std::uint64_t length = r.Big32(at);
    if (length > size - at - 12) r.Damaged("PNG truncated");
    const std::string_view type = r.bytes.substr(at + 4, 4);
    at += 12 + length;
    if (type == "IEND") return;
  }
}

// Expects at to be no greater than end, since the first test subtracts them. Every size is checked
// before the pixel buffer is allocated, so a false header cannot cause a large allocation.
void DecodeBitmap(const Reader& r, std::uint64_t at, std::uint64_t end, Thumbnail& t) {
  if (end - at < 40) r.Damaged("bitmap header");
  const std::uint64_t headerSize = r.U32(at);
  const auto width = static_cast<std::int32_t>(r.U32(at + 4));
  const auto height = static_cast<std::int32_t>(r.U32(at + 8));
  const std::uint16_t planes = r.U16(at + 12);
  const std::uint16_t bits = r.U16(at + 14);
  const std::uint32_t compression = r.U32(at + 16);
  const std::uint64_t colours = r.U32(at + 32);
  if (headerSize < 40 || headerSize > end - at) r.Damaged("bitmap header");
  if (planes != 1 || bits != 24 || compression != 0) r.Damaged("bitmap format");
  if (width <= 0 || height == 0 || height == INT32_MIN) r.Damaged("dimensions");
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
  r.CheckArea(w, h);
  // A colour table may be present even at 24 bits and is skipped. This bound keeps pixels at or
  // below end, so the subtraction in the data check cannot wrap.
  if (colours > (end - at - headerSize) / 4) r.Damaged("bitmap colours");
  const std::uint64_t pixels = at + headerSize + 4 * colours;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16, a width of 4
  // takes exactly 12.
  const std::uint64_t stride = (w * 3 + 3) / 4 * 4;
  if (stride * h > end - pixels) r.Damaged("bitmap dimensions exceed its data");
  t.width = static_cast<std::uint32_t>(w);
  t.height = static_cast<std::uint32_t>(h);
  t.rgba.resize(w * h * 4);
  const auto* src = reinterpret_cast<const unsigned char*>(r.bytes.data());
  for (std::uint64_t y = 0; y < h; ++y) {
    // Rows run bottom-up unless the height is negative.
    const std::uint64_t row = height > 0 ? h - 1 - y : y;
    const unsigned char* in = src + pixels + row * stride;
    std::uint8_t* out = t.rgba.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, in += 3, out += 4) {
      // Stored pixels are blue, green, red; the output is red, green, blue and an opaque alpha.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
}

constexpr std::uint16_t MetaEof = 0x0000;
constexpr std::uint16_t MetaDibBitBlt = 0x0940;
constexpr std::uint16_t MetaDibStretchBlt = 0x0B41;
constexpr std::uint16_t MetaStretchDib = 0x0F43;

// A metafile whose one bitmap record carries the picture.
void CheckMetafile(const Reader& r, Thumbnail& t) {
  const std::uint64_t size = r.bytes.size();
  // The header gives its own length in 16-bit words: 9 words are the 18 bytes after which the
  // records start.
  if (size < 18 || r.U16(2) != 9) r.Damaged("metafile header");
  std::uint64_t bitmapAt = 0;
  std::uint64_t bitmapEnd = 0;
  int bitmaps = 0;
  for (std::uint64_t at = 18; at < size;) {
    if (size - at < 6) r.Damaged("metafile record");
    const std::uint64_t words = r.U32(at);
    const std::uint16_t function = r.U16(at + 4);
    // Record sizes count words and include the 6-byte record header. The minimum of 3 keeps the
    // loop advancing, and the upper bound keeps at within size.
    if (words < 3 || words > (size - at) / 2) r.Damaged("metafile record");
    if (function == MetaEof) break;
    // A bit-block transfer without a bitmap is three words shorter: the record's size says.
    if (function == MetaDibBitBlt && words > (MetaDibBitBlt >> 8) + 3) {
      ++bitmaps;
      // The bitmap follows 6 bytes of record header and 16 of parameters. The test above asks for
      // more than 9 + 3 = 12 words.
      bitmapAt = at + 22;
      bitmapEnd = at + 2 * words;
    } else if (function == MetaDibBitBlt || function == MetaDibStretchBlt ||
               function == MetaStretchDib) {
      // These records are counted but leave bitmapAt alone, so a picture drawn by one of them
      // alone is refused below, as is one that adds to a usable bitmap.
      ++bitmaps;
    }
    at += 2 * words;
  }
  // Zero can mean unset because records start at 18, which puts a real bitmap at 40 or later.
  if (bitmaps != 1 || bitmapAt == 0) r.Damaged("not one bitmap");
  if (bitmapAt > bitmapEnd) r.Damaged("metafile record");
  DecodeBitmap(r, bitmapAt, bitmapEnd, t);
}

}  // namespace

// Checks the clipboard header, then picks the checker by the picture's first bytes. Only a
// metafile is decoded to pixels; a PNG is just checked. Any mismatch raises the error type.
Thumbnail ParseThumbnail(std::string_view clipboard, const std::string& nameForErrors) {
  Reader header{clipboard, nameForErrors};
  if (clipboard.size() < ClipboardHeader) header.Damaged("header");
  if (header.U32(0) != 0xFFFFFFFFu || header.U32(4) != MetafilePicture ||
      header.U16(8) != MappingAnisotropic)
    header.Damaged("clipboard format");
  const std::uint16_t width = header.U16(10);
  const std::uint16_t height = header.U16(12);
  // Offsets in both checkers count from the picture, not from the clipboard header.
  const std::string_view picture = clipboard.substr(ClipboardHeader);
  if (picture.size() > MaxThumbnailBytes) header.Damaged("too large");
  const Reader r{picture, nameForErrors};
  Thumbnail t;
  if (picture.starts_with(PngSignature)) {
    t.kind = ThumbnailKind::Png;
    CheckPng(r, t, width, height);
  } else if (picture.starts_with(std::string_view("\x01\x00\x09\x00", 4))) {
    t.kind = ThumbnailKind::Metafile;
    CheckMetafile(r, t);
  } else {
    r.Damaged("unknown picture");
  }
  t.stored = std::string(picture);
  return t;
}

// A missing stream or property gives an untouched reading, while an Error raised inside the try
// becomes the problem text, so a bad thumbnail does not stop the caller.
ThumbnailReading ReadThumbnail(CompoundFile& file) {
  ThumbnailReading reading;
  const std::optional<std::uint32_t> id =
      file.FindChild(CompoundFile::RootId, PropertyStreamName(PropertyStream::Summary));
  if (!id || !file.Entry(*id).IsStream()) return reading;
  const std::string& name = file.Name();
  try {
    // The set holds little besides the picture, so a set far beyond the largest picture is
    // damaged, not read.
    if (file.StreamSize(*id) > MaxThumbnailBytes + (1u << 20))
      throw Error(ErrorNumber::InvalidFileFormat, "Damaged thumbnail (too large): " + name);
    // The set refers to this view without copying it, so the view has to stay valid until parsing
    // ends.
    const std::string_view stream = file.ReadStreamView(*id);
    const PropertySet set(stream, name);
    const std::optional<std::uint16_t> type = set.Type(ThumbnailPid);
    if (!type) return reading;
    if (*type != PropertySet::VT_CF)
      throw Error(ErrorNumber::InvalidFileFormat, "Damaged thumbnail (type): " + name);
    // Dereferencing is sound because the type was checked above: ClipboardData is empty only for
    // an absent property or another type.
    reading.picture = ParseThumbnail(*set.ClipboardData(ThumbnailPid), name);
  } catch (const Error& e) {
    reading.problem = e.Description();
  }
  return reading;
}

ThumbnailReading ReadThumbnailFile(const std::string& path) {
  try {
    CompoundFile file = CompoundFile::OpenFile(path);
    // A foreign class id is raised to the caller, unlike thumbnail damage, which ends up in the
    // reading.
    if (!KindOfClsid(file.RootEntry().clsid.data()))
      throw Error(ErrorNumber::InvalidFileFormat,
                  "Not an Inventor document: " + LocaleToUtf8(path));
    return ReadThumbnail(file);
  } catch (const Error&) {
    // An Error keeps its own message; other standard exceptions become a read error naming the
    // path.
    throw;
  } catch (const std::exception&) {
    throw ReadError(LocaleToUtf8(path));
  }
}

}  // namespace vellum
