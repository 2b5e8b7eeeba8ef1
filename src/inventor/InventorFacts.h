// What one Inventor file stores about itself and its references, as read from its streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventor/DocumentProperties.h"

namespace vellum {

enum class DocumentKind { Part, Assembly, Drawing, Presentation };

// One entry of the references table, texts as UTF-8.
struct StoredReference {
  std::string path;          // full Windows path on the author's machine
  bool hasRoot = false;      // prefix != -1
  std::string root;          // path[:prefix], the root of the location it was found in
  std::string relative;      // path[prefix:], the location-relative name (whole path without root)
  std::string locationName;  // "Workspace", "Content Center Files", ... or empty
  std::uint16_t locationKind = 0;
  std::string displayName;   // the target's display name when overridden, else empty
  std::string internalName;  // the target's internal name, words form; all zero for factories
  std::uint32_t refId = 0;   // what the assembly's occurrences name it by
  std::uint32_t flags = 0;
  std::string memberRow;  // iPart member row name (flags & 0x20), else empty
  // How many times an assembly places it (0 for an iPart factory or a link); empty when the
  // document is no assembly or its occurrences could not be read.
  std::optional<std::uint32_t> quantity;
};

struct InventorFacts {
  DocumentKind kind = DocumentKind::Part;
  std::string caption;  // the stored display-name override; empty when none
  bool compacted = false;
  // Why a fact could not be read though the document could (compacted is then false).
  std::optional<std::string> problem;
  std::string versionCreated;    // version text
  std::string versionLastSaved;  // version text
  std::string internalName;      // words form, e.g. {929990CB-4C5B-202B-1A2C-01B00545830A}
  std::string storedPath;  // the document's own full path when it was last saved; may be empty
  std::vector<StoredReference> references;  // in stored order
  // An assembly with references whose occurrence list could not be read: why (the quantities
  // are then empty).
  std::optional<std::string> quantityProblem;
  // Read only when property streams were asked for, in the same open as the facts.
  std::optional<DocumentProperties> properties;
};

}  // namespace vellum
