// Conversions between the locale's character set (file names, text reports) and the UTF-8 texts of
// records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum {

// True when the locale's character set is UTF-8; the plain C/POSIX locale counts as UTF-8.
bool LocaleIsUtf8();

// Bytes in the locale's charset (a file name, say) as UTF-8; invalid bytes become U+FFFD.
std::string LocaleToUtf8(std::string_view bytes);

// UTF-8 text in the locale's charset; characters the charset cannot hold become "?".
std::string Utf8ToLocale(std::string_view utf8);

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// Bytes in a Windows code page (1252, 932, 65001 for UTF-8, ...) as UTF-8; what the code page
// does not define becomes U+FFFD. A code page iconv does not know is read as Latin-1.
std::string CodePageToUtf8(std::string_view bytes, unsigned codePage);

// UTF-16 code units (from a file) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// n little-endian UTF-16 units (as documents and property sets store them) as UTF-8; unpaired
// surrogates become U+FFFD. The same result as Utf16ToUtf8, without a copy of the units.
std::string Utf16LeToUtf8(const void* bytes, std::size_t units);

// UTF-8 as UTF-16 code units; the input is sanitized first.
std::u16string Utf8ToUtf16(std::string_view utf8);

// The code point of the UTF-8 sequence at utf8[i], moving i past it; an invalid byte is
// U+FFFD and moves i by one.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i);

// C0, DEL, C1 (U+0085 among them), and the line and paragraph separators U+2028 and U+2029:
// what ends or alters a line of a text file or a terminal.
bool IsControlCharacter(char32_t c);
// Each such character as a blank; other bytes, valid or not, unchanged.
std::string BlankControlCharacters(std::string_view utf8);
// Each such character shown as an escape ("\n", "\r", "\t", "\x1b", "\u0085", "\u2028"), for a
// message on a terminal; other bytes unchanged.
std::string EscapeControlCharacters(std::string_view utf8);

}  // namespace vellum
