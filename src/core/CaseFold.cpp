// Case folding for program-defined ASCII names and compound-file UTF-16 names.
#include "core/CaseFold.h"

#include <algorithm>

namespace vellum {

// Folds ASCII case byte by byte for lowering, raising and comparing, and orders UTF-16 names by
// length and then by upper-cased units. The ending test rests on the equality test.
std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool AsciiEqualFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool AsciiEndsWithFolded(std::string_view text, std::string_view ending) {
  // Checked first, because the subtraction would wrap around for an ending longer than text.
  return text.size() >= ending.size() &&
         AsciiEqualFolded(text.substr(text.size() - ending.size()), ending);
}

int CompareUpperUnits(std::u16string_view a, std::u16string_view b) {
  // Length outranks spelling: "z" comes before "aa".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    // ASCII, nearly every name, without the table of ranges.
    if ((x | y) < 0x80) {
      if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 0x20);
      if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 0x20);
    } else {
      // One unit may still be ASCII here, which UpperUnit folds the same way as the branch above.
      x = UpperUnit(x);
      y = UpperUnit(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace vellum
