// The UFRxDoc stream: the header fields the facts need, the references table and the caption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrorName.h"
#include "inventor/InventorFacts.h"
#include "inventor/Version.h"

namespace vellum {

// What the UFRxDoc stream holds that the facts need.
struct DocumentStream {
  std::uint16_t schema = 0;
  VersionRecord saved;
  VersionRecord created;
  std::array<unsigned char, 16> internalNameBytes{};  // as stored; turned to text on demand
  std::string storedPath;                             // UTF-8
  std::size_t headerEnd = 0;
  std::string caption;
  std::vector<StoredReference> references;
  std::size_t tableEnd = 0;  // just past the table's last entry; 0 without a table

  // The internal name in its words form.
  std::string InternalName() const { return InternalNameText(internalNameBytes.data()); }
};

// Decodes a UFRxDoc stream; empty when its header cannot be decoded. Raises the error type
// naming nameForErrors only when the references scan exceeds its work bound (hostile data).
std::optional<DocumentStream> ParseDocumentStream(std::string_view stream, ErrorName nameForErrors);

}  // namespace vellum
