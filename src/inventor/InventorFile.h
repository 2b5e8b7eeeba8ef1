// The reader of Inventor files: a document's facts from a path, bytes or an open compound file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inventor/CompoundFile.h"
#include "inventor/InventorFacts.h"

namespace vellum {

// The kind named by a root CLSID (16 stored bytes); empty for any other CLSID.
std::optional<DocumentKind> KindOfClsid(const unsigned char* clsid);

// The facts of an open compound file.
InventorFacts ReadInventorDocument(CompoundFile& file);

// Reads the facts of the Inventor file at path (opened read-only, never written).
// Raises the error type with a readable description when the file is not a regular file,
// not a compound file, not an Inventor document, or damaged.
InventorFacts ReadInventorFile(const std::string& path);

// The same from bytes in memory (tests, fuzzing); nameForErrors appears in descriptions.
InventorFacts ReadInventorBytes(std::string_view bytes, const std::string& nameForErrors);

}  // namespace vellum
