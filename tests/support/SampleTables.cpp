// Reading the sample tables: their rows and their text escapes.
#include "SampleTables.h"

#include <fstream>
#include <sstream>

namespace vellum::test {

// Reads tab-separated tables and decodes their escapes in two separate steps. ReadSampleTable
// splits rows and leaves escapes as they stand, so an escaped tab cannot be taken for a cell
// border.
std::string UnescapeTableText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'u' && i + 4 < text.size()) {
      out += static_cast<char>(std::stoul(text.substr(i + 1, 4), nullptr, 16));  // controls only
      i += 4;
    } else {
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> ReadSampleTable(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    // getline gives no cell after a final tab, so a row of a, tab, b, tab gets its third, empty
    // cell here.
    if (line.back() == '\t') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace vellum::test
