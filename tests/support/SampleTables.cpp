// The sample tables' text escapes.
#include "SampleTables.h"

namespace vellum::test {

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

}  // namespace vellum::test
