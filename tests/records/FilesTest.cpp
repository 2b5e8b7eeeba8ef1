// The record collection's positional rules and the reset of the shared collection.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "TestGlobals.h"
#include "core/Error.h"
#include "records/Files.h"

namespace vellum {
namespace {

std::shared_ptr<File> Named(const std::string& name) { return test::MakeRecord({"", name}); }

std::vector<std::string> NamesOf(const Files& files) {
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= files.Count(); ++i) names.push_back(files.Item(i)->Name());
  return names;
}

TEST(File, UnsetPropertiesAreEmptyAndFieldsFollowRecordOrder) {
  File f;
  for (int k = 0; k < File::FieldCount; ++k) EXPECT_EQ(f.Field(k), "");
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
}

TEST(File, RecordsShareOneCopyOfEqualTextsAndKeepTheirOwnWhenSetAgain) {
  File a, b, c;
  for (File* f : {&a, &b}) {
    f->SetPath("/projects/bracket");
    f->SetVersionCreated("2019 (Build 230120000, 120)");
    f->SetName("n");
  }
  EXPECT_EQ(a.Path().data(), b.Path().data());
  EXPECT_EQ(a.VersionCreated().data(), b.VersionCreated().data());
  b.SetPath("/projects/other");  // texts are never changed in place
  EXPECT_EQ(a.Path(), "/projects/bracket");
  EXPECT_EQ(b.Path(), "/projects/other");
  // Beyond the short memory of recent texts, equal texts are still equal, only not shared.
  for (int i = 0; i < 20; ++i) c.SetPath("/folder" + std::to_string(i));
  c.SetPath("/projects/bracket");
  EXPECT_EQ(c.Path(), a.Path());
  c.SetPath("");
  EXPECT_EQ(c.Path(), "");
  EXPECT_THROW(a.Field(9), Error);
  EXPECT_THROW(a.Field(-1), Error);
}

TEST(Files, NewCollectionIsEmpty) {
  Files files;
  EXPECT_EQ(files.Count(), 0u);
  files.Clear();
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_EQ(files.Search("a"), -1);
}

TEST(Files, PositionsCountFromOneAndRemoveShiftsLaterRecords) {
  Files files;
  auto a = Named("A"), b = Named("B"), c = Named("C");
  EXPECT_EQ(files.Add(a), a);  // the very record, not a copy
  files.Add(b);
  files.Add(c);
  EXPECT_EQ(files.Item(1), a);
  EXPECT_EQ(files.Item(3), c);
  files.Remove(2);
  EXPECT_EQ(files.Count(), 2u);
  EXPECT_EQ(files.Item(2), c);
  files.Remove(1);
  files.Remove(1);
  EXPECT_EQ(files.Count(), 0u);
}

TEST(Files, OutOfRangePositionsRaiseAndChangeNothing) {
  Files files;
  files.Add(Named("A"));
  for (std::size_t bad : {0u, 2u, 100u}) {
    EXPECT_THROW(files.Item(bad), Error) << bad;
    try {
      files.Remove(bad);
      ADD_FAILURE() << "Remove(" << bad << ") did not raise";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), ErrorNumber::SubscriptOutOfRange);
      EXPECT_FALSE(e.Description().empty());
    }
    EXPECT_EQ(files.Count(), 1u);
  }
}

TEST(Files, SearchIsZeroBasedExactAndFindsTheFirst) {
  Files files;
  files.Add(Named("x.ipt"));
  files.Add(Named("bolt.ipt"));
  files.Add(Named("bolt.ipt"));
  EXPECT_EQ(files.Search("bolt.ipt"), 1);
  EXPECT_EQ(files.Search("BOLT.IPT"), -1);
  EXPECT_EQ(files.Search("bolt.ipt "), -1);
}

TEST(Files, RemovePositionsKeepsTheOthersInOrder) {
  struct Case {
    std::vector<std::size_t> positions;
    std::vector<std::string> left;
  };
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
  EXPECT_THROW(files.RemovePositions({1, 2}), Error);
  EXPECT_EQ(files.Count(), 1u);
}

TEST(ResetFiles, ReplacesTheSharedCollectionWithAnEmptyOne) {
  ResetGlobals();
  EXPECT_EQ(AllFiles, nullptr);
  ResetFiles();
  ASSERT_NE(AllFiles, nullptr);
  auto held = AllFiles->Add(Named("a"));
  auto old = AllFiles;
  ResetFiles();
  EXPECT_NE(AllFiles, old);
  EXPECT_EQ(AllFiles->Count(), 0u);
  EXPECT_EQ(old->Count(), 0u);   // the old collection gave up its records
  EXPECT_EQ(held->Name(), "a");  // a record lives on while someone holds it
  ResetGlobals();
}

}  // namespace
}  // namespace vellum
