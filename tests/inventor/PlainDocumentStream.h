// A plain reading of the UFRxDoc stream, one unit at a time, to hold the tuned scan against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inventor/DocumentStream.h"

namespace vellum::test::plain {

// What ParseDocumentStream gives for the same stream, read offset by offset with no shortcuts:
// empty when the header cannot be decoded; the same error once the table search has parsed
// 2^20 entries.
std::optional<DocumentStream> ParseDocumentStream(std::string_view stream, ErrorName nameForErrors);

using Parser = std::optional<DocumentStream> (*)(std::string_view, ErrorName);

// Everything a parse of the stream gives, or its error, as one text: equal texts, equal results.
std::string Outcome(Parser parse, std::string_view stream);

}  // namespace vellum::test::plain
