// Reading the sample tables of ../shared/samples (expected.tsv, references.tsv, properties.tsv).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellum::test {

// Undoes the tables' escapes of control characters: \\, \t, \n, \r and \uXXXX.
std::string UnescapeTableText(const std::string& text);

// The rows of a tab-separated table, without its header row; a trailing tab keeps its empty cell.
std::vector<std::vector<std::string>> ReadSampleTable(const std::filesystem::path& file);

}  // namespace vellum::test
