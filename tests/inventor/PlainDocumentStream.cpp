// The UFRxDoc stream read the plain way: every offset tried in turn, every field read byte by byte.
#include "PlainDocumentStream.h"

#include <cstdint>
#include <sstream>

#include "core/Error.h"

namespace vellum::test::plain {

namespace {

// A text16 as stored: n units from `at`.
struct Text {
  std::size_t at = 0;
  std::uint32_t n = 0;
};

// Reads fields one after another; once a read would pass the end, every later one fails too.
class Reader {
 public:
  Reader(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}

  bool Ok() const { return ok_; }
  std::size_t Pos() const { return pos_; }

  std::uint32_t Le(std::size_t bytes) {
    if (!ok_ || pos_ > s_.size() || s_.size() - pos_ < bytes) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
      v |= std::uint32_t{static_cast<unsigned char>(s_[pos_ + i])} << (8 * i);
    pos_ += bytes;
    return v;
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return Le(4); }
  // n bytes skipped; where they began.
  std::size_t Skip(std::size_t n) {
    const std::size_t at = pos_;
    if (!ok_ || s_.size() - pos_ < n) {
      ok_ = false;
    } else {
      pos_ += n;
    }
    return at;
  }
  Text Text16() {
    Text t;
    t.n = U32();
    t.at = Skip(2 * std::size_t{t.n});
    return t;
  }

 private:
  std::string_view s_;
  std::size_t pos_;
  bool ok_ = true;
};

std::uint16_t Unit(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// The units a text means: one trailing NUL, when stored, is no part of it.
std::uint32_t Meant(std::string_view s, const Text& t) {
  return t.n > 0 && Unit(s, t.at + 2 * (t.n - 1)) == 0 ? t.n - 1 : t.n;
}

bool IsHigh(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units [0, n): no NUL, and every surrogate in a pair.
bool Valid(std::string_view s, std::size_t at, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t u = Unit(s, at + 2 * i);
    if (u == 0 || IsLow(u)) return false;
    if (IsHigh(u)) {
      if (i + 1 >= n || !IsLow(Unit(s, at + 2 * (i + 1)))) return false;
      ++i;
    }
  }
  return true;
}

// A caption: every stored unit valid and no control unit (C0, DEL, C1) nor U+FFFE, U+FFFF.
bool Caption(std::string_view s, const Text& t) {
  for (std::uint32_t i = 0; i < t.n; ++i) {
    const std::uint16_t u = Unit(s, t.at + 2 * i);
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE || u == 0xFFFF) return false;
  }
  return Valid(s, t.at, t.n);
}

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Meant units [from, to) as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf8(std::string_view s, const Text& t, std::size_t from = 0,
                 std::size_t to = SIZE_MAX) {
  to = std::min<std::size_t>(to, Meant(s, t));
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    const std::uint16_t u = Unit(s, t.at + 2 * i);
    if (IsHigh(u) && i + 1 < to && IsLow(Unit(s, t.at + 2 * (i + 1)))) {
      const std::uint16_t low = Unit(s, t.at + 2 * (i + 1));
      Append(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      Append(out, 0xFFFD);
    } else {
      Append(out, u);
    }
  }
  return out;
}

// One entry by the grammar and the bounds every real entry keeps; empty when it is none.
std::optional<StoredReference> Entry(std::string_view s, Reader& r) {
  const Text path = r.Text16();
  const auto prefix = static_cast<std::int32_t>(r.U32());
  const Text locationName = r.Text16();
  const std::uint16_t locationKind = r.U16();
  const Text displayName = r.Text16();
  const std::uint32_t m = r.U32();
  r.U16();
  r.U16();
  const std::size_t internalName = r.Skip(16);
  r.Skip(16);  // revision id
  const std::uint32_t refId = r.U32();
  r.U32();  // use count
  r.U32();  // save counter
  const std::uint32_t flags = r.U32();
  Text memberRow;
  if ((flags & 0x20) != 0) {
    memberRow = r.Text16();
    r.U32();  // the factory's ref id
  }
  if (!r.Ok() || Meant(s, path) == 0 || prefix < -1 ||
      (prefix >= 0 && static_cast<std::uint32_t>(prefix) > path.n) || locationKind > 4 ||
      m > 1000 || refId == 0 || refId > (1u << 20) || flags > 0xFFFF) {
    return std::nullopt;
  }
  for (const Text& t : {path, locationName, displayName, memberRow}) {
    if (!Valid(s, t.at, Meant(s, t))) return std::nullopt;
  }
  StoredReference ref;
  ref.path = Utf8(s, path);
  ref.hasRoot = prefix != -1;
  ref.root = ref.hasRoot ? Utf8(s, path, 0, static_cast<std::size_t>(prefix)) : "";
  ref.relative = ref.hasRoot ? Utf8(s, path, static_cast<std::size_t>(prefix)) : ref.path;
  ref.locationName = Utf8(s, locationName);
  ref.locationKind = locationKind;
  ref.displayName = Utf8(s, displayName);
  ref.internalName =
      InternalNameText(reinterpret_cast<const unsigned char*>(s.data()) + internalName);
  ref.flags = flags;
  ref.memberRow = Utf8(s, memberRow);
  return ref;
}

bool Header(std::string_view s, DocumentStream& d) {
  Reader r(s, 0);
  auto version = [&]() {
    const std::size_t at = r.Skip(8);
    r.Skip(8);  // FILETIME
    return r.Ok() ? VersionRecord::FromBytes(reinterpret_cast<const unsigned char*>(s.data()) + at)
                  : VersionRecord{};
  };
  d.schema = r.U16();
  r.Skip(2 * std::size_t{r.U16()});  // section layout versions
  version();
  d.saved = version();
  r.Text16();  // comment
  version();
  d.created = version();
  r.Skip(16);  // revision id
  d.schema == 8 ? r.U16() : r.U32();
  const std::size_t internalName = r.Skip(16);
  const Text path = r.Text16();
  r.U16();
  if (!r.Ok()) return false;
  for (std::size_t i = 0; i < 16; ++i)
    d.internalNameBytes[i] = static_cast<unsigned char>(s[internalName + i]);
  d.storedPath = Utf8(s, path);
  d.headerEnd = r.Pos();
  return true;
}

// Where X:\ or \\ first begins, in UTF-16 units at any byte offset from `from`; else the end.
std::size_t FirstAbsolutePath(std::string_view s, std::size_t from) {
  for (std::size_t at = from; at + 4 <= s.size(); ++at) {
    const std::uint16_t u = Unit(s, at);
    const std::uint16_t next = Unit(s, at + 2);
    if (u == '\\' && next == '\\') return at;
    const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    if (letter && next == ':' && at + 6 <= s.size() && Unit(s, at + 4) == '\\') return at;
  }
  return s.size();
}

// The fixed fields and five empty texts: no entry is shorter.
constexpr std::size_t SmallestEntry = 74;

}  // namespace

std::optional<DocumentStream> ParseDocumentStream(std::string_view s, ErrorName nameForErrors) {
  DocumentStream d;
  if (!Header(s, d)) return std::nullopt;

  // The table: the first offset where u32 N (1..1,000,000, N smallest entries fitting in the bytes
  // left), a caption, u32 0 and N entries follow. Entry parses are bounded: 2^20 for false tables
  // plus as many as the stream could hold.
  std::size_t parsed = 0;
  const std::size_t budget = (std::size_t{1} << 20) + s.size() / SmallestEntry;
  for (std::size_t at = d.headerEnd; at < s.size(); ++at) {
    Reader r(s, at);
    const std::uint32_t n = r.U32();
    if (!r.Ok() || n < 1 || n > 1000000 || std::size_t{n} * SmallestEntry > s.size() - at) continue;
    const Text caption = r.Text16();
    const std::uint32_t zero = r.U32();
    if (!r.Ok() || caption.n > 256 || zero != 0 || !Caption(s, caption)) continue;
    std::vector<StoredReference> refs;
    while (refs.size() < n) {
      std::optional<StoredReference> ref = Entry(s, r);
      if (!ref) break;
      refs.push_back(std::move(*ref));
      if (++parsed == budget) {
        throw Error(ErrorNumber::InvalidFileFormat,
                    "Damaged Inventor document (references table): " + nameForErrors.Text());
      }
    }
    if (refs.size() < n) continue;
    d.caption = Utf8(s, caption);
    d.references = std::move(refs);
    return d;
  }

  // No table: the caption is the first u32 0, caption of 1..256 units, u32 0 that ends before
  // the first absolute path.
  const std::size_t bound = FirstAbsolutePath(s, d.headerEnd);
  for (std::size_t at = d.headerEnd; at < bound; ++at) {
    Reader r(s, at);
    const std::uint32_t zero = r.U32();
    const Text caption = r.Text16();
    const std::uint32_t after = r.U32();
    if (r.Ok() && zero == 0 && caption.n >= 1 && caption.n <= 256 && after == 0 &&
        r.Pos() <= bound && Caption(s, caption)) {
      d.caption = Utf8(s, caption);
      break;
    }
  }
  return d;
}

std::string Outcome(Parser parse, std::string_view stream) {
  std::ostringstream out;
  try {
    const std::optional<DocumentStream> d = parse(stream, "doc.ipt");
    if (!d) return "no header";
    auto version = [&out](const VersionRecord& v) {
      out << int{v.minorAndServicePack} << ' ' << int{v.major} << ' ' << int{v.flag} << ' '
          << v.buildOrLetter << ' ' << v.build40 << '\n';
    };
    out << "schema " << d->schema << " header " << d->headerEnd << '\n';
    version(d->saved);
    version(d->created);
    out << d->InternalName() << "\npath " << d->storedPath << "\ncaption " << d->caption << '\n';
    out << d->references.size() << " references\n";
    for (const StoredReference& r : d->references) {
      out << r.path << '|' << r.hasRoot << '|' << r.root << '|' << r.relative << '|'
          << r.locationName << '|' << r.locationKind << '|' << r.displayName << '|'
          << r.internalName << '|' << r.flags << '|' << r.memberRow << '\n';
    }
  } catch (const Error& e) {
    out << "error " << e.Description();
  }
  return out.str();
}

}  // namespace vellum::test::plain
