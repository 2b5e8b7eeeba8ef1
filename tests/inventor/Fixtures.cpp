// Fixture builders: libgsf writes the compound files, the streams are built byte by byte.
#include "Fixtures.h"

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace vellum::test {

// Builds in-memory test documents from small layout structs, from single bytes up to whole
// compound files. Bytes appends little-endian fields to a string, the stream builders chain it to
// lay out headers, tables and property sets, and WriteCompoundFile has libgsf pack the finished
// streams. Lengths, counts and offsets are computed beside the data they describe, so a changed
// field usually means a changed sum. The offset helpers at the end work the other way, finding FAT
// and directory entries in a finished file so that a test can patch it with PutU32.
const Clsid PartClsid = {0x90, 0xB4, 0x29, 0x4D, 0xB2, 0x49, 0xD0, 0x11,
                         0x93, 0xC3, 0x7E, 0x07, 0x06, 0x00, 0x00, 0x00};
const Clsid AssemblyClsid = {0xE1, 0x81, 0x0F, 0xE6, 0xB3, 0x49, 0xD0, 0x11,
                             0x93, 0xC3, 0x7E, 0x07, 0x06, 0x00, 0x00, 0x00};
const Clsid DrawingClsid = {0xF1, 0xFD, 0xF9, 0xBB, 0xDC, 0x52, 0xD0, 0x11,
                            0x8C, 0x04, 0x08, 0x00, 0x09, 0x0B, 0xE8, 0xEC};
const Clsid PresentationClsid = {0x80, 0x3A, 0x28, 0x76, 0xDD, 0x50, 0xD3, 0x11,
                                 0xA7, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0xD7, 0xBC};

const std::string ModelInformation = "\x05Qm0qv30hP3udrkgvAaitm1o20d";

// Streams are written in the order given. The result is copied out only after the root is closed,
// because closing the root is what makes libgsf write the directory and the allocation tables.
std::string WriteCompoundFile(const std::vector<StreamData>& streams, const Clsid& rootClsid,
                              unsigned sectorSize) {
  gsf_init();
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* root = gsf_outfile_msole_new_full(sink, sectorSize, 64);
  if (root == nullptr) throw std::runtime_error("libgsf refused the sector size");
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootClsid.data());
  std::map<std::string, GsfOutfile*> storages;  // by path; deeper paths sort after their parents
  // Splits a path into its parent storage and leaf name, creating storages on the way.
  // "RSeStorage/V3/RSeDb" looks up "RSeStorage", then "RSeStorage/V3", and returns the latter with
  // "RSeDb"; a path without a slash returns the root.
  auto storageOf = [&](const std::string& path) {
    GsfOutfile* parent = root;
    std::string sofar;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
      const std::string name = path.substr(from, slash - from);
      sofar += (sofar.empty() ? "" : "/") + name;
      // Looking up by the full path so far lets streams share a storage, and keeps equally named
      // storages under different parents apart.
      auto it = storages.find(sofar);
      if (it == storages.end()) {
        GsfOutput* dir = gsf_outfile_new_child(parent, name.c_str(), TRUE);
        it = storages.emplace(sofar, GSF_OUTFILE(dir)).first;
      }
      parent = it->second;
    }
    return std::make_pair(parent, path.substr(from));
  };
  for (const StreamData& stream : streams) {
    auto [parent, name] = storageOf(stream.path);
    GsfOutput* out = gsf_outfile_new_child(parent, name.c_str(), FALSE);
    gsf_output_write(out, stream.bytes.size(),
                     reinterpret_cast<const guint8*>(stream.bytes.data()));
    gsf_output_close(out);
    g_object_unref(out);
  }
  // Reverse order closes children before parents, since "A" sorts before "A/B".
  for (auto it = storages.rbegin(); it != storages.rend(); ++it) {
    if (!gsf_output_is_closed(GSF_OUTPUT(it->second))) gsf_output_close(GSF_OUTPUT(it->second));
    g_object_unref(it->second);
  }
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
  // The size is passed explicitly because the file contains NUL bytes, and the copy must be made
  // before the sink that owns the buffer is released.
  std::string file(reinterpret_cast<const char*>(bytes),
                   static_cast<std::size_t>(gsf_output_size(sink)));
  if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
  g_object_unref(sink);
  return file;
}

Bytes& Bytes::U8(std::uint8_t v) {
  s_ += static_cast<char>(v);
  return *this;
}
// The low half goes first here and in the wider writers, which all end up in U8: U32(0x12345678)
// gives 78 56 34 12.
Bytes& Bytes::U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
Bytes& Bytes::U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
Bytes& Bytes::U64(std::uint64_t v) { return U32(v & 0xFFFFFFFF).U32(v >> 32); }
Bytes& Bytes::Raw(std::string_view raw) {
  s_ += raw;
  return *this;
}
Bytes& Bytes::Zeros(std::size_t n) {
  s_.append(n, '\0');
  return *this;
}
// Each input byte becomes one unit, so the count is the byte length plus the optional NUL: "Ab"
// with a NUL gives count 3 and then 41 00 62 00 00 00. The cast to unsigned char stops bytes above
// 0x7F from being sign-extended into the high half.
Bytes& Bytes::Text16(std::string_view utf8, bool withNul) {
  // Fixture texts are ASCII except where a test passes UTF-16 code units through Raw.
  U32(static_cast<std::uint32_t>(utf8.size() + (withNul ? 1 : 0)));
  for (char c : utf8) U16(static_cast<unsigned char>(c));
  if (withNul) U16(0);
  return *this;
}

Bytes& Bytes::Units16(std::u16string_view units) {
  U32(static_cast<std::uint32_t>(units.size()));
  for (char16_t u : units) U16(u);
  return *this;
}

// Always 8 bytes, which the fixed layouts around it count on: Ver8(0, 20, 0x80, 100) gives 00 00
// 14 80 64 00 00 00.
std::string Ver8(std::uint8_t minorAndSp, std::uint8_t major, std::uint8_t flag, std::uint16_t a,
                 std::uint16_t b) {
  return Bytes().U8(minorAndSp).U8(0).U8(major).U8(flag).U16(a).U16(b).Str();
}

// Repeatable, and different for each seed: the first byte is seed * 17 + 1 modulo 256, and 17 is
// odd. Seed 1 starts 12 1F 2C.
std::string Id16(std::uint8_t seed) {
  std::string id(16, '\0');
  for (int i = 0; i < 16; ++i) id[i] = static_cast<char>(seed * 17 + i * 13 + 1);
  return id;
}

// The name and version are appended without a length, so they must be 16 and 8 bytes; the
// comment's count then lies at offset 52.
std::string RSeDb(const std::string& internalName, const std::string& savedVer8,
                  std::string_view comment) {
  Bytes b;
  b.Raw(internalName).U32(0x1F).Raw(savedVer8).U64(0x01D0000000000000ull);
  b.Raw(Ver8(0, 20, 0x80, 100)).U64(0x01D0000000000000ull);
  b.U32(static_cast<std::uint32_t>(comment.size()));
  for (char c : comment) b.U16(static_cast<unsigned char>(c));
  return b.Str();
}

// Field positions depend on what comes before them, as nothing here is padded. With 8-byte version
// records the internal name starts at offset 114 for schema 8 and at 116 otherwise.
std::string UfrxHeader(const DocumentLayout& layout) {
  Bytes b;
  b.U16(layout.schema);
  b.U16(5).U16(1).U16(2).U16(3).U16(4).U16(2);  // section layouts
  b.Raw(Ver8(0, 20, 0x80, 100)).U64(1);
  b.Raw(layout.savedVer8).U64(2);
  b.Text16("comment");
  b.Raw(Ver8(0, 20, 0x80, 100)).U64(3);
  b.Raw(layout.createdVer8).U64(4);
  b.Raw(Id16(99));
  // Schema 8 stores two bytes here and the others four, which shifts everything after them.
  if (layout.schema == 8) {
    b.U16(0x0101);
  } else {
    b.U32(0x01010101);
  }
  b.Raw(layout.internalName);
  b.Text16(layout.storedPath);
  b.U16(7);
  return b.Str();
}

std::string EntryBytes(const EntryLayout& e) {
  Bytes b;
  b.Text16(e.path).U32(static_cast<std::uint32_t>(e.prefix)).Text16(e.locationName);
  b.U16(e.locationKind).Text16(e.displayName).U32(e.m).U16(e.linkKind).U16(0);
  b.Raw(e.internalName).Raw(Id16(200)).U32(e.refId).U32(e.useCount).U32(e.saveCounter).U32(e.flags);
  // The member row and factory reference are dropped silently unless flag 0x20 is set.
  if ((e.flags & 0x20) != 0) b.Text16(e.memberRow).U32(e.factoryRef);
  return b.Str();
}

std::string UfrxDoc(const DocumentLayout& layout) {
  Bytes b;
  b.Raw(UfrxHeader(layout)).Raw(layout.region);
  // Without the table, the count, caption and entries all go, but the tail is still written. An
  // empty table with an empty caption still takes 12 bytes.
  if (layout.writeTable) {
    b.U32(static_cast<std::uint32_t>(layout.entries.size())).Text16(layout.caption).U32(0);
    for (const EntryLayout& e : layout.entries) b.Raw(EntryBytes(e));
  }
  b.Raw(layout.tail);
  return b.Str();
}

// Field widths vary with the schema, so a new schema value has to be checked against each branch
// below; one that matches none takes the last else.
std::string OccurrenceList(std::uint16_t schema, const std::vector<OccurrenceLayout>& records) {
  Bytes b;
  b.Zeros(schema >= 12 ? 6 : 4).U32(static_cast<std::uint32_t>(records.size()));
  std::uint32_t id = 1;
  for (const OccurrenceLayout& r : records) {
    b.U32(0).U32(r.refId).U32(id).U32(id).U32(r.index).Text16(r.name).U32(0);
    // Advanced before the weld bead branch leaves the loop, so beads use up a number too and the
    // ids match the closing list, which runs from 1 to the record count.
    ++id;
    if (r.refId == 0) {
      // A weld bead's own bytes, which no record grammar describes.
      b.Raw("\x07\x00\x03\x00\x00\x00\x09");
      continue;
    }
    if (schema == 15) {
      // The length is spelled out because building a string from the bare literal would stop at
      // its first NUL.
      b.Raw(std::string("\0\0\x80\x20\0\0\0\0\x01\0\0\0\0\0\0\0", 16));
    } else if (schema == 12) {
      b.U16(1);
    } else {
      b.U8(1);
    }
    // List 1: a flag, the document kind (16 bytes), maybe the display name; list 2: one u32.
    const std::uint32_t items = r.displayName ? 3 : 2;
    // Must equal the number of items written below, and is stored twice, like the count of list 2.
    // Each item is a flag, a type byte, a u32 1, the type again, the data and a u32 0.
    b.U32(items).U32(items);
    b.U8(1).U8(0x07).U32(1).U8(0x07).U8(1).U32(0);
    b.U8(1).U8(0x15).U32(1).U8(0x15).Raw(Id16(9)).U32(0);
    if (r.displayName) b.U8(0).U8(0x05).U32(1).U8(0x05).Text16("Bracket").U32(0);
    b.U32(1).U32(1).U8(1).U8(0x19).U32(1).U8(0x19).U32(7).U32(0);
    b.U32(r.exports);
    // Each export entry takes 30 bytes: 8 for the counted name, 16 for the id, 4 for the length 2
    // and the 2 bytes it announces.
    for (std::uint32_t k = 0; k < r.exports; ++k) b.Text16("d0").Raw(Id16(3)).U32(2).Raw("ab");
    if (schema >= 12) b.U8(0);
    b.U32(0);  // representations
    if (schema == 15) {
      b.Raw(std::string("\0\0\0\0\0\xff\xff\xff\xff\0\0\0\0\0", 14));
    } else {
      b.Zeros(schema == 8 ? 5 : 6);
    }
  }
  b.U32(static_cast<std::uint32_t>(records.size()));
  // The numbers are stored as decimal text, not as integers.
  for (std::size_t i = 1; i <= records.size(); ++i) b.Text16(std::to_string(i)).U32(0).U32(0);
  return b.Str();
}

std::string PropertySetStream(const std::vector<std::pair<std::uint32_t, bool>>& bools) {
  const std::uint32_t count = 1 + static_cast<std::uint32_t>(bools.size());
  // The section's 8-byte head, then 8 bytes per table row and 8 per value. One bool gives count 2
  // and size 40.
  const std::uint32_t size = 8 + 8 * count + 8 * count;
  Bytes b;
  b.U16(0xFFFE).U16(0).U32(0x00020006).Zeros(16).U32(1);
  // 48 is where the section starts: 28 bytes of stream header plus this 16-byte id and the offset
  // itself.
  b.Raw(std::string(16, '\x11')).U32(48);
  b.U32(size).U32(count);
  std::uint32_t offset = 8 + 8 * count;
  b.U32(1).U32(offset);
  // Offsets count from the section start. The increment comes first, to step over the code page
  // value: with one bool the table ends at 24, the code page lies there and the bool at 32.
  for (const auto& [pid, value] : bools) b.U32(pid).U32(offset += 8);
  b.U16(2).U16(0).U16(1200).U16(0);
  for (const auto& [pid, value] : bools) b.U16(11).U16(0).U16(value ? 0xFFFF : 0).U16(0);
  return b.Str();
}

const std::string SummaryInformation = "\x05Zrxrt4arFafyu34gYa3l3ohgHg";
// The literal is split after the escape because "A" is a hex digit and would otherwise be read as
// part of it.
const std::string DocumentSummaryInformation =
    "\x05"
    "Aaalpg0m0wzvuhc41dwauxbwJc";
const std::string DesignTracking = "\x05PypkizqiUjudbposAayal4qdGf";
const std::string UserDefined = "\x05Ynltsm4aEtpcuzs1Lwgf30tmXf";

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, while 8 and 0 stay.
std::string Padded(std::string s) {
  s.resize((s.size() + 3) / 4 * 4, '\0');
  return s;
}

}  // namespace

// The stored count leaves out the padding: "ab" with its NUL has count 3 and fills 14 bytes,
// padded to 16.
std::string TextValue(std::string_view utf8, bool withNul) {
  Bytes b;
  b.U16(0x1F).U16(0).Text16(utf8, withNul);
  return Padded(b.Str());
}

std::string FileTimeValue(std::uint64_t ticks) { return Bytes().U16(0x40).U16(0).U64(ticks).Str(); }

std::string RealValue(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Bytes().U16(0x05).U16(0).U64(bits).Str();
}

std::string I4Value(std::int32_t value) {
  return Bytes().U16(0x03).U16(0).U32(static_cast<std::uint32_t>(value)).Str();
}

std::string BoolValue(bool value) {
  return Bytes().U16(0x0B).U16(0).U16(value ? 0xFFFF : 0).U16(0).Str();
}

std::string ClsidValue(const std::string& id16) { return Bytes().U16(0x48).U16(0).Raw(id16).Str(); }

std::string DictionaryValue(const std::vector<std::pair<std::uint32_t, std::string>>& names) {
  Bytes b;
  b.U32(static_cast<std::uint32_t>(names.size()));
  for (const auto& [pid, name] : names) {
    Bytes entry;
    entry.U32(pid).Text16(name, true);
    // Each entry is padded on its own, so the next pid starts on a 4-byte boundary.
    b.Raw(Padded(entry.Str()));
  }
  return b.Str();
}

// Values are concatenated as given, so they must already carry their type and padding, as the
// value builders above return them.
std::string PropertySetWith(const std::vector<std::pair<std::uint32_t, std::string>>& values,
                            bool valuesInTableOrder, std::uint16_t codePage) {
  std::vector<std::pair<std::uint32_t, std::string>> all = {
      {1, Bytes().U16(2).U16(0).U16(codePage).U16(0).Str()}};
  all.insert(all.end(), values.begin(), values.end());
  const std::uint32_t count = static_cast<std::uint32_t>(all.size());
  std::string data;
  std::vector<std::uint32_t> offsets(count);
  for (std::size_t k = 0; k < count; ++k) {
    // i is the table row and k the place in the data. With two 8-byte values the count is 3 and
    // the table ends at 32, so in reverse order row 2 gets offset 32, row 1 gets 40 and the code
    // page 48.
    const std::size_t i = valuesInTableOrder ? k : count - 1 - k;
    offsets[i] = 8 + 8 * count + static_cast<std::uint32_t>(data.size());
    data += all[i].second;
  }
  Bytes b;
  b.U16(0xFFFE).U16(0).U32(0x00020006).Zeros(16).U32(1);
  b.Raw(std::string(16, '\x22')).U32(48);
  b.U32(8 + 8 * count + static_cast<std::uint32_t>(data.size())).U32(count);
  for (std::size_t i = 0; i < count; ++i) b.U32(all[i].first).U32(offsets[i]);
  b.Raw(data);
  return b.Str();
}

// Both streams take the internal name and saved version from the same layout, so they agree; a
// test that needs a mismatch must replace one.
std::vector<StreamData> DocumentStreams(const DocumentLayout& layout, bool compacted, int version) {
  return {
      {"UFRxDoc", UfrxDoc(layout)},
      {"RSeStorage/V" + std::to_string(version) + "/RSeDb",
       RSeDb(layout.internalName, layout.savedVer8)},
      {ModelInformation, PropertySetStream({{14, compacted}})},
  };
}

// The caller must make sure that at + 4 lies within the string. The unsigned char casts keep high
// bytes from sign-extending over the others.
std::uint32_t GetU32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

void PutU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

namespace {

// The header holds the size as a power of two: 9 means 512 and 12 means 4096.
std::size_t SectorSizeOf(const std::string& file) {
  return std::size_t{1} << (static_cast<unsigned char>(file[30]) |
                            static_cast<unsigned char>(file[31]) << 8);
}

}  // namespace

std::size_t FatEntryOffset(const std::string& file, std::uint32_t sector) {
  const std::size_t ss = SectorSizeOf(file);
  // Each FAT sector holds ss / 4 entries, and the header lists the FAT sectors from offset 76.
  // With 512-byte sectors, sector 130 uses the second slot, at offset 80, and entry 2 of that FAT
  // sector.
  const std::uint32_t fatSector = GetU32(file, 76 + 4 * (sector / (ss / 4)));
  return (fatSector + 1) * ss + 4 * (sector % (ss / 4));
}

// Matches a bare entry name, not a path, so when several storages hold the same name the first in
// directory order wins.
std::size_t EntryOffset(const std::string& file, std::string_view name) {
  const std::size_t ss = SectorSizeOf(file);
  std::uint32_t sector = GetU32(file, 48);
  // Values from 0xFFFFFFFA up are markers such as end of chain, not sectors; the guard ends the
  // walk if a patched FAT makes the chain loop.
  for (int guard = 0; sector < 0xFFFFFFFA && guard < 10000; ++guard) {
    for (std::size_t e = 0; e < ss / 128; ++e) {
      const std::size_t at = (sector + 1) * ss + 128 * e;
      // The entry stores its name length in bytes including the NUL, hence the halving here and
      // the loop stopping one unit early.
      const std::size_t units = (static_cast<unsigned char>(file[at + 64]) |
                                 static_cast<unsigned char>(file[at + 65]) << 8) /
                                2;
      std::string entryName;
      for (std::size_t i = 0; i + 1 < units; ++i) entryName += file[at + 2 * i];
      if (entryName == name) return at;
    }
    sector = GetU32(file, FatEntryOffset(file, sector));
  }
  return std::string::npos;
}

}  // namespace vellum::test

namespace vellum::test {

std::string ClipboardValue(const std::string& picture, std::uint16_t width, std::uint16_t height,
                           std::int64_t sizeError, std::uint32_t format) {
  Bytes b;
  // The 16 covers the fields from the -1 to the last zero. A 10-byte picture gives 26, or 25 with
  // a sizeError of -1; the final padding is not counted.
  b.U16(0x47).U16(0).U32(static_cast<std::uint32_t>(16 + picture.size() + sizeError));
  b.U32(0xFFFFFFFF).U32(format).U16(8).U16(width).U16(height).U16(0).Raw(picture);
  return Padded(b.Str());
}

// The first row sets the width, so there must be at least one row, and all should be equally long.
// bits changes only the header; pixels are written as three bytes each, in blue, green, red order.
std::string Dib(const std::vector<std::vector<Pixel>>& rows, bool topDown, std::uint16_t bits,
                std::size_t cutPixels) {
  const auto width = static_cast<std::uint32_t>(rows[0].size());
  const auto height = static_cast<std::int32_t>(rows.size());
  Bytes b;
  b.U32(40).U32(width).U32(static_cast<std::uint32_t>(topDown ? -height : height));
  b.U16(1).U16(bits).U32(0).U32(0).U32(2835).U32(2835).U32(0).U32(0);
  std::string pixels;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[topDown ? i : rows.size() - 1 - i];
    std::string line;
    for (const Pixel& p : row) {
      line += {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r)};
    }
    // Bitmap rows are padded to 4 bytes: three pixels take 9 bytes, stored as 12.
    line.resize((line.size() + 3) / 4 * 4, '\0');
    pixels += line;
  }
  // cutPixels counts bytes, not pixels, and must not exceed the pixel data or the subtraction
  // wraps around.
  pixels.resize(pixels.size() - cutPixels);
  return b.Raw(pixels).Str();
}

std::string Record(std::uint16_t function, const std::string& params) {
  std::string p = params;
  if (p.size() % 2) p += '\0';
  // The size is in 16-bit words and includes itself (2) and the function (1): 5 parameter bytes
  // are padded to 6 and give 6 words.
  return Bytes().U32(static_cast<std::uint32_t>(3 + p.size() / 2)).U16(function).Raw(p).Str();
}

// Height 2 and width 3 are fixed whatever the bitmap's size; the bitmap starts 22 bytes into the
// record.
std::string DibBitBlt(const std::string& dib) {
  // Raster operation SRCCOPY, source y and x, height, width, destination y and x.
  return Record(0x0940, Bytes().U32(0x00CC0020).Zeros(4).U16(2).U16(3).Zeros(4).Raw(dib).Str());
}

std::string Metafile(const std::vector<std::string>& records) {
  std::string body;
  for (const auto& r : records) body += r;
  // Added before the size is computed, so the header counts it: without other records, 18 + 6
  // bytes make 12 words.
  body += Record(0x0000, "");
  Bytes b;
  b.U16(1).U16(9).U16(0x0300).U32(static_cast<std::uint32_t>((18 + body.size()) / 2)).U16(0);
  b.U32(64).U16(0);
  return b.Raw(body).Str();
}

}  // namespace vellum::test
