// Compound files written by hand with pwrite: the header, FAT, DIFAT and directory in full, the
// streams only where pieces are given.
#include "SparseDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace vellum::test {
namespace {

// Builds a compound file in memory as a directory tree and a sector table, then writes only the
// parts that hold data and leaves the rest as holes. Stream paths become nodes, stream sizes fix
// the number of FAT and DIFAT sectors, and those fix where the directory and each stream start;
// header, tables and directory are filled from these positions. The functions further down supply
// the streams: a small part, and variants with a property set of 128 MB or more.
constexpr std::uint64_t Sector = 4096;
constexpr std::uint32_t PerFat = Sector / 4;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSect = 0xFFFFFFFF;
constexpr std::uint32_t FatSect = 0xFFFFFFFD;
constexpr std::uint32_t DifSect = 0xFFFFFFFC;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;

// A directory entry in the making; its index in the node list is also its entry number on disk.
// children serves only to build the tree, which is stored through child and right.
struct Node {
  std::u16string name;
  std::uint8_t type = 1;  // storage 1, stream 2, root 5
  std::uint32_t child = NoStream, right = NoStream;
  std::uint32_t start = EndOfChain;
  std::uint64_t size = 0;
  std::vector<std::uint32_t> children;
};

// Widens byte by byte, which gives the right units for ASCII names only.
std::u16string Units(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Siblings sort by length first, then by upper-cased units.
bool Before(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
  }
  // Names equal but for case are neither before the other, as std::sort requires of its
  // comparison.
  return false;
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) { PutU32(s, at, v); }

}  // namespace

// Sectors are numbered in the order FAT, DIFAT, directory, streams, and everything is laid out
// before the file is opened. An empty result means success.
std::string WriteSparseCompoundFile(const std::string& path,
                                    const std::vector<SparseStream>& streams,
                                    const Clsid& rootClsid) {
  // The directory tree.
  std::vector<Node> nodes(1);
  nodes[0].name = u"Root Entry";
  nodes[0].type = 5;
  std::vector<std::uint32_t> streamNode;
  for (const SparseStream& s : streams) {
    std::uint32_t parent = 0;
    std::size_t from = 0;
    while (true) {
      const std::size_t slash = s.path.find('/', from);
      // On the last part slash is npos, and substr clips the huge length to the end of the path.
      const std::u16string name = Units(s.path.substr(from, slash - from));
      std::uint32_t found = NoStream;
      // A storage already made by an earlier path is reused, so streams with a common prefix share
      // it.
      for (std::uint32_t c : nodes[parent].children) {
        if (nodes[c].name == name) found = c;
      }
      if (found == NoStream) {
        found = static_cast<std::uint32_t>(nodes.size());
        Node node;
        node.name = name;
        node.type = slash == std::string::npos ? 2 : 1;
        // Nodes are referred to by index throughout, since this push_back can move them all.
        nodes.push_back(node);
        nodes[parent].children.push_back(found);
      }
      parent = found;
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    streamNode.push_back(parent);
  }
  // The directory gets one sector: 4096 / 128 gives 32 entries, the root included.
  if (nodes.size() > Sector / 128) return "too many entries";
  // Each storage's children chained through right in sort order: a valid, if lopsided, tree.
  for (Node& node : nodes) {
    std::vector<std::uint32_t> sorted = node.children;
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return Before(nodes[a].name, nodes[b].name);
    });
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) nodes[sorted[i]].right = sorted[i + 1];
    if (!sorted.empty()) node.child = sorted.front();
  }

  // Sectors: FAT, DIFAT, directory, then the streams one after another.
  std::uint64_t dataSectors = 1;
  for (const SparseStream& s : streams) dataSectors += (s.size + Sector - 1) / Sector;
  std::uint32_t fat = 1, difat = 0;
  // The FAT must also map its own and the DIFAT's sectors, so its size depends on itself and is
  // raised until it fits. A 512 MB stream has 131072 sectors; 128 FAT sectors map exactly that
  // many and leave no room for the rest, so 129 are needed.
  while (true) {
    // The header lists 109 FAT sectors and each DIFAT sector 1023 more, its last slot being a
    // link. So 110 to 1132 FAT sectors need one DIFAT sector, and 1133 need two.
    difat = fat > 109 ? (fat - 109 + PerFat - 2) / (PerFat - 1) : 0;
    if (std::uint64_t{fat} * PerFat >= dataSectors + fat + difat) break;
    ++fat;
  }
  const std::uint32_t directory = fat + difat;
  std::vector<std::uint32_t> table(std::size_t{fat} * PerFat, FreeSect);
  for (std::uint32_t i = 0; i < fat; ++i) table[i] = FatSect;
  for (std::uint32_t i = 0; i < difat; ++i) table[fat + i] = DifSect;
  table[directory] = EndOfChain;
  // Runs on through the streams and ends as the total number of sectors, which sets the file
  // length.
  std::uint32_t next = directory + 1;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const std::uint32_t count = static_cast<std::uint32_t>((streams[k].size + Sector - 1) / Sector);
    Node& node = nodes[streamNode[k]];
    node.start = next;
    node.size = streams[k].size;
    // Each stream is contiguous: every entry names the following sector, and the last one ends the
    // chain.
    for (std::uint32_t i = 0; i < count; ++i)
      table[next + i] = i + 1 < count ? next + i + 1 : EndOfChain;
    next += count;
  }

  std::string header(Sector, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header[24] = 0x3E;
  header[26] = 4;
  header[28] = '\xFE';
  header[29] = '\xFF';
  // Sector sizes are stored as powers of two: 2^12 is 4096 and, for mini sectors, 2^6 is 64.
  header[30] = 12;
  header[32] = 6;
  Put32(header, 40, 1);
  Put32(header, 44, fat);
  Put32(header, 48, directory);
  // Streams below this cutoff would be looked up in a mini stream. There is none, hence the
  // minimum size for every stream.
  Put32(header, 56, 4096);
  Put32(header, 60, EndOfChain);
  Put32(header, 68, difat ? fat : EndOfChain);
  Put32(header, 72, difat);
  // FAT sector i is simply sector i, so slot and value are the same number.
  for (std::uint32_t i = 0; i < 109; ++i) Put32(header, 76 + 4 * i, i < fat ? i : FreeSect);

  std::string fatBytes(table.size() * 4, '\0');
  for (std::size_t i = 0; i < table.size(); ++i) Put32(fatBytes, 4 * i, table[i]);
  std::string difatBytes(std::size_t{difat} * Sector, '\0');
  for (std::uint32_t d = 0; d < difat; ++d) {
    for (std::uint32_t i = 0; i < PerFat - 1; ++i) {
      // Continues after the header's 109: the second DIFAT sector starts at 109 + 1023 = 1132.
      const std::uint32_t index = 109 + d * (PerFat - 1) + i;
      Put32(difatBytes, d * Sector + 4 * i, index < fat ? index : FreeSect);
    }
    Put32(difatBytes, d * Sector + Sector - 4, d + 1 < difat ? fat + d + 1 : EndOfChain);
  }
  std::string dir(Sector, '\0');
  for (std::size_t e = 0; e < Sector / 128; ++e) {
    const std::size_t at = e * 128;
    // Unused entries need these too, since a zero link would name entry 0, the root.
    Put32(dir, at + 68, NoStream);
    Put32(dir, at + 72, NoStream);
    Put32(dir, at + 76, NoStream);
    if (e >= nodes.size()) continue;
    const Node& node = nodes[e];
    for (std::size_t i = 0; i < node.name.size(); ++i) {
      dir[at + 2 * i] = static_cast<char>(node.name[i] & 0xFF);
      dir[at + 2 * i + 1] = static_cast<char>(node.name[i] >> 8);
    }
    // The length is in bytes and counts the terminator: "Root Entry" has 10 units and stores 22.
    dir[at + 64] = static_cast<char>(2 * (node.name.size() + 1));
    dir[at + 66] = static_cast<char>(node.type);
    // Marks the entry black in the format's red-black tree.
    dir[at + 67] = 1;
    Put32(dir, at + 72, node.right);
    Put32(dir, at + 76, node.child);
    if (e == 0) std::memcpy(&dir[at + 80], rootClsid.data(), 16);
    Put32(dir, at + 116, node.start);
    Put32(dir, at + 120, static_cast<std::uint32_t>(node.size));
    Put32(dir, at + 124, static_cast<std::uint32_t>(node.size >> 32));
  }

  // O_TRUNC drops earlier contents, so that whatever is not written reads as zeros.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("cannot create: ") + std::strerror(errno);
  bool ok = true;
  auto write = [&](std::uint64_t at, const std::string& bytes) {
    // After one failed or short write the later ones are skipped. An empty difatBytes passes, as 0
    // bytes written equals its size.
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(bytes.size());
  };
  auto offsetOf = [](std::uint32_t sector) { return (std::uint64_t{sector} + 1) * Sector; };
  write(0, header);
  write(offsetOf(0), fatBytes);
  write(offsetOf(fat), difatBytes);
  write(offsetOf(directory), dir);
  for (std::size_t k = 0; k < streams.size(); ++k) {
    for (const auto& [offset, bytes] : streams[k].pieces) {
      write(offsetOf(nodes[streamNode[k]].start) + offset, bytes);
    }
  }
  // Extends the file over the last stream's unwritten tail; otherwise it would end at the last
  // piece written.
  ok = ok && ::ftruncate(fd, static_cast<off_t>(offsetOf(next))) == 0;
  ::close(fd);
  return ok ? std::string() : "cannot write the file";
}

std::vector<SparseStream> SparsePartStreams(bool withModelInformation) {
  DocumentLayout layout;
  layout.region = std::string(Sector, '\0');
  const std::string doc = UfrxDoc(layout);
  // A comment of 2020 units makes the database exactly one sector.
  const std::string db = RSeDb(layout.internalName, layout.savedVer8, std::string(2020, 'c'));
  // Sizes are rounded up to whole sectors while the pieces keep their real length, so the padding
  // is a hole.
  std::vector<SparseStream> streams = {
      {"UFRxDoc", (doc.size() + Sector - 1) / Sector * Sector, {{0, doc}}},
      {"RSeStorage/V3/RSeDb", db.size(), {{0, db}}},
  };
  if (withModelInformation) {
    streams.push_back({ModelInformation, Sector, {{0, PropertySetStream({{14, true}})}}});
  }
  return streams;
}

SparseStream SparsePropertySet(
    const std::string& path, std::uint64_t size, std::uint16_t codePage,
    const std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::string>>>& values) {
  const std::uint32_t count = 1 + static_cast<std::uint32_t>(values.size());
  // The property table follows the 48-byte header and the set's size and count (8 bytes), with 8
  // bytes per property. The code page value takes the next 8 bytes, so with two other values the
  // first free offset is 80 + 8 = 88.
  const std::uint64_t codePageAt = 48 + 8 + 8ull * count;
  Bytes head;
  head.U16(0xFFFE).U16(0).U32(0x00020006).Zeros(16).U32(1);
  head.Raw(std::string(16, '\x22')).U32(48);
  // Offsets and size inside the set count from its start at 48, hence the subtraction here and
  // below.
  head.U32(static_cast<std::uint32_t>(size - 48)).U32(count);
  head.U32(1).U32(static_cast<std::uint32_t>(codePageAt - 48));
  for (const auto& [pid, value] : values) {
    head.U32(pid).U32(static_cast<std::uint32_t>(value.first - 48));
  }
  head.U16(2).U16(0).U16(codePage).U16(0);
  SparseStream stream{path, size, {{0, head.Str()}}};
  for (const auto& [pid, value] : values) stream.pieces.push_back(value);
  return stream;
}

namespace {

constexpr std::uint64_t MB = 1 << 20;

// Type, padding and length take 8 bytes, and the text follows without a terminator.
std::string LpStr(std::string_view text) {
  return Bytes().U16(0x1E).U16(0).U32(static_cast<std::uint32_t>(text.size())).Raw(text).Str();
}

}  // namespace

std::vector<SparseStream> DictionaryOf16MNamesPart() {
  constexpr std::uint32_t names = 16u << 20;
  constexpr std::uint64_t dictionary = 48 + 8 + 8 * 3 + 8;
  // Leaves 8 bytes for each claimed name, an id and a length, so "Big" lies past 128 MB. Only the
  // first name is written; the others read as zeros.
  const std::uint64_t value = dictionary + 4 + 8ull * names + 16;
  auto streams = SparsePartStreams();
  streams.push_back(SparsePropertySet(
      UserDefined, (value + Sector) / Sector * Sector, 1252,
      {{0, {dictionary, Bytes().U32(names).U32(2).U32(5).Raw(std::string("Size\0", 5)).Str()}},
       {2, {value, LpStr("Big")}}}));
  return streams;
}

std::vector<SparseStream> ModelInformationOf512MBPart() {
  // The small model information set is left out, because the large one takes its path.
  auto streams = SparsePartStreams(false);
  streams.push_back(
      SparsePropertySet(ModelInformation, 512 * MB, 1200,
                        {{14, {512 * MB - 8, Bytes().U16(0x0B).U16(0).U16(0xFFFF).U16(0).Str()}}}));
  return streams;
}

std::vector<SparseStream> TitleAtTheEndOf128MBPart() {
  auto streams = SparsePartStreams();
  // The value's 8 bytes and the 10 of its text start 20 before the end, which leaves two zero
  // bytes.
  streams.push_back(SparsePropertySet(SummaryInformation, 128 * MB, 1252,
                                      {{2, {128 * MB - 20, LpStr("At the end")}}}));
  return streams;
}

}  // namespace vellum::test
