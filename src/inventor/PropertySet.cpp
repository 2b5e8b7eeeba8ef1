// The property set reader: header, one section, typed values, every offset checked.
#include "inventor/PropertySet.h"

#include <algorithm>
#include <bit>

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"

namespace vellum {

namespace {

constexpr std::uint64_t HeaderSize = 28;    // byte order, version, system, CLSID, set count
constexpr std::uint64_t SetEntrySize = 20;  // FMTID and offset
constexpr std::uint32_t MaxProperties = 1u << 16;

}  // namespace

// substr returns everything from the offset on, so the first read, at 0, makes the window the
// whole stream and later reads stay inside it. The bytes are not copied: the stream must outlive
// this object.
PropertySet::PropertySet(std::string_view stream, ErrorName nameForErrors)
    : PropertySet([stream](std::uint64_t offset, std::uint64_t) { return stream.substr(offset); },
                  stream.size(), nameForErrors) {}

PropertySet::PropertySet(Fetch fetch, std::uint64_t streamSize, ErrorName nameForErrors)
    : fetch_(std::move(fetch)), name_(nameForErrors), size_(streamSize) {
  // At least 48 bytes, so the fixed fields, up to the set offset at 44, can be read without
  // further checks.
  if (size_ < HeaderSize + SetEntrySize) Damaged("header");
  if (U16At(0) != 0xFFFE) Damaged("byte order");
  const std::uint32_t sets = U32At(24);
  if (sets < 1 || sets > 2) Damaged("number of sets");
  // With two sets, only the first is read. The sums are 64-bit, so an offset near the 32-bit limit
  // cannot wrap past the check.
  const std::uint64_t start = U32At(HeaderSize + 16);
  if (start + 8 > size_) Damaged("set offset");
  const std::uint64_t size = U32At(start);
  const std::uint32_t count = U32At(start + 4);
  if (size < 8 || size > size_ - start) Damaged("set size");
  // The set size includes its own 8 leading bytes: three properties need 8 + 24 = 32.
  if (count > MaxProperties || 8 + 8ull * count > size) Damaged("number of properties");
  setEnd_ = start + size;
  setSize_ = size;
  const std::string_view table = Bytes(start + 8, 8ull * count);
  properties_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* entry = table.data() + 8ull * i;
    const std::uint64_t offset = LoadU32(entry + 4);
    // Offsets count from the start of the set. Below 8 they would point into its size and count,
    // and the 4 bytes of the type must still fit.
    if (offset < 8 || offset + 4 > size) Damaged("property offset");
    properties_.push_back({LoadU32(entry), static_cast<std::uint32_t>(start + offset), i});
  }
  // Writers mostly store the table in id order already.
  auto byPid = [](const Property& a, const Property& b) {
    // Ties go by stored position, so among duplicate ids the first stored comes first and is the
    // one Find returns.
    return a.pid != b.pid ? a.pid < b.pid : a.index < b.index;
  };
  if (!std::is_sorted(properties_.begin(), properties_.end(), byPid)) {
    std::sort(properties_.begin(), properties_.end(), byPid);
  }
}

// Serves a read from the current window when it lies wholly inside, else fetches a new window
// starting at the offset asked for. With a window of 512 bytes at 1000, 4 bytes at 1508 still fit;
// at 1509 they cause a fetch.
std::string_view PropertySet::Bytes(std::uint64_t at, std::uint64_t n) const {
  if (at < windowStart_ || at - windowStart_ > window_.size() ||
      n > window_.size() - (at - windowStart_)) {
    window_ = fetch_(at, n);
    windowStart_ = at;
    if (window_.size() < n) Damaged("stream shorter than its size");
  }
  return window_.substr(static_cast<std::size_t>(at - windowStart_), static_cast<std::size_t>(n));
}

std::uint16_t PropertySet::U16At(std::uint64_t at) const { return LoadU16(Bytes(at, 2).data()); }
std::uint32_t PropertySet::U32At(std::uint64_t at) const { return LoadU32(Bytes(at, 4).data()); }

// Always throws; callers go on after a failed check without a return and rely on that.
void PropertySet::Damaged(const char* what) const {
  throw Error(ErrorNumber::InvalidFileFormat,
              std::string("Damaged property set (") + what + "): " + name_.Text());
}

const PropertySet::Property* PropertySet::Find(std::uint32_t pid) const {
  auto it = std::lower_bound(properties_.begin(), properties_.end(), pid,
                             [](const Property& p, std::uint32_t id) { return p.pid < id; });
  return it == properties_.end() || it->pid != pid ? nullptr : &*it;
}

// Empty when the id is missing or has another type, which lets Integer try two types in turn; a
// value of the right type that runs past the set raises. The result is the offset just after the
// 4-byte type field.
std::optional<std::uint64_t> PropertySet::Value(std::uint32_t pid, std::uint16_t type,
                                                std::uint64_t size) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  if (U16At(p->offset) != type) return std::nullopt;
  if (p->offset + 4 + size > setEnd_) Damaged("property value");
  return p->offset + 4;
}

std::optional<std::uint16_t> PropertySet::Type(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  return U16At(p->offset);
}

std::optional<bool> PropertySet::Bool(std::uint32_t pid) const {
  const auto at = Value(pid, VT_BOOL, 2);
  if (!at) return std::nullopt;
  return U16At(*at) != 0;
}

std::optional<std::int32_t> PropertySet::Integer(std::uint32_t pid) const {
  if (const auto at = Value(pid, VT_I2, 2)) return static_cast<std::int16_t>(U16At(*at));
  if (const auto at = Value(pid, VT_I4, 4)) return static_cast<std::int32_t>(U32At(*at));
  return std::nullopt;
}

std::optional<double> PropertySet::Real(std::uint32_t pid) const {
  const auto at = Value(pid, VT_R8, 8);
  if (!at) return std::nullopt;
  return std::bit_cast<double>(LoadU64(Bytes(*at, 8).data()));
}

std::optional<std::uint64_t> PropertySet::FileTime(std::uint32_t pid) const {
  const auto at = Value(pid, VT_FILETIME, 8);
  if (!at) return std::nullopt;
  return LoadU64(Bytes(*at, 8).data());
}

std::optional<std::string_view> PropertySet::ClipboardData(std::uint32_t pid) const {
  const auto at = Value(pid, VT_CF, 4);
  if (!at) return std::nullopt;
  const std::uint64_t size = U32At(*at);
  if (size > setEnd_ - (*at + 4)) Damaged("property value");
  return Bytes(*at + 4, size);
}

// Lists each id once, in stored order. Ids stored as 5, 2, 5, 3 are held sorted as 2, 3, 5, 5; the
// first of each group is kept, and sorting those by index gives 5, 2, 3.
std::vector<std::uint32_t> PropertySet::Pids() const {
  std::vector<Property> firsts;
  for (std::size_t i = 0; i < properties_.size(); ++i) {
    if (i == 0 || properties_[i - 1].pid != properties_[i].pid) firsts.push_back(properties_[i]);
  }
  std::sort(firsts.begin(), firsts.end(),
            [](const Property& a, const Property& b) { return a.index < b.index; });
  std::vector<std::uint32_t> pids;
  pids.reserve(firsts.size());
  for (const Property& p : firsts) pids.push_back(p.pid);
  return pids;
}

std::optional<std::uint16_t> PropertySet::CodePage() const {
  // Stored as a signed 16-bit value: 65001 reads as -535.
  const std::optional<std::int32_t> page = Integer(PID_CODEPAGE);
  if (!page) return std::nullopt;
  return static_cast<std::uint16_t>(*page);
}

bool PropertySet::Wide() const { return CodePage() == CP_WINUNICODE; }

std::string PropertySet::Decode(std::uint64_t at, std::uint64_t bytes, bool wide) const {
  if (bytes > MaxValueBytes) Damaged("property value too large");
  // The total runs across calls, so many entries pointing at the same bytes cannot multiply the
  // work: in a set of 100 bytes, the second decoding of one 60-byte text raises.
  decoded_ += bytes;
  if (decoded_ > setSize_) Damaged("property values overlap");
  const std::string_view raw = Bytes(at, bytes);
  if (!wide) {
    std::string_view text = raw;
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // Most texts are ASCII, the same in every code page.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
      return std::string(text);
    }
    constexpr std::uint16_t Latin1 = 28591;  // for a set that names no code page
    return CodePageToUtf8(text, CodePage().value_or(Latin1));
  }
  // An odd last byte is dropped. Zero units at the end are trimmed, while zeros inside the text
  // stay.
  const std::size_t n = static_cast<std::size_t>(bytes / 2);
  std::size_t end = n;
  while (end > 0 && LoadU16(raw.data() + 2 * (end - 1)) == 0) --end;
  return Utf16LeToUtf8(raw.data(), end);
}

std::optional<std::string> PropertySet::Text(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  const std::uint16_t type = U16At(p->offset);
  if (type != VT_LPSTR && type != VT_LPWSTR) return std::nullopt;
  if (p->offset + 8 > setEnd_) Damaged("property value");
  const std::uint64_t n = U32At(p->offset + 4);
  const std::uint64_t at = p->offset + 8;
  // VT_LPWSTR counts 16-bit units, VT_LPSTR bytes, even when the set's code page makes its text
  // UTF-16.
  const std::uint64_t bytes = type == VT_LPWSTR ? 2 * n : n;
  if (bytes > setEnd_ - at) Damaged("property value");
  return Decode(at, bytes, type == VT_LPWSTR || Wide());
}

std::vector<PropertySet::Name> PropertySet::Dictionary() const {
  const Property* p = Find(PID_DICTIONARY);
  if (p == nullptr) return {};
  // In UTF-16 sets a length counts units and every entry is padded to 4 bytes; else bytes.
  const bool wide = Wide();
  // The dictionary has no type field: its entry count stands where other properties keep their
  // type.
  std::uint64_t at = p->offset;
  const std::uint64_t count = U32At(at);
  at += 4;
  // Each entry takes at least 8 bytes for id and length, so the set's size bounds the loop.
  if (count > (setEnd_ - at) / 8) Damaged("dictionary");
  // Only names of properties the set has are kept: a dictionary that claims millions of names
  // costs no more than its properties.
  std::vector<bool> named(properties_.size(), false);
  std::vector<Name> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 8 > setEnd_) Damaged("dictionary");
    const std::uint32_t pid = U32At(at);
    const std::uint64_t length = U32At(at + 4);
    at += 8;
    const std::uint64_t bytes = wide ? 2 * length : length;
    if (bytes > setEnd_ - at) Damaged("dictionary");
    const Property* property = pid == PID_DICTIONARY ? nullptr : Find(pid);
    // Find gives the same property for every repeat of an id, so its position serves as the flag
    // and only the first name is kept.
    if (property != nullptr && !named[property - properties_.data()]) {
      named[property - properties_.data()] = true;
      names.push_back({pid, Decode(at, bytes, wide)});
    }
    // Skipped names are stepped over too. A wide name of 5 units is 10 bytes and moves on by 12.
    at += wide ? (bytes + 3) / 4 * 4 : bytes;
  }
  return names;
}

}  // namespace vellum
