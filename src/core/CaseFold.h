// Case folding: ASCII for names the program defines (endings, formats, keys), and the simple
// per-unit upper-casing that compound files and Windows use to compare UTF-16 names.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The text with A-Z (or a-z) folded; every other byte, UTF-8 included, unchanged.
std::string AsciiLowered(std::string_view text);
std::string AsciiUppered(std::string_view text);

// Equal once A-Z are folded.
bool AsciiEqualFolded(std::string_view a, std::string_view b);

// Whether text ends with ending, A-Z folded.
bool AsciiEndsWithFolded(std::string_view text, std::string_view ending);

// One UTF-16 unit upper-cased the way compound-file names compare (MS-CFB 2.6.4: simple case
// mapping, unit by unit): ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
constexpr char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) {
      return c;
    }
    // Two stretches pair an odd upper with the even lower after it; the rest the other way.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// Compound-file sibling order: shorter names first, then units compared once upper-cased.
int CompareUpperUnits(std::u16string_view a, std::u16string_view b);

}  // namespace vellum
