// Character set conversions through iconv, with the UTF-8 cases done by hand.
#include "core/Text.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
#include <emmintrin.h>
#endif

#include "core/LittleEndian.h"

namespace vellum {
namespace {

// A view, not a copy: this is asked for every text of every record.
std::string_view CodesetName() {
  // The text belongs to the C library, and a later setlocale or nl_langinfo may overwrite it, so
  // the view is for immediate use.
  const char* codeset = nl_langinfo(CODESET);
  return codeset ? codeset : "";
}

// ANSI_X3.4-1968 is glibc's name for the codeset of the C locale. An empty name counts as ASCII
// too.
bool IsPlainAscii(std::string_view codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
         codeset.empty();
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is invalid.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  // n is the sequence's length as its first byte tells it, min the smallest code point that needs
  // that many bytes.
  std::size_t n;
  char32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; checked before the loop reads its bytes.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
  // its min of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return n;
}

// The code point is not checked, so callers pass valid ones. U+00E9 gives C3 A9: 0xC0 | 3, then
// 0x80 | 0x29.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Converts with iconv; an unconvertible input character is replaced by `replacement` and skipped.
std::string Convert(std::string_view in, const char* to, const char* from, bool inputIsUtf8,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  // Without a conversion between the two character sets the text comes back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size());
  char buffer[1024];
  auto* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    // E2BIG only means the buffer is full: the next turn goes on from src, which iconv has moved
    // past what it converted. Other errors leave src at the character that failed.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // Skip the one character that cannot be converted.
      std::size_t skip = 1;
      if (inputIsUtf8) {
        char32_t cp;
        std::string_view rest(src, srcLeft);
        // Skipping the whole sequence gives one replacement a character, not one a byte: a
        // three-byte character the target lacks becomes a single "?".
        skip = Utf8SequenceLength(rest, 0, &cp);
        if (skip == 0) skip = 1;
      }
      out += replacement;
      src += skip;
      srcLeft -= skip;
      // Null arguments put the descriptor back in its initial state before the text behind the
      // skipped input is converted.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

// Plain ASCII counts as UTF-8, so that in the C locale text beyond ASCII is kept instead of
// turning into question marks.
bool LocaleIsUtf8() {
  const std::string_view codeset = CodesetName();
  return codeset == "UTF-8" || codeset == "utf8" || IsPlainAscii(codeset);
}

std::string SanitizeUtf8(std::string_view bytes) {
  // Valid stretches are copied whole; texts are mostly ASCII and this runs for every field.
  std::string out;
  out.reserve(bytes.size());
  // Bytes from copied up to i are known to be valid but not yet written.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      // Eight ASCII bytes at a time.
      std::uint64_t word;
      // A byte beyond ASCII has its top bit set, which the mask finds in all eight at once. The
      // loop stops at or before such a byte, and the outer loop takes the rest singly.
      while (i + 8 <= bytes.size() &&
             (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
        i += 8;
      }
      continue;
    }
    char32_t cp;
    const std::size_t n = Utf8SequenceLength(bytes, i, &cp);
    if (n == 0) {
      // Only one byte is given up, and decoding resumes at the next. For "a", FF, "b" this writes
      // "a" and U+FFFD and sets copied to 2; "b" follows with the last append.
      out.append(bytes.substr(copied, i - copied));
      AppendUtf8(out, ReplacementCharacter);
      ++i;
      copied = i;
    } else {
      i += n;
    }
  }
  out.append(bytes.substr(copied));
  return out;
}

std::string LocaleToUtf8(std::string_view bytes) {
  if (LocaleIsUtf8()) return SanitizeUtf8(bytes);
  // The replacement is U+FFFD in UTF-8. The view is copied because iconv_open needs a terminated
  // string.
  return Convert(bytes, "UTF-8", std::string(CodesetName()).c_str(), false, "\xEF\xBF\xBD");
}

std::string Utf8ToLocale(std::string_view utf8) {
  if (LocaleIsUtf8()) return SanitizeUtf8(utf8);
  // Sanitized first, so what fails in Convert is a character the locale lacks, not a broken
  // sequence.
  return Convert(SanitizeUtf8(utf8), std::string(CodesetName()).c_str(), "UTF-8", true, "?");
}

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  if (codePage == 65001) return SanitizeUtf8(bytes);
  // Windows code pages by iconv's names for them; one it does not know is read as Latin-1.
  const std::string name = codePage == 10000 ? "MACINTOSH"
                           : codePage >= 28591 && codePage <= 28599
                               ? "ISO-8859-" + std::to_string(codePage - 28590)
                               : "CP" + std::to_string(codePage);
  // Opened once as a test: for an unknown name Convert would return the bytes as they are, which
  // need not be UTF-8.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point. The cast keeps a signed char such as E9 from becoming
    // a huge value.
    for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  iconv_close(cd);
  return Convert(bytes, "UTF-8", name.c_str(), false, "\xEF\xBF\xBD");
}

namespace {

// Units [i, n) of little-endian UTF-16 bytes appended as UTF-8; unpaired surrogates become U+FFFD.
template <typename Unit>
void AppendUtf16(std::string& out, std::size_t i, std::size_t n, Unit unit) {
  for (; i < n; ++i) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i passes the
      // second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = ReplacementCharacter;
    }
    AppendUtf8(out, cp);
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  AppendUtf16(out, 0, units.size(), [&](std::size_t i) { return units[i]; });
  return out;
}

std::string Utf16LeToUtf8(const void* bytes, std::size_t units) {
  const auto* p = static_cast<const char*>(bytes);
  // One byte a unit, which is the exact size if all are ASCII.
  std::string out(units, '\0');
  std::size_t i = 0;
  // ASCII, by far the most common in documents, is narrowed several units at a time.
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= units; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    // A lane compares equal to zero only when its unit is below 0x80; 0xFFFF means all eight are.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + i), _mm_packus_epi16(v, v));
  }
#endif
  for (; i + 4 <= units; i += 4) {
    const std::uint64_t w = LoadU64(p + 2 * i);
    if ((w & 0xFF80FF80FF80FF80ull) != 0) break;
    // Squeezes out the zero bytes in two steps: "ABCD" is 0x0044004300420041, then
    // 0x0000444300004241, then 0x44434241.
    const std::uint64_t pairs = (w | w >> 8) & 0x0000FFFF0000FFFFull;
    std::uint32_t four = static_cast<std::uint32_t>((pairs | pairs >> 16) & 0xFFFFFFFFull);
    if constexpr (std::endian::native == std::endian::big) four = __builtin_bswap32(four);
    std::memcpy(out.data() + i, &four, 4);
  }
  // Takes the units left by the wider loops and stops exactly at the first one beyond ASCII.
  for (; i < units; ++i) {
    const std::uint16_t u = LoadU16(p + 2 * i);
    if (u >= 0x80) break;
    out[i] = static_cast<char>(u);
  }
  if (i == units) return out;
  // Every unit before i was ASCII, so no surrogate pair straddles i.
  out.resize(i);
  AppendUtf16(out, i, units, [&](std::size_t k) { return LoadU16(p + 2 * k); });
  return out;
}

// i must be below the text's size. It moves on by at least one byte even on invalid input, so
// loops over a text end.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i) {
  char32_t cp;
  const std::size_t n = Utf8SequenceLength(utf8, i, &cp);
  if (n == 0) {
    ++i;
    return ReplacementCharacter;
  }
  i += n;
  return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: one to three bytes make one unit, four bytes make two.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Besides the C0 and C1 ranges and DEL, Unicode's line and paragraph separators count, as they too
// can break a line.
bool IsControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

namespace {

// Copies utf8, each control character replaced by what replace gives for it.
template <typename Replace>
std::string ReplaceControlCharacters(std::string_view utf8, Replace replace) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t c = NextCodePoint(utf8, i);
    // An invalid byte stays as it was: it is U+FFFD here, never a control character.
    if (IsControlCharacter(c)) {
      replace(out, c);
    } else {
      out.append(utf8, start, i - start);
    }
  }
  return out;
}

}  // namespace

// One space stands for a whole character, so the three bytes of U+2028 shrink to one.
std::string BlankControlCharacters(std::string_view utf8) {
  return ReplaceControlCharacters(utf8, [](std::string& out, char32_t) { out += ' '; });
}

std::string EscapeControlCharacters(std::string_view utf8) {
  return ReplaceControlCharacters(utf8, [](std::string& out, char32_t c) {
    char escape[8];
    switch (c) {
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\t':
        out += "\\t";
        return;
      default:
        std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : "\\u%04x",
                      static_cast<unsigned>(c));
        out += escape;
    }
  });
}

}  // namespace vellum
