// Builders of compound files (written by libgsf) and of the streams of Inventor documents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::test {

using Clsid = std::array<std::uint8_t, 16>;

extern const Clsid PartClsid;
extern const Clsid AssemblyClsid;
extern const Clsid DrawingClsid;
extern const Clsid PresentationClsid;

// The name of the private model information property set stream.
extern const std::string ModelInformation;

// One stream of a compound file: "Storage/Sub/Stream" (UTF-8 names) and its bytes.
struct StreamData {
  std::string path;
  std::string bytes;
};

// A compound file written by libgsf with the streams in the given order; storages are created
// as their names first appear. sectorSize 512 or 4096.
std::string WriteCompoundFile(const std::vector<StreamData>& streams, const Clsid& rootClsid,
                              unsigned sectorSize = 512);

// Little-endian byte building.
class Bytes {
 public:
  Bytes& U8(std::uint8_t v);
  Bytes& U16(std::uint16_t v);
  Bytes& U32(std::uint32_t v);
  Bytes& U64(std::uint64_t v);
  Bytes& Raw(std::string_view raw);
  Bytes& Zeros(std::size_t n);
  // u32 count, then UTF-16LE units of the ASCII/UTF-8 text (plus a NUL when withNul).
  Bytes& Text16(std::string_view utf8, bool withNul = false);
  // u32 count, then the units as given.
  Bytes& Units16(std::u16string_view units);
  const std::string& Str() const { return s_; }
  std::size_t Size() const { return s_.size(); }

 private:
  std::string s_;
};

// A version record: minor*10 + sp, major, flag, build words A and B.
std::string Ver8(std::uint8_t minorAndSp, std::uint8_t major, std::uint8_t flag, std::uint16_t a,
                 std::uint16_t b = 0);

// 16 bytes from a seed, for internal names and revision ids.
std::string Id16(std::uint8_t seed);

std::string RSeDb(const std::string& internalName, const std::string& savedVer8,
                  std::string_view comment = "template comment");

// One references-table entry.
struct EntryLayout {
  std::string path;
  std::int32_t prefix = -1;
  std::string locationName;
  std::uint16_t locationKind = 0;
  std::string displayName;
  std::uint32_t m = 0;
  std::uint16_t linkKind = 0;  // 0x2000 for derived or factory links
  std::string internalName = std::string(16, '\0');
  std::uint32_t refId = 1;
  std::uint32_t useCount = 1;
  std::uint32_t saveCounter = 5;
  std::uint32_t flags = 1;
  std::string memberRow;  // written when flags & 0x20
  std::uint32_t factoryRef = 0;
};

struct DocumentLayout {
  std::uint16_t schema = 12;
  std::string savedVer8 = Ver8(0, 20, 0x80, 13800);
  std::string createdVer8 = Ver8(0, 20, 0x80, 13800);
  std::string internalName = Id16(1);
  std::string storedPath = "C:\\Work\\Doc.ipt";
  std::string region;      // bytes between the header and the table
  bool writeTable = true;  // false: only the region follows the header
  std::string caption;
  std::vector<EntryLayout> entries;
  std::string tail;  // bytes after the table
};

// The header alone (fields 1-12).
std::string UfrxHeader(const DocumentLayout& layout);
std::string EntryBytes(const EntryLayout& entry);
// The whole UFRxDoc stream.
std::string UfrxDoc(const DocumentLayout& layout);

// One record of an assembly's occurrence list.
struct OccurrenceLayout {
  std::uint32_t refId = 1;  // 0: a weld bead, which has no property lists
  std::uint32_t index = 1;
  std::string name;           // the occurrence name when not the default
  bool displayName = true;    // list 1 holds the placed file's display name (a browser node)
  std::uint32_t exports = 0;  // export entries (a parameter link has some)
};

// What follows a references table in an assembly of that stream schema (8, 10, 11, 12, 15): the
// gap, u32 K, the K records, then the list of occurrence numbers that follows them.
std::string OccurrenceList(std::uint16_t schema, const std::vector<OccurrenceLayout>& records);

// A property set stream with PID 1 = code page 1200 and the given VT_BOOL properties.
std::string PropertySetStream(const std::vector<std::pair<std::uint32_t, bool>>& bools);

// The names of the root-level property set streams that hold the document properties.
extern const std::string SummaryInformation;
extern const std::string DocumentSummaryInformation;
extern const std::string DesignTracking;
extern const std::string UserDefined;

// Property values as stored: u16 type, u16 0, the data padded to 4 bytes.
std::string TextValue(std::string_view utf8, bool withNul = true);  // VT_LPWSTR
std::string FileTimeValue(std::uint64_t ticks);
std::string RealValue(double value);
std::string I4Value(std::int32_t value);
std::string BoolValue(bool value);
std::string ClsidValue(const std::string& id16);
// A dictionary (PID 0, no type): u32 count, then per name u32 pid, u32 units with the NUL, the
// UTF-16 name, padded to 4 bytes.
std::string DictionaryValue(const std::vector<std::pair<std::uint32_t, std::string>>& names);

// A property set stream with PID 1 = the code page first, then the given (pid, value bytes),
// the values laid out in reverse order of the table so offsets are not ascending, or in its
// order.
std::string PropertySetWith(const std::vector<std::pair<std::uint32_t, std::string>>& values,
                            bool valuesInTableOrder = false, std::uint16_t codePage = 1200);

// The streams of a plain document: UFRxDoc, RSeStorage/V<n>/RSeDb and the model information set.
std::vector<StreamData> DocumentStreams(const DocumentLayout& layout, bool compacted = false,
                                        int version = 3);

// Where a directory entry of a file written above lies: walks the directory chain through the
// FAT (a simple independent walk, enough for small fixtures). Returns the byte offset of the
// entry named name (ASCII, exact case), or npos.
std::size_t EntryOffset(const std::string& file, std::string_view name);

// Reads / writes a little-endian u32 in a byte string.
std::uint32_t GetU32(const std::string& s, std::size_t at);
void PutU32(std::string& s, std::size_t at, std::uint32_t v);

// The byte offset of FAT entry `sector` (first FAT sector only, from the header's DIFAT).
std::size_t FatEntryOffset(const std::string& file, std::uint32_t sector);

}  // namespace vellum::test

namespace vellum::test {

// A thumbnail as stored at PID 17: VT_CF, the size of what follows (off by sizeError), -1, the
// format (3), mapping mode 8, width, height, 0, the picture; padded to 4 bytes.
std::string ClipboardValue(const std::string& picture, std::uint16_t width, std::uint16_t height,
                           std::int64_t sizeError = 0, std::uint32_t format = 3);

struct Pixel {
  std::uint8_t r, g, b;
};

// A bitmap (BITMAPINFOHEADER and pixels) of rows given top-down, stored bottom-up (or top-down
// with a negative height), its last cutPixels bytes of pixels left off.
std::string Dib(const std::vector<std::vector<Pixel>>& rows, bool topDown = false,
                std::uint16_t bits = 24, std::size_t cutPixels = 0);

// A metafile record: its size in words, function and parameters.
std::string Record(std::uint16_t function, const std::string& params);
// META_DIBBITBLT of the bitmap.
std::string DibBitBlt(const std::string& dib);
// A metafile of the records, then META_EOF.
std::string Metafile(const std::vector<std::string>& records);

}  // namespace vellum::test
