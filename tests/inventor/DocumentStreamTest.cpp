// The document stream: its header fields, the references table and the caption rules.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "core/Error.h"
#include "inventor/DocumentStream.h"

namespace vellum {
namespace {

using test::Bytes;
using test::DocumentLayout;
using test::EntryLayout;
using namespace std::string_view_literals;

// Turns an undecoded header into an exception, so a test stops there instead of dereferencing an
// empty optional. The name "doc.iam" passed here is the one the error text in the last test ends
// with.
DocumentStream Parse(const std::string& stream) {
  std::optional<DocumentStream> d = ParseDocumentStream(stream, "doc.iam");
  if (!d) throw std::runtime_error("header not decoded");
  return *d;
}

// An assembly's table: a component, an iPart member with its row, and the factory.
DocumentLayout AssemblyLayout() {
  // Each call builds a fresh layout, so a test may change entries or versions without touching
  // another test or another case of its own loop.
  DocumentLayout layout;
  layout.storedPath = "C:\\Users\\me\\Project\\Top.iam";
  layout.region = Bytes().U32(0).U32(3).U16(9).Zeros(11).U32(2).Str();
  EntryLayout component;
  component.path = "C:\\Users\\me\\Project\\Parts\\Bolt.ipt";
  // The prefix counts the leading units of the path that form the root: "C:\Users\me\Project\" is
  // 20 units long, which leaves "Parts\Bolt.ipt" as the relative part.
  component.prefix = 20;
  component.locationName = "Workspace";
  component.locationKind = 1;
  component.internalName = test::Id16(7);
  component.refId = 11;
  EntryLayout member;
  member.path = "C:\\Users\\me\\Project\\Bolts\\Bolt-02.ipt";
  member.displayName = "Bolt M3";
  member.internalName = test::Id16(8);
  member.refId = 12;
  // Bit 0x20 says that the entry goes on after its flags with a row text and one more u32. 0x21
  // has it and the factory's 0x10 does not, so the factory must read back with an empty row.
  member.flags = 0x21;
  member.memberRow = "Bolt-02";
  // Equal to the factory entry's refId below; change the two together.
  member.factoryRef = 13;
  EntryLayout factory;
  factory.path = "\\\\server\\share\\Bolts.ipt";
  factory.linkKind = 0x2000;
  factory.refId = 13;
  factory.flags = 0x10;
  layout.entries = {component, member, factory};
  return layout;
}

TEST(DocumentStreamTest, ReadsTheHeaderAndTheReferencesInOrder) {
  const DocumentStream d = Parse(test::UfrxDoc(AssemblyLayout()));
  EXPECT_EQ(d.schema, 12);
  EXPECT_EQ(VersionText(d.created), "2016 (Build 200138000, 138)");
  EXPECT_EQ(d.storedPath, "C:\\Users\\me\\Project\\Top.iam");
  EXPECT_EQ(d.caption, "");
  ASSERT_EQ(d.references.size(), 3u);

  const StoredReference& component = d.references[0];
  EXPECT_EQ(component.path, "C:\\Users\\me\\Project\\Parts\\Bolt.ipt");
  EXPECT_TRUE(component.hasRoot);
  EXPECT_EQ(component.root, "C:\\Users\\me\\Project\\");
  EXPECT_EQ(component.relative, "Parts\\Bolt.ipt");
  EXPECT_EQ(component.locationName, "Workspace");
  EXPECT_EQ(component.locationKind, 1);
  EXPECT_EQ(component.flags, 1u);

  const StoredReference& member = d.references[1];
  // No prefix was set for this entry, so it has no root and the relative part is the whole path.
  EXPECT_FALSE(member.hasRoot);
  EXPECT_EQ(member.relative, member.path);
  EXPECT_EQ(member.displayName, "Bolt M3");
  EXPECT_EQ(member.memberRow, "Bolt-02");
  EXPECT_EQ(member.flags, 0x21u);

  const StoredReference& factory = d.references[2];
  EXPECT_EQ(factory.path, "\\\\server\\share\\Bolts.ipt");
  EXPECT_EQ(factory.internalName, "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(factory.memberRow, "");
}

TEST(DocumentStreamTest, TextsDropOneStoredNulAndKeepNonAscii) {
  DocumentLayout layout;
  EntryLayout e;
  // "C:\Проект\Деталь.ipt" in UTF-16 with a stored NUL.
  const std::u16string path = u"C:\\Проект\\Деталь.ipt";
  Bytes entry;
  // The stored length includes the NUL: the path has 20 units, so 21 is written and the loop's 20
  // units are followed by U16(0). The reader has to drop that last unit, or the path would end in
  // a NUL.
  entry.U32(static_cast<std::uint32_t>(path.size() + 1));
  for (char16_t u : path) entry.U16(u);
  // The prefix of 3 covers "C:\" and counts UTF-16 units, not UTF-8 bytes. The second Text16 is a
  // display name that stores nothing but a NUL and must read back as empty.
  entry.U16(0).U32(3).Text16("").U16(0).Text16("", true).U32(0).U16(0).U16(0);
  entry.Raw(test::Id16(3)).Raw(test::Id16(4)).U32(5).U32(1).U32(1).U32(1);
  layout.writeTable = false;
  // With writeTable off, the region carries the table by hand: a count of 1, an empty caption, a
  // zero u32, then the entry.
  layout.region = Bytes().U32(1).Text16("").U32(0).Raw(entry.Str()).Str();
  const DocumentStream d = Parse(test::UfrxDoc(layout));
  ASSERT_EQ(d.references.size(), 1u);
  EXPECT_EQ(d.references[0].path, "C:\\Проект\\Деталь.ipt");
  EXPECT_EQ(d.references[0].root, "C:\\");
  EXPECT_EQ(d.references[0].relative, "Проект\\Деталь.ipt");
  EXPECT_EQ(d.references[0].displayName, "");
}

TEST(DocumentStreamTest, CaptionOfTheTable) {
  DocumentLayout layout = AssemblyLayout();
  layout.caption = "Small_Side_Piece";
  EXPECT_EQ(Parse(test::UfrxDoc(layout)).caption, "Small_Side_Piece");
}

TEST(DocumentStreamTest, CaptionWithoutReferences) {
  struct Case {
    const char* name;
    std::string region;
    const char* caption;
  };
  // A caption on its own has the shape zero u32, text, zero u32, and neighbours can share a zero.
  // After "D:\Other\Thing.ipt" the text "Thing" has exactly that shape and is still refused
  // because of the path before it, while "Cover" is taken because it comes before the path. The
  // leading 7 in the second case shows that the shape need not start the region.
  const Case cases[] = {
      {"empty table", Bytes().U32(0).Text16("").U32(0).Zeros(40).Str(), ""},
      {"caption of an empty table", Bytes().U32(7).U32(0).Text16("Bracket").U32(0).Zeros(40).Str(),
       "Bracket"},
      // The same shape after an absolute path belongs to a link to a foreign file.
      {"only after an absolute path",
       Bytes()
           .U32(0)
           .Text16("")
           .U32(0)
           .Text16("D:\\Other\\Thing.ipt")
           .U32(0)
           .Text16("Thing")
           .U32(0)
           .Str(),
       ""},
      {"before an absolute path",
       Bytes()
           .U32(0)
           .Text16("Cover")
           .U32(0)
           .Text16("\\\\srv\\x\\Thing.ipt")
           .U32(0)
           .Text16("Thing")
           .U32(0)
           .Str(),
       "Cover"},
      {"control characters are no caption",
       Bytes().U32(0).Raw(Bytes().U32(2).U16(1).U16(2).Str()).U32(0).Zeros(20).Str(), ""},
  };
  for (const Case& c : cases) {
    DocumentLayout layout;
    layout.writeTable = false;
    layout.region = c.region;
    const DocumentStream d = Parse(test::UfrxDoc(layout));
    EXPECT_EQ(d.caption, c.caption) << c.name;
    EXPECT_TRUE(d.references.empty()) << c.name;
  }
}

TEST(DocumentStreamTest, UpdateLettersInBothRecordsAndNoneBeforeRelease12) {
  struct Case {
    std::string saved, created;
    const char* savedText;
    const char* createdText;
  };
  using test::Ver8;
  // The last argument divided by 100 is the build: 0x7469 is 29801, which gives 298. The fourth
  // argument gives the letter, 1 for A and 3 for C, as the two versions of build 271 show.
  // Releases 6, 8 and 9 hold 1000, 7 and 5 there and must show no letter. The second argument is
  // the release, shown as a year for the later ones: 30 becomes 2026.
  const Case cases[] = {
      {Ver8(20, 30, 0x40, 1, 0x7469), Ver8(30, 29, 0x40, 3, 0x8b11),
       "2026.2 (Build 302298010, 298A)", "2025.3 (Build 293356030, 356C)"},
      {Ver8(20, 27, 0x40, 3, 0x69dd), Ver8(20, 27, 0x40, 1, 0x69dd),
       "2023.2 (Build 272271030, 271C)", "2023.2 (Build 272271010, 271A)"},
      // Templates of releases 6, 8 and 9 saved with a later release.
      {Ver8(20, 30, 0x40, 1, 0x7469), Ver8(0, 6, 0x40, 1000, 15000),
       "2026.2 (Build 302298010, 298A)", "6 (Build 60150000, 150)"},
      {Ver8(0, 28, 0x80, 22099), Ver8(1, 8, 0x40, 7, 21005), "2024 (Build 280220000, 220)",
       "8 SP1 (Build 80210100, 210)"},
      {Ver8(0, 28, 0x80, 22099), Ver8(0, 9, 0x40, 5, 15000), "2024 (Build 280220000, 220)",
       "9 (Build 90150000, 150)"},
  };
  for (const Case& c : cases) {
    DocumentLayout layout = AssemblyLayout();
    layout.savedVer8 = c.saved;
    layout.createdVer8 = c.created;
    const DocumentStream d = Parse(test::UfrxDoc(layout));
    EXPECT_EQ(VersionText(d.saved), c.savedText);
    EXPECT_EQ(VersionText(d.created), c.createdText);
  }
}

TEST(DocumentStreamTest, RunsThatOnlyLookLikeTablesAreNone) {
  // One entry of a table changed as false tables differ from real ones; the bounds themselves
  // still pass.
  struct Case {
    const char* name;
    void (*change)(EntryLayout&);
    bool table;
  };
  // The strings with a NUL are built with an explicit length, since a plain literal would end at
  // the NUL and the case would test nothing. 0x0055005C is the two UTF-16 units of "\U" read as
  // one u32, which is what a scan meets inside a path. 0xFFDF is the largest 16-bit value without
  // bit 0x20, the one that calls for a row.
  const Case cases[] = {
      {"as stored", [](EntryLayout&) {}, true},
      {"NUL in the path", [](EntryLayout& e) { e.path = std::string("C:\\a\0b.ipt", 10); }, false},
      {"NUL in the location name",
       [](EntryLayout& e) { e.locationName = std::string("Work\0space", 10); }, false},
      {"NUL in the member row",
       [](EntryLayout& e) {
         e.flags = 0x21;
         e.memberRow = std::string("R\0w", 3);
       },
       false},
      {"ref id 2^20", [](EntryLayout& e) { e.refId = 1u << 20; }, true},
      {"ref id above 2^20", [](EntryLayout& e) { e.refId = (1u << 20) + 1; }, false},
      {"ref id of UTF-16 text", [](EntryLayout& e) { e.refId = 0x0055005C; }, false},
      {"flags 0xFFFF less 0x20", [](EntryLayout& e) { e.flags = 0xFFDF; }, true},
      {"flags above 0xFFFF", [](EntryLayout& e) { e.flags = 0x10001; }, false},
      {"m of 1000", [](EntryLayout& e) { e.m = 1000; }, true},
      {"m above 1000", [](EntryLayout& e) { e.m = 1001; }, false},
      {"location kind 4", [](EntryLayout& e) { e.locationKind = 4; }, true},
      {"location kind 5", [](EntryLayout& e) { e.locationKind = 5; }, false},
  };
  for (const Case& c : cases) {
    DocumentLayout layout = AssemblyLayout();
    // The change goes to the middle entry, so a reader that kept the good entry before it would
    // give 1 reference. The rule is all or nothing: 3 or 0.
    c.change(layout.entries[1]);
    const DocumentStream d = Parse(test::UfrxDoc(layout));
    EXPECT_EQ(d.references.size(), c.table ? 3u : 0u) << c.name;
  }
}

TEST(DocumentStreamTest, UnpairedSurrogatesMakeNoEntry) {
  struct Case {
    std::u16string displayName;
    bool table;
  };
  // 0xD83D is a high surrogate and 0xDE00 a low one. The cases are a proper pair, a high at the
  // end of the text, a low with no high before it, and two highs before one low, where the second
  // high pairs up and the first stays alone.
  const Case cases[] = {
      {u"Bolt \U0001F600", true},
      {std::u16string(u"Bolt ") + char16_t(0xD83D), false},
      {std::u16string(u"Bolt ") + char16_t(0xDE00) + u"x", false},
      {std::u16string(1, char16_t(0xD83D)) + char16_t(0xD83D) + char16_t(0xDE00), false},
  };
  for (const Case& c : cases) {
    Bytes entry;
    // Units16 writes the units as given, so an unpaired surrogate reaches the stream. The prefix
    // 0xFFFFFFFF is -1, meaning no root.
    entry.Text16("C:\\Bolt.ipt").U32(0xFFFFFFFF).Text16("").U16(0).Units16(c.displayName);
    entry.U32(0).U16(0).U16(0).Raw(test::Id16(3)).Raw(test::Id16(4)).U32(5).U32(1).U32(1);
    entry.U32(1);
    DocumentLayout layout;
    layout.writeTable = false;
    layout.region = Bytes().U32(1).Text16("").U32(0).Raw(entry.Str()).Str();
    const DocumentStream d = Parse(test::UfrxDoc(layout));
    ASSERT_EQ(d.references.size(), c.table ? 1u : 0u);
    if (c.table) {
      EXPECT_EQ(d.references[0].displayName, "Bolt \xF0\x9F\x98\x80");
    }
  }
}

TEST(DocumentStreamTest, CaptionsAreJudgedOnEveryStoredUnit) {
  struct Case {
    const char* name;
    std::string region;
    const char* caption;
  };
  // The sv suffix keeps the NULs inside the literals, which would otherwise cut the text short. In
  // "after a refused one" the zero that closes the refused text is also the zero that opens
  // "Cover", so a scan that skipped past the whole refused run would miss the caption.
  const Case cases[] = {
      // A stored trailing NUL: no caption, whatever its other units.
      {"trailing NUL", Bytes().U32(0).Units16(u"\u0600\0"sv).U32(0).Zeros(20).Str(), ""},
      {"trailing NUL after text", Bytes().U32(0).Text16("Cover", true).U32(0).Zeros(20).Str(), ""},
      {"inner NUL", Bytes().U32(0).Units16(u"Co\0er"sv).U32(0).Zeros(20).Str(), ""},
      {"unpaired surrogate",
       Bytes().U32(0).Units16(std::u16string(u"Cover") + char16_t(0xD800)).U32(0).Zeros(20).Str(),
       ""},
      // The next candidate after a refused one still counts.
      {"after a refused one",
       Bytes().U32(0).Units16(u"\u0600\0"sv).U32(0).Text16("Cover").U32(0).Zeros(20).Str(),
       "Cover"},
      {"astral", Bytes().U32(0).Units16(u"\U0001F600").U32(0).Zeros(20).Str(), "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    DocumentLayout layout;
    layout.writeTable = false;
    layout.region = c.region;
    EXPECT_EQ(Parse(test::UfrxDoc(layout)).caption, c.caption) << c.name;
  }
  // A table whose caption stores a NUL is no table.
  DocumentLayout layout = AssemblyLayout();
  layout.writeTable = false;
  // The same entry reads well in the assembly's table, so the NUL stored after "Top" is the only
  // reason for refusal.
  layout.region =
      Bytes().U32(1).Text16("Top", true).U32(0).Raw(test::EntryBytes(layout.entries[0])).Str();
  EXPECT_TRUE(Parse(test::UfrxDoc(layout)).references.empty());
}

TEST(DocumentStreamTest, SchemaEightStoresShortFlags) {
  DocumentLayout layout = AssemblyLayout();
  // The stored path comes near the end of the header and the table after it, so a flags field read
  // with the wrong width would shift both. The checks on path and reference count catch that.
  layout.schema = 8;
  layout.createdVer8 = test::Ver8(0, 11, 0x80, 29000);
  const DocumentStream d = Parse(test::UfrxDoc(layout));
  EXPECT_EQ(d.storedPath, "C:\\Users\\me\\Project\\Top.iam");
  EXPECT_EQ(VersionText(d.created), "11 (Build 110290000, 290)");
  EXPECT_EQ(d.references.size(), 3u);
}

TEST(DocumentStreamTest, TruncatedStreamsGiveWhatTheyHold) {
  const std::string whole = test::UfrxDoc(AssemblyLayout());
  const std::size_t header = test::UfrxHeader(AssemblyLayout()).size();
  // Inside the header: nothing decoded, no error.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{40}, header - 1}) {
    EXPECT_FALSE(ParseDocumentStream(whole.substr(0, cut), "doc.iam")) << cut;
  }
  // Inside the last entry: the table does not parse, so no references.
  const DocumentStream d = Parse(whole.substr(0, whole.size() - 10));
  EXPECT_TRUE(d.references.empty());
  EXPECT_EQ(d.storedPath, "C:\\Users\\me\\Project\\Top.iam");
}

TEST(DocumentStreamTest, CountsBeyondTheEntriesFindNoTable) {
  DocumentLayout layout = AssemblyLayout();
  layout.writeTable = false;
  // A count of 20000 over a single entry cannot fit in the bytes left. That is an ordinary miss,
  // so Parse must return without an error here, unlike in the hostile case below.
  layout.region =
      Bytes().U32(20000).Text16("").U32(0).Raw(test::EntryBytes(layout.entries[0])).Str();
  const DocumentStream d = Parse(test::UfrxDoc(layout));
  EXPECT_TRUE(d.references.empty());
}

TEST(DocumentStreamTest, TablesBeyondTwentyThousandEntriesAreRead) {
  for (std::size_t n : {20000, 20001, 100000}) {
    DocumentLayout layout;
    for (std::size_t i = 0; i < n; ++i) {
      EntryLayout e;
      e.path = "C:\\Work\\Part-" + std::to_string(i) + ".ipt";
      // Ids run from 1 to 1000 and then repeat, which stays far below the 2^20 limit and shows
      // that duplicate ids do not spoil a table.
      e.refId = static_cast<std::uint32_t>(i % 1000 + 1);
      layout.entries.push_back(e);
    }
    const DocumentStream d = Parse(test::UfrxDoc(layout));
    ASSERT_EQ(d.references.size(), n);
    EXPECT_EQ(d.references.front().path, "C:\\Work\\Part-0.ipt");
    EXPECT_EQ(d.references.back().path, "C:\\Work\\Part-" + std::to_string(n - 1) + ".ipt");
  }
}

TEST(DocumentStreamTest, HostileRunsOfEntriesAreBounded) {
  // Entries whose last twelve bytes read as a count one beyond the run, an empty caption and a
  // zero: from every entry on, the scan could parse the rest of the run again (quadratic in the
  // stream's size). The scan's bound ends that.
  DocumentLayout layout;
  layout.writeTable = false;
  EntryLayout e;
  // The long path makes the false counts believable. An entry takes at least 74 bytes, so 3001 of
  // them need 222,074, and with 203 units of path each entry here has about 480. The count
  // therefore still fits in the bytes left after most of the entries.
  e.path = "C:\\" + std::string(200, 'a');
  e.useCount = 3001;
  e.saveCounter = 0;
  e.flags = 0;
  Bytes region;
  // The count is one more than the 3000 entries written, so the parse fails only after reading the
  // whole run. A retry from the next entry would then read 2999, the one after it 2998, and so on.
  region.U32(3001).Text16("").U32(0);
  for (int i = 0; i < 3000; ++i) region.Raw(test::EntryBytes(e));
  layout.region = region.Str();
  try {
    Parse(test::UfrxDoc(layout));
    // Returning normally is the failure here, even with no references: the scan must give up with
    // an error once its bound is reached.
    ADD_FAILURE() << "hostile table read without error";
  } catch (const Error& error) {
    EXPECT_EQ(error.Description(), "Damaged Inventor document (references table): doc.iam");
  }
}

}  // namespace
}  // namespace vellum
