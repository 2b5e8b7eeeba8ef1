// The document stream: its header fields, the references table and the caption rules.
#include <gtest/gtest.h>

#include <chrono>

#include "Fixtures.h"
#include "core/Error.h"
#include "inventor/DocumentStream.h"

namespace vellum {
namespace {

using fixtures::Bytes;
using fixtures::DocumentLayout;
using fixtures::EntryLayout;

DocumentStream Parse(const std::string& stream) {
  std::optional<DocumentStream> d = ParseDocumentStream(stream, "doc.iam");
  if (!d) throw std::runtime_error("header not decoded");
  return *d;
}

// An assembly's table: a component, an iPart member with its row, and the factory.
DocumentLayout AssemblyLayout() {
  DocumentLayout layout;
  layout.storedPath = "C:\\Users\\me\\Project\\Top.iam";
  layout.region = Bytes().U32(0).U32(3).U16(9).Zeros(11).U32(2).Str();
  EntryLayout component;
  component.path = "C:\\Users\\me\\Project\\Parts\\Bolt.ipt";
  component.prefix = 20;
  component.locationName = "Workspace";
  component.locationKind = 1;
  component.internalName = fixtures::Id16(7);
  component.refId = 11;
  EntryLayout member;
  member.path = "C:\\Users\\me\\Project\\Bolts\\Bolt-02.ipt";
  member.displayName = "Bolt M3";
  member.internalName = fixtures::Id16(8);
  member.refId = 12;
  member.flags = 0x21;
  member.memberRow = "Bolt-02";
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
  const DocumentStream d = Parse(fixtures::UfrxDoc(AssemblyLayout()));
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
  entry.U32(static_cast<std::uint32_t>(path.size() + 1));
  for (char16_t u : path) entry.U16(u);
  entry.U16(0).U32(3).Text16("").U16(0).Text16("", true).U32(0).U16(0).U16(0);
  entry.Raw(fixtures::Id16(3)).Raw(fixtures::Id16(4)).U32(5).U32(1).U32(1).U32(1);
  layout.writeTable = false;
  layout.region = Bytes().U32(1).Text16("").U32(0).Raw(entry.Str()).Str();
  const DocumentStream d = Parse(fixtures::UfrxDoc(layout));
  ASSERT_EQ(d.references.size(), 1u);
  EXPECT_EQ(d.references[0].path, "C:\\Проект\\Деталь.ipt");
  EXPECT_EQ(d.references[0].root, "C:\\");
  EXPECT_EQ(d.references[0].relative, "Проект\\Деталь.ipt");
  EXPECT_EQ(d.references[0].displayName, "");
}

TEST(DocumentStreamTest, CaptionOfTheTable) {
  DocumentLayout layout = AssemblyLayout();
  layout.caption = "Small_Side_Piece";
  EXPECT_EQ(Parse(fixtures::UfrxDoc(layout)).caption, "Small_Side_Piece");
}

TEST(DocumentStreamTest, CaptionWithoutReferences) {
  struct Case {
    const char* name;
    std::string region;
    const char* caption;
  };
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
    const DocumentStream d = Parse(fixtures::UfrxDoc(layout));
    EXPECT_EQ(d.caption, c.caption) << c.name;
    EXPECT_TRUE(d.references.empty()) << c.name;
  }
}

TEST(DocumentStreamTest, SchemaEightStoresShortFlags) {
  DocumentLayout layout = AssemblyLayout();
  layout.schema = 8;
  layout.createdVer8 = fixtures::Ver8(0, 11, 0x80, 29000);
  const DocumentStream d = Parse(fixtures::UfrxDoc(layout));
  EXPECT_EQ(d.storedPath, "C:\\Users\\me\\Project\\Top.iam");
  EXPECT_EQ(VersionText(d.created), "11 (Build 110290000, 290)");
  EXPECT_EQ(d.references.size(), 3u);
}

TEST(DocumentStreamTest, TruncatedStreamsGiveWhatTheyHold) {
  const std::string whole = fixtures::UfrxDoc(AssemblyLayout());
  const std::size_t header = fixtures::UfrxHeader(AssemblyLayout()).size();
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
  layout.region =
      Bytes().U32(20000).Text16("").U32(0).Raw(fixtures::EntryBytes(layout.entries[0])).Str();
  const auto start = std::chrono::steady_clock::now();
  const DocumentStream d = Parse(fixtures::UfrxDoc(layout));
  EXPECT_TRUE(d.references.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(DocumentStreamTest, HostileRunsOfEntriesAreBounded) {
  // Entries whose last twelve bytes read as a count one beyond the run, an empty caption and a
  // zero: from every entry on, the scan could parse the rest of the run again (quadratic in the
  // stream's size). The scan's bound ends that.
  DocumentLayout layout;
  layout.writeTable = false;
  EntryLayout e;
  e.path = "C:\\" + std::string(200, 'a');
  e.useCount = 3001;
  e.saveCounter = 0;
  e.flags = 0;
  Bytes region;
  region.U32(3001).Text16("").U32(0);
  for (int i = 0; i < 3000; ++i) region.Raw(fixtures::EntryBytes(e));
  layout.region = region.Str();
  const auto start = std::chrono::steady_clock::now();
  try {
    Parse(fixtures::UfrxDoc(layout));
    ADD_FAILURE() << "hostile table read without error";
  } catch (const Error& error) {
    EXPECT_EQ(error.Description(), "Damaged Inventor document (references table): doc.iam");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vellum
