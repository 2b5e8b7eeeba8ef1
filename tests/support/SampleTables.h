// Reading the sample tables of ../shared/samples (expected.tsv, references.tsv, properties.tsv).
#pragma once

#include <string>

namespace vellum::test {

// Undoes the tables' escapes of control characters: \\, \t, \n, \r and \uXXXX.
std::string UnescapeTableText(const std::string& text);

}  // namespace vellum::test
