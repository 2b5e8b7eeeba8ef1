// The records' texts as set, kept once per collection where they repeat; the collection's
// positional rules and the reset of the shared collection.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "TestGlobals.h"
#include "core/Error.h"
#include "records/Files.h"

namespace vellum {
namespace {

// The first text is the browser name, left empty, and the second the name, following the order of
// the record's fields.
File Named(const std::string& name) { return test::MakeRecord({"", name}); }

std::vector<std::string> NamesOf(const Files& files) {
  std::vector<std::string> names;
  // Positions start at 1, so the loop includes Count. The names are copied into strings of their
  // own and stay valid after the collection changes.
  for (std::size_t i = 1; i <= files.Count(); ++i) names.emplace_back(files.Item(i)->Name());
  return names;
}

std::vector<std::string> FieldsOf(const File& f) {
  // Copies again, so that a list taken earlier can be compared once the record or its collection
  // is gone.
  std::vector<std::string> fields;
  for (int k = 0; k < File::FieldCount; ++k) fields.emplace_back(f.Field(k));
  return fields;
}

PropertyCells Cells(const std::string& text) {
  // One text cell and one without a value, so that comparisons cover both sorts.
  return {PropertyCell{PropertyCell::Kind::Text, text, 0}, std::nullopt};
}

TEST(File, UnsetPropertiesAreEmptyAndFieldsFollowRecordOrder) {
  File f;
  for (int k = 0; k < File::FieldCount; ++k) EXPECT_EQ(f.Field(k), "");
  EXPECT_TRUE(f.Properties().empty());
  // Each setter gets its field's place counted from 1, so Field(k) must read k + 1. Two fields
  // swapped in the order would show at once.
  f.SetBrowserName("1");
  f.SetName("2");
  f.SetPath("3");
  f.SetDirty("4");
  f.SetHealthStatus("5");
  f.SetCompacted("6");
  f.SetVersionCreated("7");
  f.SetVersionLastSaved("8");
  f.SetInternalName("9");
  for (int k = 0; k < File::FieldCount; ++k) EXPECT_EQ(f.Field(k), std::to_string(k + 1));
  // Path "3" and then name "2", with nothing put between them: a path has to bring its own closing
  // slash.
  EXPECT_EQ(f.FullName(), "32");
  // Fields run from 0 to 8; the first index past either end raises.
  EXPECT_THROW(f.Field(9), Error);
  EXPECT_THROW(f.Field(-1), Error);
}

TEST(File, OwnTextsComeBackAsSetWhateverTheirLengthsAndBytes) {
  const std::string longText(20000, 'x');  // a length of three base-128 digits
  // The explicit length keeps the byte after the NUL, which a plain literal would lose.
  const std::string withNul("a\0b", 3);
  struct Case {
    std::string browser, name, internal;
  };
  // 127 is the longest length that fits one base-128 digit and 128 the first that needs two, so
  // both sides of that step are tried. 20000 is 1 * 16384 + 28 * 128 + 32.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"bolt.ipt", "bolt.ipt", "{0}"},  // the browser name is the name: kept once
      {"", "bolt.ipt", "{0}"},          // an empty browser name is not the name
      {"Bolt", "", ""},
      {std::string(127, 'b'), std::string(128, 'n'), std::string(129, 'i')},
      {longText, "n", longText},
      {"Träger Ø40", "Träger Ø40.ipt", withNul},
  };
  for (const Case& c : cases) {
    File f;
    // Set from the last field to the first, so the outcome may not depend on texts arriving in
    // record order.
    f.SetInternalName(c.internal);
    f.SetName(c.name);
    f.SetBrowserName(c.browser);
    Files files;
    const File* stored = files.Add(f);
    // The record itself and the collection's copy must read alike, though the collection may store
    // the texts differently.
    for (const File* record : {static_cast<const File*>(&f), stored}) {
      EXPECT_EQ(record->BrowserName(), c.browser);
      EXPECT_EQ(record->Name(), c.name);
      EXPECT_EQ(record->InternalName(), c.internal);
    }
    // Each set again, in another order: the others stay.
    f.SetBrowserName(c.name);
    EXPECT_EQ(f.BrowserName(), c.name);
    EXPECT_EQ(f.InternalName(), c.internal);
    f.SetName(c.browser);
    EXPECT_EQ(f.Name(), c.browser);
    EXPECT_EQ(f.BrowserName(), c.name);
    // Passes a copy, so the argument does not point into the record that is being changed. The
    // name holds c.browser by now, which makes both texts equal once more.
    f.SetBrowserName(std::string(f.Name()));
    EXPECT_EQ(f.BrowserName(), c.browser);
    // The stored record was added before these changes and must not follow them.
    EXPECT_EQ(stored->Name(), c.name);
  }
}

TEST(Files, RecordsOfACollectionShareEqualTextsAndKeepTheirOwnWhenSetAgain) {
  Files files;
  File a = test::MakeRecord({"a", "a.ipt", "/projects/bracket/", "False", "UpToDateHealth",
                             "False", "2019 (Build 230120000, 120)", "2023", "{1}"});
  // b differs from a in its name alone, so the other texts can be shared between them.
  File b = a;
  b.SetName("b.ipt");
  File* first = files.Add(a);
  files.Add(Named("x"));  // between the two: a folder and facts of its own
  File* second = files.Add(b);
  // Comparing data pointers shows that the text is the same storage, not just equal characters.
  EXPECT_EQ(first->Path().data(), second->Path().data());
  EXPECT_EQ(first->VersionCreated().data(), second->VersionCreated().data());
  EXPECT_EQ(first->Dirty().data(), second->Dirty().data());
  EXPECT_NE(first->Path().data(), a.Path().data());  // the collection keeps its own copy
  // Setting a text on one record must not write through to the shared copy. The checks on first
  // below would fail if it did.
  second->SetPath("/projects/other/");
  second->SetVersionLastSaved("2024");
  EXPECT_EQ(first->Path(), "/projects/bracket/");
  EXPECT_EQ(first->VersionLastSaved(), "2023");
  EXPECT_EQ(FieldsOf(*second),
            (std::vector<std::string>{"a", "b.ipt", "/projects/other/", "False", "UpToDateHealth",
                                      "False", "2019 (Build 230120000, 120)", "2024", "{1}"}));
  // A record with nothing set must read as empty and not take over the folder of the one added
  // before it.
  EXPECT_EQ(files.Add(File())->Path(), "");
}

TEST(Files, ACopyOfARecordIsItsOwnAndOutlivesTheCollection) {
  auto files = std::make_unique<Files>();
  File original = test::MakeRecord({"B", "b.ipt", "/p/", "True", "h", "c", "1", "2", "{2}"});
  original.SetProperties(Cells("steel"));
  const File* stored = files->Add(original);
  // Three ways to take a record out of the collection: copy construction, assignment, and building
  // from a temporary copy.
  File copy = *stored;
  File assigned;
  assigned = *stored;
  // The braces matter: with parentheses this would declare a function taking a pointer to File.
  File moved{File(*stored)};
  // Destroys the stored record and the collection's texts. From here on the three copies must
  // stand on storage of their own, and stored must not be used.
  files.reset();
  for (const File* f : {&copy, &assigned, &moved}) {
    EXPECT_EQ(FieldsOf(*f), FieldsOf(original));
    EXPECT_EQ(f->Properties(), original.Properties());
  }
  // Moving hands the texts over and leaves the source like a fresh File, which the last line
  // checks.
  File taken = std::move(copy);
  EXPECT_EQ(FieldsOf(taken), FieldsOf(original));
  EXPECT_EQ(FieldsOf(copy), FieldsOf(File()));  // NOLINT(bugprone-use-after-move): left empty
}

TEST(Files, PropertyCellsGoWithTheRecordAndCanBeSetOnAStoredOne) {
  Files files;
  File f = Named("a");
  f.SetProperties(Cells("steel"));
  // Adding by copy leaves f whole, cells included; adding by move further down takes them from it.
  File* copied = files.Add(f);
  EXPECT_EQ(copied->Properties(), Cells("steel"));
  EXPECT_EQ(f.Properties(), Cells("steel"));
  File* moved = files.Add(std::move(f));
  EXPECT_EQ(moved->Properties(), Cells("steel"));
  // Cells belong to one record, so the change must not reach the other one made from the same
  // source.
  copied->SetProperties(Cells("brass"));
  EXPECT_EQ(copied->Properties(), Cells("brass"));
  EXPECT_EQ(moved->Properties(), Cells("steel"));
  EXPECT_TRUE(files.Add(Named("b"))->Properties().empty());
}

TEST(Files, AGeneratedListingComesBackFieldForField) {
  // Texts drawn from few values (folders, versions, flags) and from many, in runs and mixed, as
  // a walk of many folders gives them.
  std::uint32_t state = 12345;
  // Drops the 8 weakest bits, then reduces to 0 up to below - 1; below must not be 0. The seed is
  // fixed, so a failure can be repeated.
  const auto next = [&state](std::uint32_t below) {
    state = state * 1103515245 + 12345;
    return (state >> 8) % below;
  };
  // The stem, a number below distinct, and up to longest - 1 letters z. A longest of 1 therefore
  // adds none.
  const auto text = [&](const std::string& stem, std::uint32_t distinct, std::uint32_t longest) {
    return stem + std::to_string(next(distinct)) + std::string(next(longest), 'z');
  };
  std::vector<std::vector<std::string>> expected;
  Files files;
  std::vector<const File*> stored;
  std::string folder = "/f0/";
  for (int i = 0; i < 20000; ++i) {
    // Changes about once in 50 records, so one folder runs over many neighbours and some 400
    // folders occur in all.
    if (next(50) == 0) folder = text("/tree/folder", 100000, 200) + "/";
    const std::string name = text("Part ", 100000, 40) + ".ipt";
    // In three records of four the browser name equals the name, and about one in ten has no
    // internal name.
    std::vector<std::string> fields = {
        next(4) == 0 ? text("Display ", 1000, 300) : name,
        name,
        folder,
        next(2) ? "True" : "False",
        text("Health", 3, 1),
        next(2) ? "True" : "False",
        text("20", 30, 3),
        text("20", 30, 3),
        next(10) == 0 ? "" : text("{", 1u << 30, 1) + "}",
    };
    File f = test::MakeRecord(fields);
    // Odd turns add by copy and even ones by move. The pointers are kept to be compared after all
    // 20000 are in.
    stored.push_back(i % 2 ? files.Add(f) : files.Add(std::move(f)));
    expected.push_back(std::move(fields));
  }
  ASSERT_EQ(files.Count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Records stay where they were put as the collection grows.
    ASSERT_EQ(files.Item(i + 1), stored[i]) << i;
    // Read back once the collection is complete, so a text overwritten by a later record would be
    // found.
    ASSERT_EQ(FieldsOf(*stored[i]), expected[i]) << i;
  }
}

TEST(Files, NewCollectionIsEmpty) {
  Files files;
  EXPECT_EQ(files.Count(), 0u);
  // Clearing an empty collection is allowed and changes nothing.
  files.Clear();
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_EQ(files.Search("a"), -1);
}

TEST(Files, PositionsCountFromOneAndRemoveShiftsLaterRecords) {
  Files files;
  const File* a = files.Add(Named("A"));
  files.Add(Named("B"));
  files.Add(Named("C"));
  EXPECT_EQ(files.Item(1), a);
  EXPECT_EQ(files.Item(3)->Name(), "C");
  files.Remove(2);
  EXPECT_EQ(files.Count(), 2u);
  EXPECT_EQ(NamesOf(files), (std::vector<std::string>{"A", "C"}));
  // Position 1 twice: after the first removal the remaining record has moved up into it.
  files.Remove(1);
  files.Remove(1);
  EXPECT_EQ(files.Count(), 0u);
}

TEST(Files, OutOfRangePositionsRaiseAndChangeNothing) {
  Files files;
  files.Add(Named("A"));
  // 0 is below the first position, 2 is one past the only record, and 100 is far out.
  for (std::size_t bad : {0u, 2u, 100u}) {
    EXPECT_THROW(files.Item(bad), Error) << bad;
    try {
      files.Remove(bad);
      ADD_FAILURE() << "Remove(" << bad << ") did not raise";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), ErrorNumber::SubscriptOutOfRange);
      EXPECT_FALSE(e.Description().empty());
    }
    // Checked after each failed call, so an error must leave the collection as it was.
    EXPECT_EQ(files.Count(), 1u);
  }
}

TEST(Files, SearchIsZeroBasedExactAndFindsTheFirst) {
  Files files;
  files.Add(Named("x.ipt"));
  files.Add(Named("bolt.ipt"));
  files.Add(Named("bolt.ipt"));
  // Search gives 1 for the record that Item(2) would return: it counts from 0, Item from 1. Of the
  // two equal names the first is found.
  EXPECT_EQ(files.Search("bolt.ipt"), 1);
  EXPECT_EQ(files.Search("BOLT.IPT"), -1);
  EXPECT_EQ(files.Search("bolt.ipt "), -1);
}

TEST(Files, RemovePositionsKeepsTheOthersInOrder) {
  struct Case {
    std::vector<std::size_t> positions;
    std::vector<std::string> left;
  };
  // Positions mean places before any removal, so 2 and 4 take out "2" and "4" with no shift
  // between them. Their order does not matter, and a position given twice removes one record.
  const std::vector<Case> cases = {
      {{2, 4}, {"1", "3", "5"}},       {{4, 2}, {"1", "3", "5"}},      {{1, 2, 3, 4, 5}, {}},
      {{}, {"1", "2", "3", "4", "5"}}, {{5, 5}, {"1", "2", "3", "4"}},
  };
  for (const auto& c : cases) {
    Files files;
    for (int i = 1; i <= 5; ++i) files.Add(Named(std::to_string(i)));
    files.RemovePositions(c.positions);
    EXPECT_EQ(NamesOf(files), c.left);
  }
  Files files;
  files.Add(Named("1"));
  // Position 1 exists and 2 does not. The record must still be there afterwards, so a list with
  // one bad position removes nothing.
  EXPECT_THROW(files.RemovePositions({1, 2}), Error);
  EXPECT_EQ(files.Count(), 1u);
}

TEST(Files, AnArrangedCollectionSharesTheTextsOfItsSourceAndKeepsItAlive) {
  auto source = std::make_shared<Files>();
  for (const char* name : {"a", "b", "c"}) {
    File f = test::MakeRecord({"", name, "/p/", "False", "UpToDateHealth"});
    f.SetProperties(Cells(std::string("cell ") + name));
    source->Add(std::move(f));
  }
  source->Item(2)->SetName("b2");  // now a record of its own
  source->SetPropertyColumns({"Item", "Material"}, 1);
  EXPECT_THROW(Files::Arranged(source, {1, 4}), Error);
  // Positions in the source, counted from 1, in the order wanted. One may repeat: the third record
  // is both the first and the last here.
  const std::shared_ptr<Files> arranged = Files::Arranged(source, {3, 1, 2, 3});
  EXPECT_EQ(NamesOf(*arranged), (std::vector<std::string>{"c", "a", "b2", "c"}));
  EXPECT_EQ(arranged->Item(1)->Name().data(), source->Item(3)->Name().data());
  EXPECT_EQ(arranged->Item(2)->Path().data(), source->Item(1)->Path().data());
  EXPECT_EQ(arranged->PropertyColumns(), source->PropertyColumns());
  EXPECT_EQ(arranged->LeadingColumns(), 1u);
  // Texts are shared but cells are per record: neither the source's record nor the other one
  // arranged from it may change.
  arranged->Item(1)->SetProperties(Cells("changed"));
  EXPECT_EQ(source->Item(3)->Properties(), Cells("cell c"));
  EXPECT_EQ(arranged->Item(4)->Properties(), Cells("cell c"));
  const std::vector<std::string> fields = FieldsOf(*source->Item(2));
  // A weak pointer watches the source without keeping it alive; after the reset only the arranged
  // collection can be holding it.
  std::weak_ptr<Files> held = source;
  source.reset();
  EXPECT_FALSE(held.expired());
  EXPECT_EQ(FieldsOf(*arranged->Item(3)), fields);
  arranged->Add(Named("d"));  // its own records go into its own storage
  EXPECT_EQ(NamesOf(*arranged), (std::vector<std::string>{"c", "a", "b2", "c", "d"}));
  // With its records gone the arranged collection no longer needs the source's texts and must let
  // go of it.
  arranged->Clear();
  EXPECT_TRUE(held.expired());
}

TEST(ResetFiles, ReplacesTheSharedCollectionWithAnEmptyOne) {
  ResetGlobals();
  EXPECT_EQ(AllFiles, nullptr);
  ResetFiles();
  ASSERT_NE(AllFiles, nullptr);
  AllFiles->Add(Named("a"));
  // A second reference, so that the old collection can still be looked at after the reset replaces
  // it.
  auto old = AllFiles;
  ResetFiles();
  EXPECT_NE(AllFiles, old);
  EXPECT_EQ(AllFiles->Count(), 0u);
  EXPECT_EQ(old->Count(), 0u);  // the old collection gave up its records
  old->Add(Named("b"));         // and takes new ones as any
  EXPECT_EQ(NamesOf(*old), (std::vector<std::string>{"b"}));
  // Leaves the shared collection null again, so later tests do not start with this one's records.
  ResetGlobals();
}

}  // namespace
}  // namespace vellum
