// Document properties: the samples against properties.tsv, hand-built sets, selection by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "SampleTables.h"
#include "core/Error.h"
#include "inventor/CompoundFile.h"
#include "inventor/DocumentProperties.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::StreamData;

// FILETIME of 2014-01-17T10:22:05Z.
constexpr std::uint64_t Jan17 = (1389954125ull + 11644473600ull) * 10000000ull + 1234567;

using test::UnescapeTableText;

// Gives the words of the table's set column. The custom case leaves the switch and returns at the
// end, so the function returns on every path.
const char* StreamLabel(PropertyStream stream) {
  switch (stream) {
    case PropertyStream::Summary:
      return "summary";
    case PropertyStream::DocumentSummary:
      return "docsummary";
    case PropertyStream::Design:
      return "design";
    case PropertyStream::Custom:
      break;
  }
  return "custom";
}

// Gives the words of the table's type column. The "?" is reached only by a value outside the
// enumerators, and would then match no row.
const char* TypeLabel(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Text:
      return "VT_LPWSTR";
    case PropertyKind::Number:
      return "VT_R8";
    case PropertyKind::Date:
      return "VT_FILETIME";
    case PropertyKind::Integer:
      return "VT_I4";
    case PropertyKind::Bool:
      return "VT_BOOL";
  }
  return "?";
}

// property | value | set | type, as properties.tsv lists them.
std::string Row(std::string_view name, const PropertyValue& value, const char* set) {
  // For example "Part Number | BR-100 | design | VT_LPWSTR".
  return std::string(name) + " | " + FormatValue(value) + " | " + set + " | " +
         TypeLabel(value.kind);
}

// Predefined ones sorted by name (the table's order is not the file's), custom ones as stored.
std::vector<std::string> Rows(const DocumentProperties& properties) {
  std::vector<std::string> rows;
  for (const PredefinedInfo& info : PredefinedProperties) {
    // The array is indexed by the property's enum value, and an empty place means that the
    // document doesn't have it, so no row is made.
    if (const auto& value = properties.predefined[static_cast<std::size_t>(info.property)]) {
      rows.push_back(Row(info.name, *value, StreamLabel(info.stream)));
    }
  }
  // Sorted before the custom rows are added, because the order of those is part of what is
  // checked.
  std::sort(rows.begin(), rows.end());
  for (const CustomProperty& p : properties.custom) rows.push_back(Row(p.name, p.value, "custom"));
  return rows;
}

// Builds the expected rows of each document from properties.tsv, then reads every document named
// in expected.tsv and compares the two lists. The path in the first column joins the tables.
TEST(DocumentPropertiesSamplesTest, EveryDocumentListsExactlyItsStoredProperties) {
  const fs::path samples = VELLUM_SAMPLES_DIR;
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no samples at " << samples;
  std::map<std::string, std::vector<std::string>> predefined, custom;
  std::ifstream table(samples / "properties.tsv");
  std::string line;
  std::getline(table, line);  // column names
  int rows = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    // getline yields no cell after a final tab: "a\tb\t" gives two cells, and the empty third is
    // added here.
    if (line.back() == '\t') cells.emplace_back();
    ASSERT_EQ(cells.size(), 5u) << line;
    const std::string row =
        cells[1] + " | " + UnescapeTableText(cells[2]) + " | " + cells[3] + " | " + cells[4];
    (cells[3] == "custom" ? custom : predefined)[cells[0]].push_back(row);
    ++rows;
  }
  // An empty or unreadable table would otherwise leave nothing to compare with.
  ASSERT_GT(rows, 0);

  // Every document of the samples: those of expected.tsv.
  std::ifstream documents(samples / "expected.tsv");
  std::getline(documents, line);
  int count = 0, matched = 0;
  while (std::getline(documents, line)) {
    const std::string path = line.substr(0, line.find('\t'));
    SCOPED_TRACE(path);
    // Indexing the map adds an empty entry for a document without predefined rows, so such a
    // document is expected to list none. The count after the loop depends on this too.
    std::vector<std::string> expected = predefined[path];
    // Sorted in the same way as Rows sorts its predefined part; the custom rows follow in the
    // table's order.
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.end(), custom[path].begin(), custom[path].end());
    try {
      CompoundFile file = CompoundFile::OpenFile((samples / path).string());
      const DocumentProperties properties = ReadDocumentProperties(file, path);
      // The problem is dereferenced only when the check fails, which is when there is one.
      EXPECT_FALSE(properties.problem) << *properties.problem;
      const std::vector<std::string> actual = Rows(properties);
      EXPECT_EQ(actual, expected);
      // Adds 1 for a match and 0 otherwise; it feeds the summary line and decides nothing.
      matched += actual == expected;
    } catch (const Error& e) {
      // Records the failure and goes on, so that one unreadable document doesn't hide the results
      // of the rest.
      ADD_FAILURE() << e.what();
    }
    ++count;
  }
  // Each path read has an entry in predefined by now, so the numbers differ if properties.tsv has
  // predefined rows for a document that expected.tsv doesn't name, or if expected.tsv names one
  // twice.
  EXPECT_EQ(count, static_cast<int>(predefined.size()));
  std::cout << "documents matched: " << matched << " / " << count << "\n";
}

// A document with only the property streams given.
DocumentProperties ReadStreams(const std::vector<StreamData>& streams) {
  const std::string bytes = test::WriteCompoundFile(streams, test::PartClsid);
  // The name is what a problem's text refers to; the damage test below looks for it.
  CompoundFile file = CompoundFile::FromBytes(bytes, "Bracket.ipt");
  return ReadDocumentProperties(file, "Bracket.ipt");
}

// Shows a missing property as "<absent>" and an empty one as "", so that the tests can tell them
// apart. The column must be one that parses: an empty name would give nothing to dereference.
std::string Value(const DocumentProperties& properties, std::string_view column) {
  const PropertyValue* value = Lookup(properties, *ParsePropertyColumn(column));
  return value == nullptr ? "<absent>" : FormatValue(*value);
}

TEST(DocumentPropertiesTest, ReadsEachKindAndKeepsAbsentApartFromEmpty) {
  // The length is given because the literal contains zero bytes, at the first of which the string
  // would otherwise end. Title and Material thus store an empty text in two ways.
  const std::string empty("\x1F\0\0\0\0\0\0\0", 8);  // n = 0, no NUL
  const DocumentProperties p = ReadStreams({
      {test::SummaryInformation,
       test::PropertySetWith({{2, test::TextValue("")}, {4, test::TextValue("Ann")}})},
      {test::DesignTracking, test::PropertySetWith({{4, test::FileTimeValue(Jan17)},
                                                    {5, test::TextValue("BR-100")},
                                                    {58, test::RealValue(82.7209779575672)},
                                                    {20, empty}})},
      {test::UserDefined, test::PropertySetWith({{0, test::DictionaryValue({{2, "Count"},
                                                                            {3, "Checked"},
                                                                            {4, "Due"},
                                                                            {5, "Tolerance"},
                                                                            {6, "Note"},
                                                                            {7, "Blank"}})},
                                                 {2, test::I4Value(-11)},
                                                 {3, test::BoolValue(true)},
                                                 {4, test::FileTimeValue(Jan17)},
                                                 {5, test::RealValue(1e-05)},
                                                 {6, test::TextValue("x")},
                                                 {7, empty}})},
  });
  ASSERT_FALSE(p.problem);
  const std::pair<const char*, const char*> expected[] = {
      {"Title", ""},  // stored empty
      {"Author", "Ann"},
      {"Keywords", "<absent>"},
      {"Company", "<absent>"},  // no document summary stream at all
      {"Creation Date", "2014-01-17T10:22:05Z"},
      {"Part Number", "BR-100"},
      {"Material", ""},
      {"Mass", "82.7209779575672"},
      {"Count", "-11"},
      {"Checked", "True"},
      {"Due", "2014-01-17T10:22:05Z"},
      {"Tolerance", "1e-05"},
      {"Blank", ""},
      {"Missing", "<absent>"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(Value(p, column), value) << column;

  const PropertyValue* mass = Lookup(p, *ParsePropertyColumn("mass"));
  ASSERT_NE(mass, nullptr);
  EXPECT_EQ(mass->kind, PropertyKind::Number);
  // Compared exactly: the number is stored as a double, so nothing may be lost on the way.
  EXPECT_EQ(mass->number, 82.7209779575672);
  EXPECT_EQ(Lookup(p, *ParsePropertyColumn("Due"))->kind, PropertyKind::Date);
  // Dates are held in whole seconds since 1970. The 1234567 units of 100 ns added in Jan17, about
  // 0.12 s, are dropped.
  EXPECT_EQ(Lookup(p, *ParsePropertyColumn("Due"))->integer, 1389954125);
  EXPECT_EQ(Lookup(p, *ParsePropertyColumn("Count"))->kind, PropertyKind::Integer);
  EXPECT_EQ(Lookup(p, *ParsePropertyColumn("Checked"))->kind, PropertyKind::Bool);
  // The dictionary itself, stored as PID 0, isn't listed as a property, and "Blank" counts
  // although its text is empty.
  ASSERT_EQ(p.custom.size(), 6u);
  EXPECT_EQ(p.custom[0].name, "Count");
  EXPECT_EQ(p.custom[5].name, "Blank");
}

// A VT_LPSTR value: its bytes as stored, padded to 4.
std::string NarrowText(std::string_view bytes) {
  // A type and its padding, the length in bytes, then the bytes themselves. The length is that
  // before padding, so the reader can tell text from filler.
  std::string value = Bytes().U16(0x1E).U16(0).U32(static_cast<std::uint32_t>(bytes.size())).Str();
  value += bytes;
  // Rounds up to a multiple of 4: 5 bytes of text after the 8 bytes in front make 13, padded to
  // 16.
  value.resize((value.size() + 3) / 4 * 4, '\0');
  return value;
}

// Each stored text is read as a predefined value and as a custom one beside a name in the same
// code page, so the three ways to the decoder are covered.
TEST(DocumentPropertiesTest, NarrowTextsAreReadInTheSetsCodePage) {
  struct Case {
    std::uint16_t codePage;
    std::string name;   // as stored in the dictionary
    std::string value;  // as stored, with its NUL
    std::string expectedName;
    std::string expectedValue;
  };
  // The values come with and without a final NUL, and neither may show one. The byte 0xFF is never
  // valid in UTF-8 and becomes U+FFFD without spoiling the text around it. The first name is split
  // in two because "\x9Fe" would be taken as a single escape.
  const Case cases[] = {
      {65001,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "\xE9\xA4\x83 \xFF!", "Grüße", "餃 \uFFFD!"},
      {1252, "Caf\xE9", std::string("\x80 20\0", 5), "Café", "€ 20"},
      {932, "\x95\x94\x95\x69\x94\xD4\x8D\x86", std::string("\x83\x65\x83\x58\x83\x67\0", 7),
       "部品番号", "テスト"},
      // A code page iconv does not know: bytes as Latin-1.
      {0, "Caf\xE9", "\x80", "Café", "\u0080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    Bytes dictionary;
    // One entry: the count 1, the PID 2, the length of the name in bytes, then the name.
    dictionary.U32(1).U32(2).U32(static_cast<std::uint32_t>(c.name.size())).Raw(c.name);
    std::string names = dictionary.Str();
    // Keeps what follows on a multiple of 4: the 7-byte UTF-8 name makes 12 + 7 = 19 bytes, padded
    // to 20.
    names.resize((names.size() + 3) / 4 * 4, '\0');
    const DocumentProperties p = ReadStreams({
        {test::SummaryInformation,
         test::PropertySetWith({{2, NarrowText(c.value)}}, false, c.codePage)},
        {test::UserDefined,
         test::PropertySetWith({{0, names}, {2, NarrowText(c.value)}}, false, c.codePage)},
    });
    ASSERT_FALSE(p.problem) << *p.problem;
    EXPECT_EQ(Value(p, "Title"), c.expectedValue);
    ASSERT_EQ(p.custom.size(), 1u);
    EXPECT_EQ(p.custom[0].name, c.expectedName);
    EXPECT_EQ(FormatValue(p.custom[0].value), c.expectedValue);
  }
}

TEST(DocumentPropertiesTest, PredefinedPidsAreNamedByTheTableAndCheckedForType) {
  // The dictionary of a predefined set names PIDs its own way; a CLSID where text is usual and
  // a zero date are no values.
  const DocumentProperties p = ReadStreams({
      {test::DesignTracking,
       test::PropertySetWith({{0, test::DictionaryValue({{5, "Numero"}, {4, "Date Created"}})},
                              {4, test::FileTimeValue(0)},
                              {5, test::TextValue("P-1")},
                              {29, test::ClsidValue(test::Id16(3))},
                              {58, test::TextValue("12")}})},
  });
  // A value of an unexpected type is passed over; it is not damage and doesn't cost the document
  // its other properties.
  ASSERT_FALSE(p.problem);
  EXPECT_EQ(Value(p, "Part Number"), "P-1");
  // The dictionary's "Numero" for PID 5 isn't taken as a name, so the value is found as Part
  // Number alone.
  EXPECT_EQ(Value(p, "Numero"), "<absent>");
  EXPECT_EQ(Value(p, "Creation Date"), "<absent>");
  EXPECT_EQ(Value(p, "Description"), "<absent>");
  // The text "12" is not converted: Mass must be stored as a number.
  EXPECT_EQ(Value(p, "Mass"), "<absent>");
  // What isn't accepted as predefined may not turn up among the custom properties instead.
  EXPECT_TRUE(p.custom.empty());
}

TEST(DocumentPropertiesTest, CustomNamesBesidePredefinedOnesAndDeletedPids) {
  const DocumentProperties p = ReadStreams({
      {test::SummaryInformation, test::PropertySetWith({{2, test::TextValue("Main")}})},
      {test::UserDefined,
       test::PropertySetWith(
           {{0, test::DictionaryValue(
                    {{9, "Gone"}, {5, "supplier"}, {3, "Title"}, {4, "Supplier"}, {6, "Odd"}})},
            {3, test::TextValue("Imported")},
            {4, test::TextValue("Acme")},
            {5, test::TextValue("lower")},
            {6, test::ClsidValue(test::Id16(4))}})},
  });
  ASSERT_FALSE(p.problem);
  // "Gone" has no value, "Odd" a type no custom value has; the order is the set's, not the
  // dictionary's.
  ASSERT_EQ(p.custom.size(), 3u);
  // The values are stored as PIDs 3, 4, 5 and 6, while the dictionary lists 9, 5, 3, 4, 6.
  EXPECT_EQ(p.custom[0].name, "Title");
  EXPECT_EQ(p.custom[1].name, "Supplier");
  EXPECT_EQ(p.custom[2].name, "supplier");
  // A plain name is tried as a predefined property first, so the custom "Title" is reached only
  // with the prefix, which is itself matched ignoring case.
  const std::pair<const char*, const char*> expected[] = {
      {"Title", "Main"},
      {"TITLE", "Main"},
      {"custom:Title", "Imported"},
      {"Custom:title", "Imported"},  // ignoring case when no name is equal
      {"Supplier", "Acme"},
      {"supplier", "lower"},  // an equal name wins over one equal ignoring case
      {"SUPPLIER", "Acme"},   // then the first ignoring case
      {"Gone", "<absent>"},
      {"Odd", "<absent>"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(Value(p, column), value) << column;
}

TEST(DocumentPropertiesTest, LongValuesKeepLineBreaksAndBarsAcrossTheFirstRead) {
  std::string text;
  while (text.size() < 15000) text += "a|b\r\n ";
  // The loop adds 6 characters a turn and reaches 15000 after 2500 turns, so nothing is cut here;
  // the line holds the length if the pattern is changed.
  text.resize(15000);
  // Both long values run past the first bytes read; the custom one comes after a short one
  // already taken, which must not be listed twice.
  const DocumentProperties p = ReadStreams({
      {test::DesignTracking, test::PropertySetWith({{29, test::TextValue(text)}})},
      {test::UserDefined,
       test::PropertySetWith({{0, test::DictionaryValue({{2, "Short"}, {3, "Long"}})},
                              {2, test::TextValue("s")},
                              {3, test::TextValue(text)}},
                             true)},
  });
  ASSERT_FALSE(p.problem);
  EXPECT_EQ(Value(p, "Description"), text);
  // Three entries would mean that "Short" was taken again when the set was read further.
  ASSERT_EQ(p.custom.size(), 2u);
  EXPECT_EQ(p.custom[0].value.text, "s");
  EXPECT_EQ(p.custom[1].value.text, text);
}

TEST(DocumentPropertiesTest, DamagedStreamLeavesNoPropertiesAndOneProblem) {
  const std::string good = test::PropertySetWith({{5, test::TextValue("P-1")}});
  const std::string custom =
      test::PropertySetWith({{0, test::DictionaryValue({{2, "A"}, {3, "B"}})},
                             {2, test::TextValue("a")},
                             {3, test::TextValue("b")}});
  // Offsets: the set starts at 48; its table at 56; PID 1's entry at 56, the next at 64.
  auto patched = [](std::string s, std::size_t at, std::uint32_t v) {
    // The string came in by value, so the good set stays as it was for the next case.
    test::PutU32(s, at, v);
    return s;
  };
  const std::size_t setSize = 48;
  // An entry of the table is a PID and an offset of 4 bytes each. The second entry starts at 64,
  // so its offset is at 68, counted from the start of the set at 48.
  const std::size_t textValue = 48 + test::GetU32(good, 68);
  // In this set the second entry is the dictionary. It begins with its count, then the first PID
  // at 4 and the length of the first name at 8, the fields patched below.
  const std::size_t dictionary = 48 + test::GetU32(custom, 68);
  // Each case damages one of the two streams and leaves the other good, so the checks after it
  // also show that the good one is given up.
  const struct {
    const char* what;
    std::string design;
    std::string user;
  } cases[] = {
      {"property count beyond the set", patched(good, 52, 5000), custom},
      {"set size beyond the stream", patched(good, setSize, 1 << 20), custom},
      {"offset outside the set", patched(good, 68, 0x7FFFFFF0), custom},
      {"text length beyond the set", patched(good, textValue + 4, 0x40000000), custom},
      {"dictionary count beyond the set", good, patched(custom, dictionary, 0x10000000)},
      {"dictionary name beyond the set", good, patched(custom, dictionary + 8, 5000)},
      {"no property set at all", good, "not a property set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentProperties p;
    // Damage must come back in the result and not as an exception. The variable is declared before
    // the macro because the checks below need it.
    ASSERT_NO_THROW(
        p = ReadStreams({{test::DesignTracking, c.design}, {test::UserDefined, c.user}}));
    ASSERT_TRUE(p.problem);
    EXPECT_NE(p.problem->find("Damaged property set"), std::string::npos) << *p.problem;
    EXPECT_NE(p.problem->find("Bracket.ipt"), std::string::npos) << *p.problem;
    // Nothing is kept from either set, so a caller can't take half of the properties for all of
    // them.
    EXPECT_EQ(Value(p, "Part Number"), "<absent>");
    EXPECT_TRUE(p.custom.empty());
  }
}

// Two of the sets sit within a storage, and the third is at the root under a name that isn't
// test::SummaryInformation. None may be taken for the document's own.
TEST(DocumentPropertiesTest, OnlyRootLevelSetsCount) {
  const DocumentProperties p = ReadStreams({
      {"\x05SummaryInformation", test::PropertySetWith({{2, test::TextValue("Old")}})},
      {"CacheGraphics/" + test::SummaryInformation,
       test::PropertySetWith({{2, test::TextValue("Nested")}})},
      {"CacheGraphics/" + test::DesignTracking,
       test::PropertySetWith({{5, test::TextValue("Nested")}})},
  });
  // Having none of the expected streams is no damage, just a document without properties.
  EXPECT_FALSE(p.problem);
  EXPECT_EQ(Value(p, "Title"), "<absent>");
  EXPECT_EQ(Value(p, "Part Number"), "<absent>");
}

TEST(DocumentPropertiesTest, ReadsOnlyTheStreamsTheColumnsNeed) {
  const std::vector<StreamData> streams = {
      {test::SummaryInformation, test::PropertySetWith({{4, test::TextValue("Ann")}})},
      {test::DesignTracking, test::PropertySetWith({{5, test::TextValue("P-1")}})},
      {test::UserDefined, "damaged"},
  };
  const std::string bytes = test::WriteCompoundFile(streams, test::PartClsid);
  CompoundFile file = CompoundFile::FromBytes(bytes, "x");
  // Both columns belong to the design set, so the damaged custom stream needn't be touched; had it
  // been read, a problem would be reported.
  const PropertyStreams wanted =
      StreamsFor({*ParsePropertyColumn("Part Number"), *ParsePropertyColumn("Mass")});
  const DocumentProperties p = ReadDocumentProperties(file, "x", wanted);
  EXPECT_FALSE(p.problem);
  EXPECT_EQ(Value(p, "Part Number"), "P-1");
  // The file does hold an author, so its absence shows that the summary stream was left unread.
  EXPECT_EQ(Value(p, "Author"), "<absent>");
  // The counter-check: a custom column needs the third stream, and the damage then shows.
  EXPECT_TRUE(
      ReadDocumentProperties(file, "x", StreamsFor({*ParsePropertyColumn("Supplier")})).problem);
}

TEST(DocumentPropertiesTest, ColumnsParseByName) {
  // A column's own name keeps the prefix when the bare name would mean a predefined property, as
  // in "custom:Creation Date", and drops it for "Supplier". Just one prefix is taken off, and two
  // spaces make another name, not a predefined one.
  const struct {
    const char* name;
    std::optional<PredefinedProperty> predefined;
    const char* custom;
    const char* columnName;
  } cases[] = {
      {"Part Number", PredefinedProperty::PartNumber, "", "Part Number"},
      {"part number", PredefinedProperty::PartNumber, "", "Part Number"},
      {"MASS", PredefinedProperty::Mass, "", "Mass"},
      {"Creation Date", PredefinedProperty::CreationDate, "", "Creation Date"},
      {"custom:Creation Date", std::nullopt, "Creation Date", "custom:Creation Date"},
      {"custom:Supplier", std::nullopt, "Supplier", "Supplier"},
      {"Supplier", std::nullopt, "Supplier", "Supplier"},
      {"Part  Number", std::nullopt, "Part  Number", "Part  Number"},
      {"custom:custom:x", std::nullopt, "custom:x", "custom:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PropertyColumn> column = ParsePropertyColumn(c.name);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->predefined, c.predefined);
    EXPECT_EQ(column->customName, c.custom);
    EXPECT_EQ(column->Name(), c.columnName);
  }
  // A name that is empty, with or without the prefix, gives no column, so callers must check
  // before dereferencing.
  EXPECT_FALSE(ParsePropertyColumn(""));
  EXPECT_FALSE(ParsePropertyColumn("custom:"));
}

TEST(DocumentPropertiesTest, CustomNamesMatchIgnoringCaseBeyondAscii) {
  DocumentProperties p;
  // Filled by hand, without a file, since the lookup alone is tested. The second name below shares
  // its beginning with this one and must not match.
  p.custom.push_back({"Лист_длина", PropertyValue::Integer(1200)});
  EXPECT_EQ(Value(p, "лист_ДЛИНА"), "1200");
  EXPECT_EQ(Value(p, "Лист_ширина"), "<absent>");
}

// Each case selects by a list of columns, then checks three things: which custom properties are
// kept and in what order, that lookups give the same in the selection as in the whole, and that no
// further predefined value came along.
TEST(DocumentPropertiesTest, TheSelectionKeepsWhatTheColumnsFindAndNothingElse) {
  DocumentProperties all;
  all.predefined[static_cast<std::size_t>(PredefinedProperty::PartNumber)] =
      PropertyValue::Text("P-1");
  all.predefined[static_cast<std::size_t>(PredefinedProperty::Title)] = PropertyValue::Text("T");
  // "Foo" and "FOO" differ in case alone, and "Title" has the name of a predefined property, so a
  // selection by bare names would keep the wrong ones.
  for (const char* name : {"Foo", "FOO", "bar", "Title", "unused"}) {
    all.custom.push_back({name, PropertyValue::Text(std::string("value of ") + name)});
  }
  const struct {
    std::vector<const char*> columns;
    std::vector<std::string> keptCustom;  // stored order
  } cases[] = {
      {{}, {}},
      {{"Part Number"}, {}},
      {{"foo"}, {"Foo"}},  // the first that equals it ignoring case
      {{"FOO", "foo"}, {"Foo", "FOO"}},
      {{"custom:Title", "Title", "BAR", "missing"}, {"bar", "Title"}},
  };
  for (const auto& c : cases) {
    std::vector<PropertyColumn> columns;
    for (const char* name : c.columns) columns.push_back(*ParsePropertyColumn(name));
    const DocumentProperties selected = SelectedProperties(all, columns);
    std::vector<std::string> kept;
    for (const CustomProperty& p : selected.custom) kept.push_back(p.name);
    EXPECT_EQ(kept, c.keptCustom) << c.columns.size();
    std::size_t predefined = 0;
    // has_value adds 1 for each property present.
    for (const auto& value : selected.predefined) predefined += value.has_value();
    std::size_t wanted = 0;
    for (const PropertyColumn& column : columns) {
      // Every column finds in the selection what it found in the whole.
      const PropertyValue* before = Lookup(all, column);
      const PropertyValue* after = Lookup(selected, column);
      // Either both lookups find something or neither does; this must hold before the values are
      // compared.
      ASSERT_EQ(before == nullptr, after == nullptr) << column.Name();
      if (before) EXPECT_EQ(*before, *after) << column.Name();
      // Counts the predefined columns that had a value. It equals the number kept because no case
      // names the same one twice.
      wanted += column.predefined && before ? 1 : 0;
    }
    EXPECT_EQ(predefined, wanted);
  }
  DocumentProperties damaged;
  damaged.problem = "Damaged property set (dictionary): x";
  // The problem goes along even when nothing is selected, so a damaged document isn't taken for
  // one that merely lacks the column.
  EXPECT_EQ(SelectedProperties(damaged, {*ParsePropertyColumn("foo")}).problem, damaged.problem);
}

TEST(DocumentPropertiesTest, FormatsValues) {
  // Numbers take the short form that reads back the same, so 0.1 has no tail of digits and 1500 no
  // decimal point. Dates are seconds from 1970 in UTC: -11644473600 is the start of FILETIME in
  // 1601, and 951782400 falls on the leap day of 2000, which a rule skipping every century would
  // miss. The integer is the lowest of 32 bits, and text keeps its outer blanks and its tab.
  const std::pair<PropertyValue, const char*> cases[] = {
      {PropertyValue::Number(0.1), "0.1"},
      {PropertyValue::Number(82.7209779575672), "82.7209779575672"},
      {PropertyValue::Number(1e-05), "1e-05"},
      {PropertyValue::Number(1500), "1500"},
      {PropertyValue::Date(0), "1970-01-01T00:00:00Z"},
      {PropertyValue::Date(-11644473600), "1601-01-01T00:00:00Z"},
      {PropertyValue::Date(951782400), "2000-02-29T00:00:00Z"},
      {PropertyValue::Date(1389954125), "2014-01-17T10:22:05Z"},
      {PropertyValue::Integer(-2147483648), "-2147483648"},
      {PropertyValue::Bool(false), "False"},
      {PropertyValue::Text(" a\tb "), " a\tb "},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatValue(value), text);
}

}  // namespace
}  // namespace vellum
