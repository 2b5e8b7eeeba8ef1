// The index documents of the stores' tests.
#include "IndexSamples.h"

namespace vellum::test {

// Fills one index document with fixed values, among them some that are easily altered on the way
// through a store: a path byte outside UTF-8, large integers, a line break inside a property, and
// empty or absent values beside set ones.
IndexedDocument Assembly() {
  IndexedDocument document;
  document.path = "/p/a\xff.iam";  // a name that is no UTF-8 is kept byte for byte
  document.walkOrder = 3;
  // 1ull << 40 is 1099511627776, too large for 32 bits. The last two numbers are odd and near
  // 1.7e18, so a double would round them and a comparison would show it.
  document.identity = DiskIdentity{{7, 1ull << 40}, 12345, 1700000000123456789, 1700000001000000001};
  document.folder = FileKey{7, 99};
  document.thumbnail = true;
  InventorFacts& facts = document.facts;
  facts.kind = DocumentKind::Assembly;
  facts.caption = "Frame";
  facts.compacted = true;
  facts.versionCreated = "2016 (Build 200138000, 138)";
  facts.versionLastSaved = "2024 (Build 280110000, 110)";
  facts.internalName = "{929990CB-4C5B-202B-1A2C-01B00545830A}";
  facts.storedPath = "C:\\Work\\a.iam";
  facts.quantityProblem = "no occurrences";
  StoredReference reference;
  reference.path = "C:\\Work\\b.ipt";
  reference.hasRoot = true;
  reference.root = "C:\\Work\\";
  reference.relative = "b.ipt";
  reference.locationName = "Workspace";
  reference.locationKind = 2;
  reference.displayName = "Bolt";
  reference.internalName = "{1}";
  reference.refId = 4;
  reference.flags = 0x20;
  reference.memberRow = "M-01";
  reference.quantity = 6;
  // The second reference keeps its defaults, so a filled one and a bare one stand side by side.
  facts.references = {reference, StoredReference{}};
  // The properties are optional: emplace creates them and returns the reference that the lines
  // below fill.
  DocumentProperties& properties = facts.properties.emplace();
  properties.predefined[static_cast<std::size_t>(PredefinedProperty::PartNumber)] =
      PropertyValue::Text("PN-1 | \r\n x");
  properties.predefined[static_cast<std::size_t>(PredefinedProperty::Mass)] =
      PropertyValue::Number(82.5);
  properties.predefined[static_cast<std::size_t>(PredefinedProperty::CreationDate)] =
      PropertyValue::Date(1389954125);
  properties.custom = {{"Title", PropertyValue::Text("")},
                       {"Count", PropertyValue::Integer(-3)},
                       {"Done", PropertyValue::Bool(true)}};
  document.streamProblems[1] = "Damaged property set (size): a.iam";
  // The first target has a file key and the second has none.
  document.targets = {{true, "/p/b.ipt", FileKey{7, 100}}, {false, "/p/c.ipt", std::nullopt}};
  document.resolved = true;
  return document;
}

}  // namespace vellum::test
