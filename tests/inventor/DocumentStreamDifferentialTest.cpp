// The tuned document-stream scan against the plain reading: real, generated and mutated streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "Fixtures.h"
#include "PlainDocumentStream.h"
#include "core/Error.h"
#include "core/Text.h"
#include "inventor/CompoundFile.h"
#include "inventor/DocumentStream.h"

namespace vellum {
namespace {

using test::Bytes;
// Compares both parses of each stream; reports the first few differences only.
class Differ {
 public:
  void Check(std::string_view stream, const std::string& what) {
    ++checked_;
    const std::string tuned = test::plain::Outcome(ParseDocumentStream, stream);
    const std::string plain = test::plain::Outcome(test::plain::ParseDocumentStream, stream);
    if (tuned == plain) return;
    if (++differences_ <= 3)
      ADD_FAILURE() << what << "\ntuned:\n" << tuned << "\nplain:\n" << plain;
  }
  ~Differ() { EXPECT_EQ(differences_, 0) << "streams that differ, of " << checked_; }

 private:
  int checked_ = 0;
  int differences_ = 0;
};

// The UFRxDoc streams of the samples.
std::vector<std::pair<std::string, std::string>> SampleStreams() {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> streams;
  const fs::path samples = VELLUM_SAMPLES_DIR;
  std::ifstream list(samples / "expected.tsv");
  std::string line;
  std::getline(list, line);
  while (std::getline(list, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    std::ifstream in(samples / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      CompoundFile file = CompoundFile::FromBytes(bytes, name);
      if (auto id = file.FindChild(CompoundFile::RootId, u"UFRxDoc"))
        streams.emplace_back(name, file.ReadStream(*id));
    } catch (const Error&) {
      // Not a compound file: the samples hold one on purpose.
    }
  }
  return streams;
}

// Texts on both sides of the eight- and four-unit steps of the tuned conversion.
const std::u16string StepTexts[] = {
    u"a",
    u"Nut",
    u"Bolt",
    u"Washer7",
    u"Bracket-",
    u"Bracket-Left-Long",
    u"é",
    u"Müßig",
    u"abcé",
    u"abcdefgé",
    u"Grüße aus Köln, ü ß",
    u"Деталь",
    u"Сборочная единица",
    u"零件",
    u"零件组装图纸第一版本",
    u"😀",
    u"Part 😀 𝔸𝔹 mixed text",
    u"ab\u00A0\u00FF\u0100\u07FF\u0800\uFFFD",
};

std::string Entry(const std::u16string& path, std::int32_t prefix, const std::u16string& location,
                  const std::u16string& display, std::uint32_t refId, std::uint32_t flags,
                  const std::u16string& row = u"") {
  Bytes b;
  b.Units16(path).U32(static_cast<std::uint32_t>(prefix)).Units16(location).U16(1);
  b.Units16(display).U32(0).U16(0).U16(0).Raw(test::Id16(static_cast<std::uint8_t>(refId)));
  b.Raw(test::Id16(9)).U32(refId).U32(1).U32(3).U32(flags);
  if ((flags & 0x20) != 0) b.Units16(row).U32(1);
  return b.Str();
}

std::string Header(const std::u16string& storedPath) {
  test::DocumentLayout layout;
  layout.storedPath.clear();
  std::string h = test::UfrxHeader(layout);
  // The fixture's header ends in an empty path and a u16: the path's units go in its place.
  h.resize(h.size() - 6);
  return h + Bytes().Units16(storedPath).U16(7).Str();
}

// Bytes with single zeros but never two in a row: no table or caption can begin inside them,
// while the maps still meet zero bytes everywhere.
std::string Filler(std::mt19937& random, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const bool zero = random() % 4 == 0 && (i == 0 || s[i - 1] != 0);
    s[i] = zero ? '\0' : static_cast<char>(1 + random() % 255);
  }
  return s;
}

std::string Table(std::size_t entries, const std::u16string& caption = u"",
                  const std::u16string& text = u"a") {
  Bytes b;
  b.U32(static_cast<std::uint32_t>(entries)).Units16(caption).U32(0);
  for (std::size_t i = 0; i < entries; ++i) {
    b.Raw(Entry(text, -1, u"", u"", static_cast<std::uint32_t>(i % 90 + 1), 1));
  }
  return b.Str();
}

// A generated stream and what it must give.
struct Generated {
  std::string name;
  std::string stream;
  std::size_t references;
  std::u16string caption;
};

// Streams built around every boundary the tuned scan has.
std::vector<Generated> GeneratedStreams() {
  std::vector<Generated> streams;
  std::mt19937 random(7);
  const std::string header = Header(u"C:\\Work\\Doc.ipt");
  auto add = [&](std::string name, const std::string& body, std::size_t references,
                 std::u16string caption = u"") {
    streams.push_back({std::move(name), header + body, references, std::move(caption)});
  };

  // Texts in every field, the stored path and both kinds of caption.
  for (const std::u16string& t : StepTexts) {
    const std::u16string path = u"C:\\Work\\" + t;
    streams.push_back({"stored path", Header(t) + Table(1), 1, u""});
    Bytes table;
    table.U32(4).Units16(t).U32(0);
    table.Raw(Entry(path, 8, t, t, 1, 1));
    table.Raw(Entry(t, -1, u"", u"", 2, 0x21, t));
    table.Raw(Entry(path + u"\\" + t, 3, u"Workspace", u"", 3, 0x10));
    table.Raw(Entry(t + t, static_cast<std::int32_t>(t.size()), u"", t + t, 4, 1));
    add("texts", table.Str() + Filler(random, 40), 4, t);
    add("caption", Bytes().U32(0).Units16(t).U32(0).Str() + Filler(random, 40), 0, t);
  }

  // Captions of 255, 256 and 257 units, ASCII and not, of tables and alone.
  for (std::size_t n : {255, 256, 257}) {
    for (char16_t c : {u'x', u'é', u'零'}) {
      const std::u16string caption(n, c);
      const bool fits = n <= 256;
      add("table caption", Filler(random, 30) + Table(2, caption), fits ? 2 : 0,
          fits ? caption : u"");
      add("caption", Filler(random, 30) + Bytes().U32(0).Units16(caption).U32(0).Str(), 0,
          fits ? caption : u"");
    }
  }

  // Tables of 255 to 512 entries in streams of 19 to 40 KB, around the point from which counts
  // of 256 and more fit.
  for (std::size_t n : {255, 256, 257, 300, 511, 512}) {
    for (std::size_t pad : {0, 2000, 9000}) add("long table", Filler(random, pad) + Table(n), n);
  }
  const std::size_t room = 256 * 74;
  for (std::size_t size = room - 80; size <= room + 80; size += 4) {
    const std::string table = Table(200);
    add("table near the count bound", Filler(random, size - table.size()) + table, 200);
  }

  // Tables and captions at every offset of a 64-byte word.
  for (std::size_t lead = 0; lead < 130; ++lead) {
    add("table at offset", Filler(random, lead) + Table(3, u"Cover") + Filler(random, lead % 7), 3,
        u"Cover");
    add("caption at offset",
        Filler(random, lead) + Bytes().U32(0).Units16(u"Cover").U32(0).Str() +
            Filler(random, lead % 5),
        0, u"Cover");
  }

  // Stream sizes around 4 KB and around the largest maps kept inline, the table last.
  const std::size_t inlineBytes = header.size() + 130 * 64;
  for (std::size_t around : {std::size_t{4096}, inlineBytes}) {
    for (std::size_t size = around - 64; size <= around + 64; size += 4) {
      const std::string table = Table(2, u"Last");
      add("sized", Filler(random, size - header.size() - table.size()) + table, 2, u"Last");
      const std::string caption = Bytes().U32(0).Units16(u"Last").U32(0).Str();
      add("sized caption", Filler(random, size - header.size() - caption.size()) + caption, 0,
          u"Last");
    }
  }
  return streams;
}

TEST(DocumentStreamDifferentialTest, SampleStreamsReadAlike) {
  const auto streams = SampleStreams();
  if (streams.empty()) GTEST_SKIP() << "no samples";
  Differ differ;
  for (const auto& [name, stream] : streams) differ.Check(stream, name);
}

TEST(DocumentStreamDifferentialTest, GeneratedStreamsReadAlike) {
  Differ differ;
  for (const Generated& g : GeneratedStreams()) {
    differ.Check(g.stream, g.name);
    // The plain reading finds what each stream was built to hold.
    const std::optional<DocumentStream> d = test::plain::ParseDocumentStream(g.stream, "doc.ipt");
    ASSERT_TRUE(d) << g.name;
    EXPECT_EQ(d->references.size(), g.references) << g.name;
    EXPECT_EQ(d->caption, Utf16ToUtf8(g.caption)) << g.name;
  }
}

TEST(DocumentStreamDifferentialTest, LargeTablesReadAlike) {
  // Any count whose entries fit in the bytes left is a table, far beyond the largest seen; one
  // entry cut off, the count no longer fits and there is no table.
  const std::string header = Header(u"C:\\Work\\Doc.ipt");
  std::mt19937 random(11);
  Differ differ;
  for (std::size_t n : {20000, 20001, 65535, 65536, 100000}) {
    const std::string stream = header + Filler(random, 100) + Table(n, u"Big");
    const std::string name = std::to_string(n) + " entries";
    differ.Check(stream, name);
    const std::optional<DocumentStream> d = test::plain::ParseDocumentStream(stream, "doc.ipt");
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(d->references.size(), n) << name;
    EXPECT_EQ(d->caption, "Big") << name;
    const std::string cut = stream.substr(0, stream.size() - 40);
    differ.Check(cut, name + ", the last cut");
    EXPECT_TRUE(test::plain::ParseDocumentStream(cut, "doc.ipt")->references.empty()) << name;
  }
}

TEST(DocumentStreamDifferentialTest, MutatedStreamsReadAlike) {
  std::vector<std::string> pool;
  for (Generated& g : GeneratedStreams()) pool.push_back(std::move(g.stream));
  for (auto& [name, stream] : SampleStreams()) {
    if (stream.size() <= (1u << 16)) pool.push_back(std::move(stream));
  }
  std::mt19937 random(2026);
  const std::uint32_t values[] = {
      0,      1,       2,    255,  256,        257,       20000, 20001, 1u << 20, (1u << 20) + 1,
      0xFFFF, 0x10000, 1000, 1001, 0xFFFFFFFF, 0x0055005C};
  Differ differ;
  for (int round = 0; round < 3000; ++round) {
    std::string s = pool[random() % pool.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes && !s.empty(); ++k) {
      const std::size_t at = random() % s.size();
      switch (random() % 5) {
        case 0:
          s[at] = static_cast<char>(random());
          break;
        case 1:
          if (at + 4 <= s.size()) test::PutU32(s, at, values[random() % std::size(values)]);
          break;
        case 2:
          s.resize(at);
          break;
        case 3:
          s.insert(at, random() % 16, static_cast<char>(random() % 3));
          break;
        default:
          s.erase(at, random() % 16);
          break;
      }
    }
    differ.Check(s, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace vellum
