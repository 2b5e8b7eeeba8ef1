// The UFRxDoc stream: its header, the references table and the caption, found by one scan.
#include "inventor/DocumentStream.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
#include <emmintrin.h>
#endif

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"

namespace vellum {

namespace {

// Any count whose smallest entries fit in the bytes left, up to this.
constexpr std::uint32_t MaxReferences = 1000000;
constexpr std::uint32_t MaxCaption = 256;
// Bounds no real entry comes near (ref ids up to 94, flags up to 0x81, m zero, kinds 0..4) but
// false tables break: misaligned runs and foreign-file lists whose fields are UTF-16 text.
constexpr std::uint32_t MaxRefId = 1u << 20;
constexpr std::uint32_t MaxFlags = 0xFFFF;
constexpr std::uint32_t MaxM = 1000;
constexpr std::uint16_t MaxLocationKind = 4;
// The smallest entry: five empty texts' counts and the fixed fields.
constexpr std::size_t MinEntrySize = 4 + 4 + 4 + 2 + 4 + 4 + 4 + 16 + 16 + 16;
// Entry parses allowed for the whole table scan beyond the entries the stream could hold; real
// files need a handful beyond the table.
constexpr std::size_t ScanBudget = 1u << 20;

// A span of UTF-16 units inside the stream.
struct TextSpan {
  std::size_t at = 0;
  std::uint32_t units = 0;  // without a stored trailing NUL
  std::uint32_t stored = 0;
};

// Bounded little-endian reads from a position; every read fails instead of passing the end.
class Cursor {
 public:
  Cursor(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}

  std::size_t Pos() const { return pos_; }
  bool Skip(std::size_t n) {
    if (n > s_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (2 > s_.size() - pos_) return false;
    v = At16(pos_);
    pos_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (4 > s_.size() - pos_) return false;
    v = At32(pos_);
    pos_ += 4;
    return true;
  }
  bool Bytes(const unsigned char*& p, std::size_t n) {
    if (n > s_.size() - pos_) return false;
    p = reinterpret_cast<const unsigned char*>(s_.data() + pos_);
    pos_ += n;
    return true;
  }
  bool Text(TextSpan& t) {
    std::uint32_t n;
    if (!U32(n) || n > (s_.size() - pos_) / 2) return false;
    t.at = pos_;
    t.stored = n;
    t.units = (n > 0 && At16(pos_ + 2 * (n - 1)) == 0) ? n - 1 : n;
    pos_ += 2ull * n;
    return true;
  }

  // Single loads: the scans below read these at many candidate offsets.
  std::uint16_t At16(std::size_t at) const { return LoadU16(s_.data() + at); }
  std::uint32_t At32(std::size_t at) const { return LoadU32(s_.data() + at); }
  // Units [from, to) of a text as UTF-8.
  std::string Utf8(const TextSpan& t, std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    to = std::min<std::size_t>(to, t.units);
    if (from >= to) return {};
    return Utf16LeToUtf8(s_.data() + t.at + 2 * from, to - from);
  }

 private:
  std::string_view s_;
  std::size_t pos_;
};

// The fields of one references-table entry, as spans.
struct EntrySpans {
  TextSpan path;
  std::int32_t prefix = -1;
  TextSpan locationName;
  std::uint16_t locationKind = 0;
  TextSpan displayName;
  const unsigned char* internalName = nullptr;
  std::uint32_t refId = 0;
  std::uint32_t flags = 0;
  TextSpan memberRow;
};

// Whether units [0, n) of a text hold no NUL and no unpaired surrogate.
bool ValidText(const Cursor& c, std::size_t at, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t u = c.At16(at + 2 * i);
    if (u == 0) return false;
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (u >= 0xDC00 || i + 1 == n) return false;
      const std::uint16_t low = c.At16(at + 2 * (i + 1));
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

bool ValidText(const Cursor& c, const TextSpan& t) { return ValidText(c, t.at, t.units); }

// A caption is judged on every unit it stores: a stored NUL makes it none.
bool ValidCaption(const Cursor& c, const TextSpan& t) {
  for (std::uint32_t i = 0; i < t.stored; ++i) {
    const std::uint16_t u = c.At16(t.at + 2 * i);
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u >= 0xFFFE) return false;
  }
  return ValidText(c, t.at, t.stored);
}

bool ParseEntry(Cursor& c, EntrySpans& e) {
  std::uint32_t prefix, m, useCount, saveCounter, factoryRef;
  std::uint16_t u1, u2;
  const unsigned char* revision;
  if (!c.Text(e.path) || e.path.units == 0 || !c.U32(prefix)) return false;
  e.prefix = static_cast<std::int32_t>(prefix);
  if (e.prefix < -1 || (e.prefix >= 0 && static_cast<std::uint32_t>(e.prefix) > e.path.stored)) {
    return false;
  }
  if (!c.Text(e.locationName) || !c.U16(e.locationKind) || e.locationKind > MaxLocationKind ||
      !c.Text(e.displayName) || !c.U32(m) || m > MaxM || !c.U16(u1) || !c.U16(u2) ||
      !c.Bytes(e.internalName, 16) || !c.Bytes(revision, 16) || !c.U32(e.refId) || e.refId == 0 ||
      e.refId > MaxRefId || !c.U32(useCount) || !c.U32(saveCounter) || !c.U32(e.flags) ||
      e.flags > MaxFlags) {
    return false;
  }
  e.memberRow = {};
  if ((e.flags & 0x20) != 0 && (!c.Text(e.memberRow) || !c.U32(factoryRef))) return false;
  // The texts last: the fixed fields above reject most false entries for less.
  return ValidText(c, e.path) && ValidText(c, e.locationName) && ValidText(c, e.displayName) &&
         ValidText(c, e.memberRow);
}

StoredReference ToReference(const Cursor& c, const EntrySpans& e) {
  StoredReference r;
  r.path = c.Utf8(e.path);
  r.hasRoot = e.prefix != -1;
  if (r.hasRoot) {
    const auto cut = static_cast<std::size_t>(e.prefix);
    r.root = c.Utf8(e.path, 0, cut);
    r.relative = c.Utf8(e.path, cut);
  } else {
    r.relative = r.path;
  }
  r.locationName = c.Utf8(e.locationName);
  r.locationKind = e.locationKind;
  r.displayName = c.Utf8(e.displayName);
  r.internalName = InternalNameText(e.internalName);
  r.refId = e.refId;
  r.flags = e.flags;
  r.memberRow = c.Utf8(e.memberRow);
  return r;
}

// The first offset at or after from where an absolute Windows path (X:\ or \\) begins in UTF-16.
std::size_t FirstAbsolutePath(const Cursor& c, std::string_view s, std::size_t from) {
  std::size_t p = from;
  while (p < s.size()) {
    const void* hit = std::memchr(s.data() + p, '\\', s.size() - p);
    if (hit == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (p + 2 <= s.size() && c.At16(p) == '\\') {
      if (p >= from + 4 && c.At16(p - 2) == ':') {
        const std::uint16_t letter = c.At16(p - 4);
        if ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) return p - 4;
      }
      if (p + 4 <= s.size() && c.At16(p + 2) == '\\') return p;
    }
    ++p;
  }
  return s.size();
}

// Bit maps of the stream's offsets that begin two zero bytes and of its bytes below 2, so the
// scans below test 64 offsets at once; those tests are most of the cost of reading a document.
class ByteMaps {
 public:
  // Maps the bytes of s from `from` on.
  ByteMaps(std::string_view s, std::size_t from) : from_(std::min(from, s.size())) {
    const std::string_view part = s.substr(from_);
    // Two spare words: the tests below look up to 63 + 11 bytes ahead without bounds checks.
    words_ = part.size() / 64 + 1;
    if (words_ + 2 > Inline) {
      heap_.resize(2 * (words_ + 2));
      zero_ = heap_.data();
    }
    small_ = zero_ + words_ + 2;
    // Zero bytes become zero pairs one word behind: every test asks for whole zero u16s, so
    // half the shifts go.
    std::uint64_t previous = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::size_t at = 64 * w;
      std::uint64_t zero = 0;
      std::uint64_t small = 0;
      std::size_t i = 0;
#if defined(__SSE2__) && !defined(VELLUM_NO_SIMD)
      const __m128i none = _mm_setzero_si128();
      const __m128i notOne = _mm_set1_epi8(static_cast<char>(0xFE));
      if (at + 64 <= part.size()) {
        // A whole word: four vectors without bounds tests.
        const char* p = part.data() + at;
        for (int q = 0; q < 4; ++q) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
          zero |= static_cast<std::uint64_t>(
                      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))))
                  << (16 * q);
          small |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, notOne), none))))
                   << (16 * q);
        }
        i = 64;
      }
      for (; i < 64 && at + i + 16 <= part.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part.data() + at + i));
        zero |= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))))
                << i;
        small |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                     _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, notOne), none))))
                 << i;
      }
#endif
      for (; i < 64 && at + i < part.size(); ++i) {
        const auto b = static_cast<unsigned char>(part[at + i]);
        zero |= static_cast<std::uint64_t>(b == 0) << i;
        small |= static_cast<std::uint64_t>(b < 2) << i;
      }
      if (w > 0) zero_[w - 1] = previous & (previous >> 1 | zero << 63);
      previous = zero;
      small_[w] = small;
    }
    zero_[words_ - 1] = previous & previous >> 1;
    for (std::size_t w = words_; w < words_ + 2; ++w) zero_[w] = small_[w] = 0;
  }

  std::size_t From() const { return from_; }
  std::size_t Words() const { return words_; }

  // Bit i: the two bytes at From() + 64 * word + k + i are zero (the byte there is below 2);
  // bytes past the end count as neither.
  template <unsigned k>
  std::uint64_t Pair(std::size_t word) const {
    return Get<k>(zero_, word);
  }
  template <unsigned k>
  std::uint64_t Small(std::size_t word) const {
    return Get<k>(small_, word);
  }

 private:
  static constexpr std::size_t Inline = 2 * 66;  // streams up to 4 KB, the most common

  template <unsigned k>
  static std::uint64_t Get(const std::uint64_t* m, std::size_t word) {
    static_assert(k < 64);
    if constexpr (k == 0) {
      return m[word];
    } else {
      return m[word] >> k | m[word + 1] << (64 - k);
    }
  }

  std::size_t from_;
  std::size_t words_ = 0;
  std::uint64_t inline_[2 * Inline];
  std::vector<std::uint64_t> heap_;
  std::uint64_t* zero_ = inline_;
  std::uint64_t* small_ = nullptr;
};

bool ParseHeader(Cursor& c, DocumentStream& d) {
  std::uint16_t k, u;
  std::uint32_t flags;
  const unsigned char* bytes;
  TextSpan comment, path;
  if (!c.U16(d.schema) || !c.U16(k) || !c.Skip(2ull * k) || !c.Skip(16)) return false;
  if (!c.Bytes(bytes, 8) || !c.Skip(8)) return false;
  d.saved = VersionRecord::FromBytes(bytes);
  if (!c.Text(comment) || !c.Skip(16)) return false;
  if (!c.Bytes(bytes, 8) || !c.Skip(8)) return false;
  d.created = VersionRecord::FromBytes(bytes);
  if (!c.Skip(16)) return false;
  if (d.schema == 8 ? !c.U16(u) : !c.U32(flags)) return false;
  if (!c.Bytes(bytes, 16)) return false;
  std::memcpy(d.internalNameBytes.data(), bytes, 16);
  if (!c.Text(path) || !c.U16(u)) return false;
  d.storedPath = c.Utf8(path);
  d.headerEnd = c.Pos();
  return true;
}

}  // namespace

std::optional<DocumentStream> ParseDocumentStream(std::string_view stream,
                                                  ErrorName nameForErrors) {
  DocumentStream d;
  Cursor header(stream, 0);
  if (!ParseHeader(header, d)) return std::nullopt;

  // The references table: the first offset where a count, a short caption, a zero and that many
  // well-formed entries follow.
  const std::size_t size = stream.size();
  std::size_t budget = ScanBudget + size / MinEntrySize;
  // The high half of the caption's length (at most 256) is zero, and so is the count's in a
  // stream too short for 65536 smallest entries after the header; in one too short for 256 of
  // them, the count's second byte is zero too.
  const ByteMaps maps(stream, d.headerEnd);
  const std::uint64_t anyCountHalf =
      size - maps.From() < 65536 * MinEntrySize ? 0 : ~std::uint64_t{0};
  const std::uint64_t anyCountByte =
      size - maps.From() < 256 * MinEntrySize ? 0 : ~std::uint64_t{0};
  const Cursor bytes(stream, 0);
  auto isTable = [&](std::size_t at) {
    // The same conditions as below, on plain loads: most candidates fail here. Candidates lie
    // at least 12 bytes before the end.
    const std::uint32_t count = bytes.At32(at);
    const std::uint32_t captionUnits = bytes.At32(at + 4);
    if (count < 1 || count > MaxReferences || std::size_t{count} * MinEntrySize > size - at ||
        captionUnits > MaxCaption || 2 * std::size_t{captionUnits} + 12 > size - at ||
        bytes.At32(at + 8 + 2 * std::size_t{captionUnits}) != 0) {
      return false;
    }
    Cursor c(stream, at);
    std::uint32_t n, zero;
    TextSpan caption;
    if (!c.U32(n) || n < 1 || n > MaxReferences || n > (size - at) / MinEntrySize ||
        !c.Text(caption) || caption.stored > MaxCaption || !c.U32(zero) || zero != 0 ||
        !ValidCaption(c, caption)) {
      return false;
    }
    const std::size_t entriesAt = c.Pos();
    EntrySpans e;
    std::uint32_t parsed = 0;
    while (parsed < n && ParseEntry(c, e)) {
      ++parsed;
      if (--budget == 0) {
        throw Error(ErrorNumber::InvalidFileFormat,
                    "Damaged Inventor document (references table): " + nameForErrors.Text());
      }
    }
    if (parsed < n) return false;
    d.caption = c.Utf8(caption);
    Cursor again(stream, entriesAt);
    d.references.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      ParseEntry(again, e);
      d.references.push_back(ToReference(again, e));
    }
    d.tableEnd = again.Pos();
    return true;
  };

  // Without a table the caption is the first zero, printable text, zero before any absolute
  // path; past that bound the same shape is a link to a foreign file.
  const std::size_t bound = FirstAbsolutePath(bytes, stream, d.headerEnd);
  std::optional<TextSpan> caption;
  auto isCaption = [&](std::size_t at) {
    // A text that fits before the bound with a zero after it, on plain loads first.
    const std::uint32_t units = bytes.At32(at + 4);
    if (units > MaxCaption || 2 * std::size_t{units} + 12 > bound - at ||
        bytes.At32(at + 8 + 2 * std::size_t{units}) != 0) {
      return false;
    }
    Cursor r(stream, at);
    std::uint32_t zero;
    std::uint32_t after;
    TextSpan text;
    if (!r.U32(zero) || zero != 0 || !r.Text(text) || text.stored == 0 ||
        text.stored > MaxCaption || !r.U32(after) || after != 0 || r.Pos() > bound ||
        !ValidCaption(r, text)) {
      return false;
    }
    caption = text;
    return true;
  };

  // Both scans look for the same shape at an offset: u32, u32 count of units, the units, u32 zero
  // (a table: entry count, caption, zero; a caption: zero, caption, zero). They share one pass
  // over the maps and its shifts; the caption found on the way counts only when no table
  // follows. Each mask below has bit i set when offset base + i passes its test.
  const std::size_t tableTo = size >= 11 ? size - 11 : 0;
  const std::size_t captionTo = bound >= 11 ? bound - 11 : 0;
  auto below = [](std::uint64_t hits, std::size_t base, std::size_t to) {
    return to - base < 64 ? hits & ((1ull << (to - base)) - 1) : hits;
  };
  for (std::size_t w = 0; w < maps.Words(); ++w) {
    const std::size_t base = maps.From() + 64 * w;
    if (base >= tableTo) break;
    // The first u32 below 2^16 and the count of units below 512; for a table's count, any u32
    // where the stream holds 65536 entries.
    const std::uint64_t units = maps.Small<5>(w) & maps.Pair<6>(w);
    const std::uint64_t shape = maps.Pair<2>(w) & units;
    const std::uint64_t tableShape = (maps.Pair<2>(w) | anyCountHalf) & units;
    // Within shape: the first u32 is zero; there are no units; the first unit (or, with no
    // units, the low half of the zero after them) is zero; the first u32 is below 256.
    const std::uint64_t firstZero = maps.Pair<0>(w);
    const std::uint64_t noUnits = maps.Pair<4>(w);
    const std::uint64_t firstUnitZero = maps.Pair<8>(w);
    const std::uint64_t firstBelow256 = maps.Pair<1>(w) | anyCountByte;
    // An entry count of at least 1, and when the caption is empty the zero after it.
    std::uint64_t tables =
        below(tableShape & ~(firstZero & maps.Pair<2>(w)) &
                  (~noUnits | (firstUnitZero & maps.Pair<10>(w))) & firstBelow256,
              base, tableTo);
    for (; tables != 0; tables &= tables - 1) {
      if (isTable(base + static_cast<std::size_t>(std::countr_zero(tables)))) return d;
    }
    // A zero, then a text of 1..256 units whose first unit is not zero.
    if (!caption && base < captionTo) {
      for (std::uint64_t hits =
               below(shape & firstZero & ~noUnits & ~firstUnitZero, base, captionTo);
           hits != 0; hits &= hits - 1) {
        if (isCaption(base + static_cast<std::size_t>(std::countr_zero(hits)))) break;
      }
    }
  }
  if (caption) d.caption = bytes.Utf8(*caption);
  return d;
}

}  // namespace vellum
