// The property set reader: header, one section, typed values, every offset checked.
#include "inventor/PropertySet.h"

#include <algorithm>
#include <bit>

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"

namespace vellum {

namespace {

std::uint16_t U16(std::string_view s, std::uint64_t at) { return LoadU16(s.data() + at); }
std::uint32_t U32(std::string_view s, std::uint64_t at) { return LoadU32(s.data() + at); }

constexpr std::uint64_t HeaderSize = 28;    // byte order, version, system, CLSID, set count
constexpr std::uint64_t SetEntrySize = 20;  // FMTID and offset
constexpr std::uint32_t MaxProperties = 1u << 16;

}  // namespace

PropertySet::PropertySet(std::string_view stream, std::string_view nameForErrors,
                         std::uint64_t streamSize)
    : stream_(stream),
      name_(nameForErrors),
      size_(std::max<std::uint64_t>(streamSize, stream.size())) {
  if (size_ < HeaderSize + SetEntrySize) Damaged("header");
  Need(HeaderSize + SetEntrySize);
  if (U16(stream, 0) != 0xFFFE) Damaged("byte order");
  const std::uint32_t sets = U32(stream, 24);
  if (sets < 1 || sets > 2) Damaged("number of sets");
  const std::uint64_t start = U32(stream, HeaderSize + 16);
  if (start + 8 > size_) Damaged("set offset");
  Need(start + 8);
  const std::uint64_t size = U32(stream, start);
  const std::uint32_t count = U32(stream, start + 4);
  if (size < 8 || size > size_ - start) Damaged("set size");
  if (count > MaxProperties || 8 + 8ull * count > size) Damaged("number of properties");
  Need(start + 8 + 8ull * count);
  setEnd_ = start + size;
  properties_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = start + 8 + 8ull * i;
    const std::uint64_t offset = U32(stream, at + 4);
    if (offset < 8 || offset + 4 > size) Damaged("property offset");
    properties_.push_back({U32(stream, at), static_cast<std::uint32_t>(start + offset), i});
  }
  // Writers mostly store the table in id order already.
  auto byPid = [](const Property& a, const Property& b) {
    return a.pid != b.pid ? a.pid < b.pid : a.index < b.index;
  };
  if (!std::is_sorted(properties_.begin(), properties_.end(), byPid)) {
    std::sort(properties_.begin(), properties_.end(), byPid);
  }
}

void PropertySet::Damaged(const char* what) const {
  throw Error(ErrorNumber::InvalidFileFormat,
              std::string("Damaged property set (") + what + "): " + std::string(name_));
}

const PropertySet::Property* PropertySet::Find(std::uint32_t pid) const {
  auto it = std::lower_bound(properties_.begin(), properties_.end(), pid,
                             [](const Property& p, std::uint32_t id) { return p.pid < id; });
  return it == properties_.end() || it->pid != pid ? nullptr : &*it;
}

std::optional<std::uint64_t> PropertySet::Value(std::uint32_t pid, std::uint16_t type,
                                                std::uint64_t size) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  Need(p->offset + 2);
  if (U16(stream_, p->offset) != type) return std::nullopt;
  if (p->offset + 4 + size > setEnd_) Damaged("property value");
  Need(p->offset + 4 + size);
  return p->offset + 4;
}

std::optional<std::uint16_t> PropertySet::Type(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  Need(p->offset + 2);
  return U16(stream_, p->offset);
}

std::optional<bool> PropertySet::Bool(std::uint32_t pid) const {
  const auto at = Value(pid, VT_BOOL, 2);
  if (!at) return std::nullopt;
  return U16(stream_, *at) != 0;
}

std::optional<std::int32_t> PropertySet::Integer(std::uint32_t pid) const {
  if (const auto at = Value(pid, VT_I2, 2)) return static_cast<std::int16_t>(U16(stream_, *at));
  if (const auto at = Value(pid, VT_I4, 4)) return static_cast<std::int32_t>(U32(stream_, *at));
  return std::nullopt;
}

std::optional<double> PropertySet::Real(std::uint32_t pid) const {
  const auto at = Value(pid, VT_R8, 8);
  if (!at) return std::nullopt;
  const std::uint64_t bits = U32(stream_, *at) | std::uint64_t{U32(stream_, *at + 4)} << 32;
  return std::bit_cast<double>(bits);
}

std::optional<std::uint64_t> PropertySet::FileTime(std::uint32_t pid) const {
  const auto at = Value(pid, VT_FILETIME, 8);
  if (!at) return std::nullopt;
  return U32(stream_, *at) | std::uint64_t{U32(stream_, *at + 4)} << 32;
}

std::optional<std::string_view> PropertySet::ClipboardData(std::uint32_t pid) const {
  const auto at = Value(pid, VT_CF, 4);
  if (!at) return std::nullopt;
  const std::uint64_t size = U32(stream_, *at);
  if (size > setEnd_ - (*at + 4)) Damaged("property value");
  Need(*at + 4 + size);
  return stream_.substr(*at + 4, size);
}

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

bool PropertySet::Wide() const { return Integer(PID_CODEPAGE) == CP_WINUNICODE; }

std::string PropertySet::Decode(std::uint64_t at, std::uint64_t bytes, bool wide) const {
  const std::size_t n = static_cast<std::size_t>(wide ? bytes / 2 : bytes);
  auto unit = [&](std::size_t i) -> char16_t {
    return wide ? static_cast<char16_t>(U16(stream_, at + 2 * i))
                : static_cast<unsigned char>(stream_[at + i]);
  };
  std::size_t end = n;
  while (end > 0 && unit(end - 1) == u'\0') --end;
  // Most texts are ASCII: those need no UTF-16 copy.
  std::string ascii(end, '\0');
  for (std::size_t i = 0; i < end; ++i) {
    const char16_t c = unit(i);
    if (c >= 0x80) {
      std::u16string units(end, u'\0');
      for (std::size_t j = 0; j < end; ++j) units[j] = unit(j);
      return Utf16ToUtf8(units);
    }
    ascii[i] = static_cast<char>(c);
  }
  return ascii;
}

std::optional<std::string> PropertySet::Text(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  Need(p->offset + 2);
  const std::uint16_t type = U16(stream_, p->offset);
  if (type != VT_LPSTR && type != VT_LPWSTR) return std::nullopt;
  if (p->offset + 8 > setEnd_) Damaged("property value");
  Need(p->offset + 8);
  const std::uint64_t n = U32(stream_, p->offset + 4);
  const std::uint64_t at = p->offset + 8;
  const std::uint64_t bytes = type == VT_LPWSTR ? 2 * n : n;
  if (bytes > setEnd_ - at) Damaged("property value");
  Need(at + bytes);
  return Decode(at, bytes, type == VT_LPWSTR || Wide());
}

std::vector<PropertySet::Name> PropertySet::Dictionary() const {
  const Property* p = Find(PID_DICTIONARY);
  if (p == nullptr) return {};
  // In UTF-16 sets a length counts units and every entry is padded to 4 bytes; else bytes.
  const bool wide = Wide();
  std::uint64_t at = p->offset;
  Need(at + 4);
  const std::uint64_t count = U32(stream_, at);
  at += 4;
  if (count > (setEnd_ - at) / 8) Damaged("dictionary");
  std::vector<Name> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 8 > setEnd_) Damaged("dictionary");
    Need(at + 8);
    const std::uint32_t pid = U32(stream_, at);
    const std::uint64_t length = U32(stream_, at + 4);
    at += 8;
    const std::uint64_t bytes = wide ? 2 * length : length;
    if (bytes > setEnd_ - at) Damaged("dictionary");
    Need(at + bytes);
    names.push_back({pid, Decode(at, bytes, wide)});
    at += wide ? (bytes + 3) / 4 * 4 : bytes;
  }
  return names;
}

}  // namespace vellum
