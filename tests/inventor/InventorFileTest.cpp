// Whole documents written by libgsf: kinds, the streams used, and the streams left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Fixtures.h"
#include "core/Error.h"
#include "core/Text.h"
#include "inventor/InventorFacts.h"
#include "inventor/InventorFile.h"
#include "inventor/PropertySet.h"

namespace vellum {
namespace {

using test::DocumentLayout;
using test::EntryLayout;
using test::StreamData;

// Writes compound files in memory from a layout, reads them back with ReadInventorBytes, and
// compares the facts or the exact error text. PartLayout is the common starting point:
// test::DocumentStreams turns it into streams that a test then edits by position, 0 being UFRxDoc,
// 1 RSeDb and 2 the model information set, so that order matters here. ExpectPartFacts holds the
// facts the unedited layout must give. A missing or damaged database must raise an Error, while a
// damaged or absent set costs only the compacted flag. The last test takes the same route through
// a file on disk.
DocumentLayout PartLayout() {
  DocumentLayout layout;
  layout.savedVer8 = test::Ver8(1, 28, 0x80, 16100);
  layout.createdVer8 = test::Ver8(0, 6, 0x80, 15000);
  layout.internalName = "\xcb\x90\x99\x92\x2b\x20\x5b\x4c\xb0\x01\x2c\x1a\x0a\x83\x45\x05";
  layout.storedPath = "D:\\Vault\\Bracket.ipt";
  return layout;
}

// The sixteen bytes in PartLayout are read as four little-endian 32-bit words, written in order:
// cb 90 99 92 gives 929990CB, 2b 20 5b 4c gives 4C5B202B, then 1A2C01B0 and 0545830A. The dashes
// split the middle words, so this is not the usual GUID field order.
const char* const PartInternalName = "{929990CB-4C5B-202B-1A2C-01B00545830A}";

// Major 28 is shown as the year 2024 (28 + 1996), while 6 stays as it is; 16100 / 100 gives build
// 161 and 15000 / 100 gives 150. Since compacted must be false, a test whose set makes it true
// cannot use this helper.
void ExpectPartFacts(const InventorFacts& facts) {
  EXPECT_EQ(facts.kind, DocumentKind::Part);
  EXPECT_EQ(facts.versionLastSaved, "2024 SP1 (Build 280161100, 161)");
  EXPECT_EQ(facts.versionCreated, "6 (Build 60150000, 150)");
  EXPECT_EQ(facts.internalName, PartInternalName);
  EXPECT_EQ(facts.storedPath, "D:\\Vault\\Bracket.ipt");
  EXPECT_FALSE(facts.compacted);
}

TEST(InventorFileTest, ReadsAPartInBothSectorSizes) {
  for (unsigned sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    const std::string file =
        test::WriteCompoundFile(test::DocumentStreams(PartLayout()), test::PartClsid, sectorSize);
    // Offset 28 holds the byte order mark and offset 30 the sector shift, so the upper half of
    // this word is the shift: 2^9 = 512, 2^12 = 4096. This proves that the writer really used the
    // requested size.
    ASSERT_EQ(test::GetU32(file, 28) >> 16, sectorSize == 512 ? 9u : 12u);
    ExpectPartFacts(ReadInventorBytes(file, "Bracket.ipt"));
  }
}

TEST(InventorFileTest, RootClassNamesTheKind) {
  const std::pair<test::Clsid, DocumentKind> kinds[] = {
      {test::PartClsid, DocumentKind::Part},
      {test::AssemblyClsid, DocumentKind::Assembly},
      {test::DrawingClsid, DocumentKind::Drawing},
      {test::PresentationClsid, DocumentKind::Presentation},
  };
  for (const auto& [clsid, kind] : kinds) {
    const std::string file = test::WriteCompoundFile(test::DocumentStreams(PartLayout()), clsid);
    EXPECT_EQ(ReadInventorBytes(file, "x").kind, kind);
  }
  test::Clsid other = test::PartClsid;
  other[15] = 1;
  const std::string file = test::WriteCompoundFile(test::DocumentStreams(PartLayout()), other);
  try {
    ReadInventorBytes(file, "/data/letter.doc");
    FAIL() << "another class read as a document";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Not an Inventor document: /data/letter.doc");
  }
}

TEST(InventorFileTest, NamesMatchInAnyCase) {
  DocumentLayout layout = PartLayout();
  std::string info = test::ModelInformation;
  for (char& c : info) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each stream is proved found in its own way: the creation build 15000 is passed only to
  // UfrxDoc, the true value under 14 only to the set, and a missing database would raise an error.
  // The version storage also has two digits here, v12.
  const std::vector<StreamData> streams = {
      {"ufrxdoc", test::UfrxDoc(layout)},
      {"rsestorage/v12/RSEDB", test::RSeDb(layout.internalName, layout.savedVer8)},
      {info, test::PropertySetStream({{14, true}})},
  };
  const InventorFacts facts =
      ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x");
  EXPECT_EQ(facts.internalName, PartInternalName);
  EXPECT_EQ(facts.versionCreated, "6 (Build 60150000, 150)");
  EXPECT_TRUE(facts.compacted);
}

TEST(InventorFileTest, NestedCopiesOfDocumentsAreIgnored) {
  DocumentLayout nested = PartLayout();
  // The nested copies differ from PartLayout in name and saved version, and the nested set says
  // compacted, so a fact taken from one of them fails ExpectPartFacts.
  nested.internalName = test::Id16(77);
  nested.savedVer8 = test::Ver8(0, 11, 0x80, 29000);
  std::vector<StreamData> streams = {
      {"LocalDocs/1/RSeStorage/V2/RSeDb", test::RSeDb(nested.internalName, nested.savedVer8)},
      {"LocalDocs/1/UFRxDoc", test::UfrxDoc(nested)},
      {"CacheGraphics/" + test::ModelInformation, test::PropertySetStream({{14, true}})},
      {"RSeStorage/Other/V1/RSeDb", test::RSeDb(nested.internalName, nested.savedVer8)},
  };
  for (StreamData& s : test::DocumentStreams(PartLayout())) streams.push_back(s);
  ExpectPartFacts(ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x"));

  // Without the root copies, the nested ones do not stand in.
  streams.resize(4);
  // Only the four nested streams are left. Both root streams are gone, and the message shows that
  // the missing database is reported before the missing UFRxDoc.
  try {
    ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "n.ipt");
    FAIL() << "nested database taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Damaged Inventor document (RSeDb missing): n.ipt");
  }
}

TEST(InventorFileTest, DocumentStreamInRegularSectors) {
  // Exactly 4096 bytes is the first size kept in the regular FAT rather than the mini stream;
  // 20000 bytes spans many sectors.
  for (std::size_t size : {std::size_t{4095}, std::size_t{4096}, std::size_t{20000}}) {
    SCOPED_TRACE(size);
    DocumentLayout layout = PartLayout();
    EntryLayout e;
    e.path = "D:\\Vault\\Parts\\Pin.ipt";
    // The nine units are D:\Vault\, so the relative part starts at Parts. Checking the second of
    // the two equal entries also shows that the first was read to its exact end.
    e.prefix = 9;
    e.internalName = test::Id16(9);
    layout.entries = {e, e};
    layout.caption = "Bracket (left)";
    const std::size_t bare = test::UfrxDoc(layout).size();
    ASSERT_LT(bare, size);
    // The zero filler makes up the difference between the wanted size and the size without it, so
    // it must be stored byte for byte; the assertion on streams[0] confirms the total.
    layout.region = std::string(size - bare, '\0');
    std::vector<StreamData> streams = test::DocumentStreams(layout);
    ASSERT_EQ(streams[0].bytes.size(), size);
    const InventorFacts facts =
        ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x");
    EXPECT_EQ(facts.caption, "Bracket (left)");
    ASSERT_EQ(facts.references.size(), 2u);
    EXPECT_EQ(facts.references[1].relative, "Parts\\Pin.ipt");
  }
}

TEST(InventorFileTest, ADatabaseOrDocumentStreamNoRealDocumentHasIsDamage) {
  // streams[0] is UFRxDoc, streams[1] RSeDb; facts are never taken from such a file.
  using Change = std::function<void(std::vector<StreamData>&)>;
  auto database = [](Change change) { return change; };
  // Captures by value, because the returned function runs in the loop below, after at and byte
  // have gone out of scope.
  auto patch = [](std::size_t at, char byte) {
    return Change([at, byte](std::vector<StreamData>& s) { s[1].bytes[at] = byte; });
  };
  const std::string header = test::UfrxHeader(PartLayout());
  // The expected texts separate the checks: 56 zero bytes fail on the version, so that size with a
  // comment count of 0 has passed the length check, whereas a stream cut to 40 bytes or followed
  // by two extra bytes fails on its length.
  const struct {
    const char* name;
    Change change;
    const char* what;
  } cases[] = {
      {"no V<n> storage", database([](auto& s) { s[1].path = "RSeStorage/Version1/RSeDb"; }),
       "RSeDb missing"},
      {"cut in its fields", database([](auto& s) { s[1].bytes.resize(40); }), "RSeDb length"},
      {"comment longer than its count", database([](auto& s) { s[1].bytes += "xy"; }),
       "RSeDb length"},
      {"comment count beyond the stream", patch(52, 0x7F), "RSeDb length"},
      {"all zero", database([](auto& s) { s[1].bytes.assign(56, '\0'); }), "RSeDb version"},
      {"saved version flag 0", patch(23, 0), "RSeDb version"},
      {"early build flag 0xC0", patch(39, '\xC0'), "RSeDb version"},
      {"another stream's bytes", database([](auto& s) {
         s[1].bytes = test::PropertySetStream({{14, true}});
       }),
       "RSeDb length"},
      {"no UFRxDoc", [](auto& s) { s.erase(s.begin()); }, "UFRxDoc missing"},
      {"UFRxDoc a storage", [](auto& s) { s[0].path = "UFRxDoc/inner"; }, "UFRxDoc missing"},
      {"empty UFRxDoc", [](auto& s) { s[0].bytes.clear(); }, "UFRxDoc header"},
      {"UFRxDoc cut in its header",
       [&](auto& s) { s[0].bytes = header.substr(0, header.size() - 3); }, "UFRxDoc header"},
  };
  for (const auto& c : cases) {
    std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
    c.change(streams);
    try {
      ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "a.ipt");
      ADD_FAILURE() << c.name << ": read";
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), std::string("Damaged Inventor document (") + c.what + "): a.ipt")
          << c.name;
    }
  }
}

TEST(InventorFileTest, DatabasesOfEveryReleaseShapePass) {
  // The schema follows the release and is not checked: release 11's, 2008's, a later one's, one
  // never seen, with a major release newer than any seen.
  const struct {
    std::uint32_t schema;
    // With flag 0x40 the build comes from the last argument: 10100 gives 101, and the 9000 before
    // it is not used. In the raw record, 0c is major 12, shown as 2008, and 38 63 is 0x6338 =
    // 25400, giving build 254. That record needs its explicit length, since it begins with NUL
    // bytes.
    std::string saved;
    const char* text;
  } cases[] = {
      {0x1D, test::Ver8(0, 11, 0x40, 0, 11800), "11 (Build 110118000, 118)"},
      {0x1E, std::string("\x00\x00\x0c\x80\x38\x63\x00\x00", 8), "2008 (Build 120254000, 254)"},
      {0x1F, test::Ver8(0, 40, 0x80, 10100), "2036 (Build 400101000, 101)"},
      {0x20, test::Ver8(0, 41, 0x40, 9000, 10100), "2037 (Build 410101000, 101)"},
  };
  for (const auto& c : cases) {
    std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
    streams[1].bytes = test::RSeDb(PartLayout().internalName, c.saved, "");
    test::PutU32(streams[1].bytes, 16, c.schema);
    EXPECT_EQ(
        ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x").versionLastSaved,
        c.text);
  }
}

TEST(InventorFileTest, AHeaderWithoutATableReferencesNothing) {
  DocumentLayout layout = PartLayout();
  // Leaves out the references table; such a document is valid and its header facts are still read.
  layout.writeTable = false;
  std::vector<StreamData> streams = test::DocumentStreams(layout);
  const InventorFacts facts =
      ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x");
  ExpectPartFacts(facts);
  EXPECT_TRUE(facts.references.empty());
}

TEST(InventorFileTest, CompactedComesFromTheModelInformation) {
  struct Case {
    std::vector<std::pair<std::uint32_t, bool>> bools;
    bool compacted;
  };
  // The pair with 13 shows that a true value under another identifier does not count, and the
  // empty list that a set without 14 reads as false.
  const Case cases[] = {
      {{{14, true}}, true}, {{{14, false}}, false}, {{{13, true}}, false}, {{}, false}};
  for (const Case& c : cases) {
    std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
    streams[2].bytes = test::PropertySetStream(c.bools);
    EXPECT_EQ(ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x").compacted,
              c.compacted);
  }
  std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
  streams.pop_back();
  EXPECT_FALSE(ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x").compacted);
}

TEST(PropertySetTest, ReadsValuesByIdentifier) {
  const std::string stream = test::PropertySetStream({{14, true}, {15, false}});
  const PropertySet set(stream, "x");
  EXPECT_EQ(set.Bool(14), true);
  EXPECT_EQ(set.Bool(15), false);
  // nullopt keeps an absent property apart from a stored false. The code page is present but is an
  // integer, so Bool gives nullopt for it too.
  EXPECT_EQ(set.Bool(16), std::nullopt);
  EXPECT_EQ(set.Integer(PropertySet::PID_CODEPAGE), 1200);
  EXPECT_EQ(set.Bool(PropertySet::PID_CODEPAGE), std::nullopt);

  // A UTF-16 text (code page 1200) appended as PID 5.
  test::Bytes text;
  // The stream header takes 28 bytes, then come a 16-byte format id and the 4-byte offset, so the
  // set starts at 28 + 16 + 4 = 48.
  text.U16(0xFFFE).U16(0).U32(0x00020006).Zeros(16).U32(1).Raw(std::string(16, '\x11')).U32(48);
  // The set size is 8 for size and count, 16 for two identifier and offset pairs, 8 for the code
  // page value and 20 for the text. Offsets count from the start of the set: 8 + 16 = 24 for the
  // code page, 24 + 8 = 32 for the text.
  text.U32(8 + 16 + 8 + 20).U32(2).U32(1).U32(24).U32(5).U32(32);
  text.U16(2).U16(0).U16(1200).U16(0);
  // The length is in bytes: five characters and a NUL make 6 units, or 12 bytes. The NUL is not
  // part of the value returned.
  text.U16(0x1E).U16(0).U32(12).U16('P').U16('-').U16('1').U16('0').U16('0').U16(0);
  EXPECT_EQ(PropertySet(text.Str(), "x").Text(5), "P-100");
}

TEST(PropertySetTest, StructuresOutsideTheStreamAreErrors) {
  const std::string good = test::PropertySetStream({{14, true}});
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;  // 0xFFFFFFFF: cut the stream at `at` instead
  };
  // The set starts at 48 with its size, followed by the count at 52 and the pairs from 56, so 48 +
  // 8 + 12 = 68 is the offset field of the second pair.
  const Case cases[] = {
      {"short header", 20, 0xFFFFFFFF},
      {"set offset beyond the stream", 44, 4000},
      {"set size beyond the stream", 48, 100000},
      {"property count beyond the set", 52, 0x80000000},
      {"property offset beyond the set", 48 + 8 + 12, 5000},
      {"set cut short", 60, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    if (c.value == 0xFFFFFFFF) {
      bad.resize(c.at);
    } else {
      test::PutU32(bad, c.at, c.value);
    }
    try {
      const PropertySet set(bad, "p.ipt");
      set.Bool(14);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(e.Description().rfind("Damaged property set (", 0), 0u) << c.name;
      EXPECT_NE(e.Description().find("): p.ipt"), std::string::npos) << c.name;
    }
  }
}

TEST(InventorFileTest, ADamagedModelInformationCostsOnlyTheCompactedFlag) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* problem;
  };
  const Case cases[] = {
      {"set offset beyond the stream", [](std::string& s) { test::PutU32(s, 44, 4000); },
       "Damaged property set (set offset): x.ipt"},
      {"wrong byte order", [](std::string& s) { s[0] = 'X'; },
       "Damaged property set (byte order): x.ipt"},
      {"cut in the header", [](std::string& s) { s.resize(30); },
       "Damaged property set (header): x.ipt"},
      {"property offset beyond the set", [](std::string& s) { test::PutU32(s, 48 + 8 + 4, 5000); },
       "Damaged property set (property offset): x.ipt"},
  };
  for (const Case& c : cases) {
    std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
    streams[2].bytes = test::PropertySetStream({{14, true}});
    c.damage(streams[2].bytes);
    InventorFacts facts;
    ASSERT_NO_THROW(
        facts = ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x.ipt"))
        << c.name;
    ExpectPartFacts(facts);
    EXPECT_FALSE(facts.compacted) << c.name;
    EXPECT_EQ(facts.problem, c.problem) << c.name;
  }
  // A sound set leaves no problem behind.
  std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
  streams[2].bytes = test::PropertySetStream({{14, true}});
  const InventorFacts facts =
      ReadInventorBytes(test::WriteCompoundFile(streams, test::PartClsid), "x.ipt");
  EXPECT_TRUE(facts.compacted);
  EXPECT_EQ(facts.problem, std::nullopt);
}

// A file read from disk is named in its errors only when one is raised: each kind of error still
// names it, its path converted as every description's (a byte that is no UTF-8 becomes U+FFFD).
TEST(InventorFileTest, ErrorsOfAFileOnDiskNameItsPath) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vellum-named-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Br\xff.ipt").string();
  const std::string name = LocaleToUtf8(path);
  // If the conversion left the path unchanged, the comparisons below could not tell a converted
  // name from a raw one.
  ASSERT_NE(name, path);
  // The temporary stream is closed at the end of the statement, so the bytes are written out
  // before the next read; opening it replaces the former contents.
  auto write = [&](const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  auto errorOf = [&]() -> std::string {
    try {
      ReadInventorFile(path);
    } catch (const Error& e) {
      return e.Description();
    }
    return "read without error";
  };

  std::vector<StreamData> streams = test::DocumentStreams(PartLayout());
  streams[2].bytes = test::PropertySetStream({{14, true}});
  streams[2].bytes[0] = 'X';
  write(test::WriteCompoundFile(streams, test::PartClsid));
  EXPECT_EQ(ReadInventorFile(path).problem, "Damaged property set (byte order): " + name);

  streams = test::DocumentStreams(PartLayout());
  streams.erase(streams.begin() + 1);  // RSeDb
  write(test::WriteCompoundFile(streams, test::PartClsid));
  EXPECT_EQ(errorOf(), "Damaged Inventor document (RSeDb missing): " + name);

  std::string bytes = test::WriteCompoundFile(test::DocumentStreams(PartLayout()), test::PartClsid);
  test::PutU32(bytes, 48, 0x7FFFFFF0);  // the first directory sector
  write(bytes);
  EXPECT_EQ(errorOf(), "Damaged compound file (sector number out of range): " + name);

  write(std::string(1024, 'x'));
  EXPECT_EQ(errorOf(), "Not an Inventor document (not a compound file): " + name);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellum
