// Conversions between the locale's character set (file names, text reports) and the UTF-8 texts of records.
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

// UTF-16 code units (from a file) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// UTF-8 as UTF-16 code units; the input is sanitized first.
std::u16string Utf8ToUtf16(std::string_view utf8);

// The code point of the UTF-8 sequence at utf8[i], moving i past it; an invalid byte is
// U+FFFD and moves i by one.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i);

}  // namespace vellum
