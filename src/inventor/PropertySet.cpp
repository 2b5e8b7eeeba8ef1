// The property set reader: header, one section, typed values, every offset checked.
#include "inventor/PropertySet.h"

#include <algorithm>

#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/Text.h"

namespace vellum {

namespace {

std::uint16_t U16(std::string_view s, std::uint64_t at) { return LoadU16(s.data() + at); }
std::uint32_t U32(std::string_view s, std::uint64_t at) { return LoadU32(s.data() + at); }

constexpr std::uint64_t kHeaderSize = 28;    // byte order, version, system, CLSID, set count
constexpr std::uint64_t kSetEntrySize = 20;  // FMTID and offset
constexpr std::uint32_t kMaxProperties = 1u << 16;

}  // namespace

PropertySet::PropertySet(std::string_view stream, std::string nameForErrors)
    : stream_(stream), name_(std::move(nameForErrors)) {
  if (stream.size() < kHeaderSize + kSetEntrySize) Damaged("header");
  if (U16(stream, 0) != 0xFFFE) Damaged("byte order");
  const std::uint32_t sets = U32(stream, 24);
  if (sets < 1 || sets > 2) Damaged("number of sets");
  const std::uint64_t start = U32(stream, kHeaderSize + 16);
  if (start + 8 > stream.size()) Damaged("set offset");
  const std::uint64_t size = U32(stream, start);
  const std::uint32_t count = U32(stream, start + 4);
  if (size < 8 || size > stream.size() - start) Damaged("set size");
  if (count > kMaxProperties || 8 + 8ull * count > size) Damaged("number of properties");
  setEnd_ = start + size;
  properties_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = start + 8 + 8ull * i;
    const std::uint64_t offset = U32(stream, at + 4);
    if (offset < 8 || offset + 4 > size) Damaged("property offset");
    properties_.push_back({U32(stream, at), static_cast<std::uint32_t>(start + offset)});
  }
}

void PropertySet::Damaged(const char* what) const {
  throw Error(ErrorNumber::InvalidFileFormat,
              std::string("Damaged property set (") + what + "): " + name_);
}

const PropertySet::Property* PropertySet::Find(std::uint32_t pid) const {
  auto it = std::find_if(properties_.begin(), properties_.end(),
                         [pid](const Property& p) { return p.pid == pid; });
  return it == properties_.end() ? nullptr : &*it;
}

std::optional<std::uint16_t> PropertySet::Type(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  return U16(stream_, p->offset);
}

std::optional<bool> PropertySet::Bool(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr || U16(stream_, p->offset) != VT_BOOL) return std::nullopt;
  if (p->offset + 6 > setEnd_) Damaged("property value");
  return U16(stream_, p->offset + 4) != 0;
}

std::optional<std::int32_t> PropertySet::Integer(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  const std::uint16_t type = U16(stream_, p->offset);
  if (type == VT_I2) {
    if (p->offset + 6 > setEnd_) Damaged("property value");
    return static_cast<std::int16_t>(U16(stream_, p->offset + 4));
  }
  if (type == VT_I4) {
    if (p->offset + 8 > setEnd_) Damaged("property value");
    return static_cast<std::int32_t>(U32(stream_, p->offset + 4));
  }
  return std::nullopt;
}

std::optional<std::string> PropertySet::Text(std::uint32_t pid) const {
  const Property* p = Find(pid);
  if (p == nullptr) return std::nullopt;
  const std::uint16_t type = U16(stream_, p->offset);
  if (type != VT_LPSTR && type != VT_LPWSTR) return std::nullopt;
  if (p->offset + 8 > setEnd_) Damaged("property value");
  const std::uint64_t n = U32(stream_, p->offset + 4);
  const std::uint64_t at = p->offset + 8;
  const bool wide = type == VT_LPWSTR || Integer(PID_CODEPAGE) == CP_WINUNICODE;
  const std::uint64_t bytes = type == VT_LPWSTR ? 2 * n : n;
  if (bytes > setEnd_ - at) Damaged("property value");
  if (wide) {
    std::u16string units(static_cast<std::size_t>(bytes / 2), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(U16(stream_, at + 2 * i));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return Utf16ToUtf8(units);
  }
  std::u16string units;
  for (std::uint64_t i = 0; i < bytes; ++i)
    units.push_back(static_cast<unsigned char>(stream_[at + i]));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return Utf16ToUtf8(units);
}

}  // namespace vellum
