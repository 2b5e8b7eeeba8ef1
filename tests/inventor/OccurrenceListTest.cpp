// How many times an assembly places each referenced file, read from its occurrence list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "inventor/InventorFile.h"

namespace vellum {
namespace {

using test::EntryLayout;
using test::OccurrenceLayout;

// Builds assemblies whose references table is followed by an occurrence list and checks the
// quantity each reference gets. Entry makes table rows; P, Named, Link and WeldBead make list
// records, tied to rows by refId. ReadAssembly writes both into a document and reads it back, and
// QuantitiesOf takes the counts in table order. A quantity of 0 means the list was read and places
// the file nowhere, whereas an empty one means no count was made; quantityProblem then tells a
// list that could not be read from a document that is not counted.
EntryLayout Entry(std::uint32_t refId, std::uint32_t flags = 1, std::string memberRow = {}) {
  EntryLayout e;
  e.path = "C:\\Work\\P" + std::to_string(refId) + ".ipt";
  e.internalName = test::Id16(static_cast<std::uint8_t>(refId));
  e.refId = refId;
  e.flags = flags;
  e.memberRow = std::move(memberRow);
  // Entries with this flag get another link kind and an internal name of sixteen zero bytes; the
  // quantity cases use one as the iPart factory, which must end with 0.
  if (flags == 0x10) {
    e.linkKind = 0x2000;
    e.internalName = std::string(16, '\0');
  }
  return e;
}

// The facts of an assembly whose table holds entries and is followed by tail.
InventorFacts ReadAssembly(std::uint16_t schema, std::vector<EntryLayout> entries, std::string tail,
                           const test::Clsid& kind = test::AssemblyClsid) {
  test::DocumentLayout layout;
  layout.schema = schema;
  layout.storedPath = "C:\\Work\\Frame.iam";
  layout.entries = std::move(entries);
  // Taken as raw bytes, so a test can pass a list that is cut, altered or written for another
  // schema than the header's.
  layout.tail = std::move(tail);
  return ReadInventorBytes(test::WriteCompoundFile(test::DocumentStreams(layout), kind), "a.iam");
}

std::vector<std::optional<std::uint32_t>> QuantitiesOf(const InventorFacts& facts) {
  std::vector<std::optional<std::uint32_t>> q;
  for (const StoredReference& r : facts.references) q.push_back(r.quantity);
  return q;
}

OccurrenceLayout P(std::uint32_t refId, std::uint32_t index) {
  OccurrenceLayout r;
  r.refId = refId;
  r.index = index;
  return r;
}

OccurrenceLayout Named(std::uint32_t refId, std::uint32_t index, std::string name) {
  OccurrenceLayout r = P(refId, index);
  r.name = std::move(name);
  return r;
}

// A record of no browser node: a parameter or derived link, with exports.
OccurrenceLayout Link(std::uint32_t refId) {
  OccurrenceLayout r = P(refId, 1);
  r.displayName = false;
  r.exports = 2;
  return r;
}

// A refId of 0 belongs to no entry, and the records after this one must still be counted: P(1, 1),
// WeldBead, P(1, 2) gives 2.
const OccurrenceLayout WeldBead = [] {
  OccurrenceLayout r = Named(0, 1, "_Weldbead:1");
  r.displayName = false;
  return r;
}();

struct Case {
  const char* name;
  std::uint16_t schema;
  std::vector<EntryLayout> entries;
  std::vector<OccurrenceLayout> records;
  std::vector<std::optional<std::uint32_t>> quantities;
};

// Records are counted by refId and not by position: for entries 4 and 7, the records 7, 4, 7 give
// {1, 2}, in the order of the table. Link(2) leaves entry 2 at 0 because it has no display name.
TEST(OccurrenceList, QuantityPerEntry) {
  const std::vector<Case> cases = {
      {"a pattern: three records of one entry", 12, {Entry(1)}, {P(1, 1), P(1, 2), P(1, 3)}, {3}},
      {"placements interleaved, release 2022 records",
       15,
       {Entry(1), Entry(2), Entry(3)},
       {P(1, 1), P(2, 1), P(1, 2), P(2, 2), P(3, 1)},
       {2, 2, 1}},
      {"release 11 records", 8, {Entry(4), Entry(7)}, {P(7, 1), P(4, 1), P(7, 2)}, {1, 2}},
      {"release 2013 records, a named occurrence",
       11,
       {Entry(1)},
       {P(1, 1), Named(1, 2, "Left bracket")},
       {2}},
      {"a weld bead counts for no entry", 12, {Entry(1)}, {P(1, 1), WeldBead, P(1, 2)}, {2}},
      {"a weld bead last", 15, {Entry(1)}, {P(1, 1), WeldBead}, {1}},
      {"a link without a display name is no placement",
       12,
       {Entry(1), Entry(2)},
       {P(1, 1), Link(2)},
       {1, 0}},
      {"an iPart factory has none, its members their own",
       12,
       {Entry(1, 0x10), Entry(2, 0x21, "Bolt-01"), Entry(3, 0x21, "Bolt-02")},
       {P(2, 1), P(3, 1), P(2, 2)},
       {0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InventorFacts facts =
        ReadAssembly(c.schema, c.entries, test::OccurrenceList(c.schema, c.records));
    EXPECT_FALSE(facts.quantityProblem);
    EXPECT_EQ(QuantitiesOf(facts), c.quantities);
  }
}

// The list is not found: the facts and references stay, quantities are empty and the problem
// is named, never a count guessed from elsewhere.
TEST(OccurrenceList, NotFoundLeavesQuantitiesEmpty) {
  std::string countBeyond = test::OccurrenceList(12, {P(1, 1)});
  test::PutU32(countBeyond, 6, 5000);  // K records cannot fit in what is left
  // One record with an unknown refId voids the whole list, so entry 1 gets no quantity although
  // P(1, 1) alone would give it 1.
  std::string unknownRef = test::OccurrenceList(12, {P(1, 1), P(2, 1)});
  std::string truncated = test::OccurrenceList(15, {P(1, 1), P(1, 2)});
  truncated.resize(truncated.size() - 40);
  const struct {
    const char* name;
    std::uint16_t schema;
    std::string tail;
  } cases[] = {
      {"a record count beyond the stream", 12, countBeyond},
      {"a record naming no entry of the table", 12, unknownRef},
      {"a list cut short", 15, truncated},
      {"nothing after the table", 12, ""},
      {"a schema whose records are not known", 13, test::OccurrenceList(12, {P(1, 1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InventorFacts facts = ReadAssembly(c.schema, {Entry(1)}, c.tail);
    ASSERT_EQ(facts.references.size(), 1u);
    EXPECT_EQ(facts.references[0].path, "C:\\Work\\P1.ipt");
    EXPECT_EQ(facts.references[0].quantity, std::nullopt);
    EXPECT_TRUE(facts.quantityProblem);
  }
}

TEST(OccurrenceList, OnlyAssembliesAreCounted) {
  const InventorFacts part =
      ReadAssembly(12, {Entry(1)}, test::OccurrenceList(12, {P(1, 1)}), test::PartClsid);
  // The list is the same as a countable one, but a part has no quantities, and that is not
  // reported as a problem.
  EXPECT_EQ(part.references.at(0).quantity, std::nullopt);
  EXPECT_FALSE(part.quantityProblem);
}

}  // namespace
}  // namespace vellum
