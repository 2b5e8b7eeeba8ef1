// A small bounded reader of one property set stream (MS-OLEPS): values looked up by property id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrorName.h"

namespace vellum {

// The first property set of a property set stream. The constructor checks the stream header,
// the set's size and every property's offset against the stream; values are decoded on demand.
class PropertySet {
 public:
  static constexpr std::uint16_t VT_I2 = 0x0002;
  static constexpr std::uint16_t VT_I4 = 0x0003;
  static constexpr std::uint16_t VT_R8 = 0x0005;
  static constexpr std::uint16_t VT_BOOL = 0x000B;
  static constexpr std::uint16_t VT_LPSTR = 0x001E;
  static constexpr std::uint16_t VT_LPWSTR = 0x001F;
  static constexpr std::uint16_t VT_FILETIME = 0x0040;
  static constexpr std::uint16_t VT_CF = 0x0047;
  static constexpr std::uint16_t VT_CLSID = 0x0048;
  static constexpr std::uint32_t PID_DICTIONARY = 0;
  static constexpr std::uint32_t PID_CODEPAGE = 1;
  static constexpr std::uint16_t CP_WINUNICODE = 1200;

  // Where the bytes of a stream come from: at least n bytes from offset (offset + n never beyond
  // the stream), valid until the next call. It may raise the error type.
  using Fetch = std::function<std::string_view(std::uint64_t offset, std::uint64_t n)>;

  // Raises the error type ("Damaged property set (<what>): <nameForErrors>") when the stream's
  // structure does not fit the stream. Only the header and the property table are read here;
  // values are read and decoded on demand, each checked against the set, so a set costs memory
  // for what is asked of it, not for what it claims. nameForErrors must outlive the set.
  PropertySet(Fetch fetch, std::uint64_t streamSize, ErrorName nameForErrors);
  // A whole stream in memory, which must outlive the set.
  PropertySet(std::string_view stream, ErrorName nameForErrors);

  // The type of the property with that id; empty when the set has no such property.
  std::optional<std::uint16_t> Type(std::uint32_t pid) const;

  // A VT_BOOL value; empty when absent or of another type.
  std::optional<bool> Bool(std::uint32_t pid) const;

  // A VT_I2 or VT_I4 value; empty when absent or of another type.
  std::optional<std::int32_t> Integer(std::uint32_t pid) const;

  // A VT_R8 value; empty when absent or of another type.
  std::optional<double> Real(std::uint32_t pid) const;

  // A VT_FILETIME value (100 ns units since 1601-01-01 UTC); empty when absent or of another type.
  std::optional<std::uint64_t> FileTime(std::uint32_t pid) const;

  // A VT_LPSTR (in the set's code page: UTF-16 for 1200, else bytes in that Windows code page,
  // Latin-1 when the set names none iconv knows) or VT_LPWSTR value as UTF-8, without trailing
  // NULs; empty when absent or of another type.
  std::optional<std::string> Text(std::uint32_t pid) const;

  // A VT_CF value: the bytes its u32 size counts, checked against the set, valid until the next
  // read of the set (for a set in memory, as long as the stream); empty when absent or of another
  // type.
  std::optional<std::string_view> ClipboardData(std::uint32_t pid) const;

  // The set's code page (PID 1); empty when it stores none.
  std::optional<std::uint16_t> CodePage() const;

  // The ids of the set's properties in stored order, each once.
  std::vector<std::uint32_t> Pids() const;

  struct Name {
    std::uint32_t pid;
    std::string name;  // UTF-8, without trailing NULs
  };
  // The names the dictionary (PID 0) gives the set's properties, in stored order, the first one
  // for each id; names of ids the set has no property of are passed over. Empty when the set
  // has no dictionary.
  std::vector<Name> Dictionary() const;

  // A single value (a text, a dictionary name) longer than this is damage.
  static constexpr std::uint64_t MaxValueBytes = std::uint64_t{16} << 20;

 private:
  struct Property {
    std::uint32_t pid;
    std::uint32_t offset;  // from the start of the stream, already checked to hold 4 bytes
    std::uint32_t index;   // in the stored table
  };

  const Property* Find(std::uint32_t pid) const;
  // The property's offset once its type is checked and size bytes after the type fit the set.
  std::optional<std::uint64_t> Value(std::uint32_t pid, std::uint16_t type,
                                     std::uint64_t size) const;
  bool Wide() const;
  // n bytes from offset, which the caller has checked against the set.
  std::string_view Bytes(std::uint64_t at, std::uint64_t n) const;
  std::uint16_t U16At(std::uint64_t at) const;
  std::uint32_t U32At(std::uint64_t at) const;
  // The text of bytes bytes at at; counts them against what the set holds.
  std::string Decode(std::uint64_t at, std::uint64_t bytes, bool wide) const;
  [[noreturn]] void Damaged(const char* what) const;

  Fetch fetch_;
  ErrorName name_;
  std::uint64_t size_ = 0;  // of the whole stream
  std::uint64_t setEnd_ = 0;
  std::uint64_t setSize_ = 0;
  std::vector<Property> properties_;  // by pid, then stored order
  // The bytes the last fetch gave, and where they start.
  mutable std::string_view window_;
  mutable std::uint64_t windowStart_ = 0;
  // Texts decoded so far: stored values do not overlap, so together they fit in the set.
  mutable std::uint64_t decoded_ = 0;
};

}  // namespace vellum
