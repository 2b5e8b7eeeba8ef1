// The reader of Inventor files: a document's facts from a path, bytes or an open compound file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "inventor/CompoundFile.h"
#include "inventor/InventorFacts.h"

namespace vellum {

// The kind named by a root CLSID (16 stored bytes); empty for any other CLSID.
std::optional<DocumentKind> KindOfClsid(const unsigned char* clsid);

// The facts of an open compound file, and its document properties of those streams (none read
// when there are none).
InventorFacts ReadInventorDocument(CompoundFile& file, PropertyStreams properties = 0);

// Inside a catch block: what escaped the reading of the document `name` as the error type. The
// reader raises only that type; anything else (memory, a library's failure) gets a clear text.
Error ReadError(const std::string& name);

// Reads the facts of the Inventor file at path (opened read-only, never written).
// Raises the error type, and only that, with a readable description when the file is not a
// regular file, not a compound file ("Not an Inventor document (not a compound file): PATH", the
// words of every command), not an Inventor document, or damaged
// (no plausible RSeDb, no decodable UFRxDoc header). A damaged property stream does not raise.
InventorFacts ReadInventorFile(const std::string& path, PropertyStreams properties = 0);

// The same from bytes in memory (tests, fuzzing); nameForErrors appears in descriptions.
InventorFacts ReadInventorBytes(std::string_view bytes, const std::string& nameForErrors);

}  // namespace vellum
