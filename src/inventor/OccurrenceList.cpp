// The occurrence list after the references table: found by a bounded scan, each record parsed.
#include "inventor/OccurrenceList.h"

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"

namespace vellum {

namespace {

// How far past the table (and past a weld bead) a record's start may lie.
constexpr std::size_t LookAhead = 4096;
constexpr std::uint32_t MaxNameUnits = 1024;
constexpr std::uint32_t MaxListItems = 200;
// Steps (records, list items, exports) allowed for one document's search: real lists need one
// attempt, hostile bytes could otherwise make every offset of the look-ahead a long one.
constexpr std::size_t WorkBudget = std::size_t{1} << 22;
// flag, ref id, occurrence id, position, index, the name's count, the zero after it.
constexpr std::size_t MinRecordSize = 7 * 4;

constexpr std::uint8_t DisplayNameType = 0x05;
constexpr std::uint32_t MaxDigitUnits = 256;

constexpr unsigned char Head15[16] = {0, 0, 0x80, 0x20, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr unsigned char Tail15[14] = {0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0};

// What differs between the stream schemas around a record's property lists.
struct Layout {
  std::size_t headBytes;
  std::size_t tailBytes;
  bool padAfterExports;
};

std::optional<Layout> LayoutOf(std::uint16_t schema) {
  switch (schema) {
    case 8:
      return Layout{1, 5, false};
    case 10:
    case 11:
      return Layout{1, 6, false};
    case 12:
      return Layout{2, 6, true};
    case 15:
      return Layout{16, 14, true};
    default:
      return std::nullopt;
  }
}

class ListReader {
 public:
  // refIds: the table's ids, sorted.
  ListReader(std::string_view s, std::uint16_t schema, Layout layout,
             const std::vector<std::uint32_t>& refIds)
      : s_(s), schema_(schema), layout_(layout), refIds_(refIds) {}

  bool OutOfWork() const { return budget_ == 0; }

  // Parses the list whose count is at `at`; false when it does not parse there.
  bool List(std::size_t at, std::vector<std::uint32_t>& placed) {
    pos_ = at;
    std::uint32_t k;
    if (!U32(k) || k < 1 || k > MaxOccurrences || k > (s_.size() - pos_) / MinRecordSize) {
      return false;
    }
    placed.clear();
    bool component = false;
    for (std::uint32_t i = 0; i < k; ++i) {
      std::uint32_t refId;
      bool named;
      if (!Record(refId, named)) return false;
      if (refId == 0) {
        // A weld bead: no property lists, it ends where the next record or the digits begin.
        if (!SkipWeldBead(i + 1 == k)) return false;
        continue;
      }
      component = true;
      if (named) placed.push_back(refId);
    }
    // A weld bead comes with the weldment's components: a list of beads alone is none.
    return component && DigitList();
  }

 private:
  bool Spend() { return budget_ != 0 && --budget_ != 0; }
  bool Skip(std::size_t n) {
    if (n > s_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  bool U8(std::uint8_t& v) {
    if (pos_ >= s_.size()) return false;
    v = static_cast<std::uint8_t>(s_[pos_++]);
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (4 > s_.size() - pos_) return false;
    v = LoadU32(s_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool Zero32() {
    std::uint32_t v;
    return U32(v) && v == 0;
  }
  bool Text(std::uint32_t& units) { return U32(units) && Skip(2 * std::size_t{units}); }
  bool Matches(const unsigned char* bytes, std::size_t n) {
    if (n > s_.size() - pos_ || std::memcmp(s_.data() + pos_, bytes, n) != 0) return false;
    pos_ += n;
    return true;
  }
  bool KnownRefId(std::uint32_t refId) const {
    return refId == 0 || std::binary_search(refIds_.begin(), refIds_.end(), refId);
  }

  // The fields every record starts with; then, for a component, the rest. named: list 1 holds
  // the placed file's display name.
  bool Record(std::uint32_t& refId, bool& named) {
    std::uint32_t flag, occurrence, position, index, units;
    if (!Spend() || !U32(flag) || flag > 1 || !U32(refId) || !KnownRefId(refId) ||
        !U32(occurrence) || occurrence == 0 || !U32(position) || position == 0 || !U32(index) ||
        !Text(units) || units > MaxNameUnits || !Zero32()) {
      return false;
    }
    if (refId == 0) return true;
    if (!Head() || !PropertyList(named)) return false;
    bool ignored;
    if (!PropertyList(ignored) || !Exports()) return false;
    std::uint8_t pad;
    if (layout_.padAfterExports && (!U8(pad) || pad != 0)) return false;
    if (!Exports()) return false;  // representations: the same shape
    if (schema_ == 15 ? !Matches(Tail15, sizeof Tail15) : !Skip(layout_.tailBytes)) return false;
    return flag == 0 || (Text(units) && Skip(16));
  }

  bool Head() {
    switch (layout_.headBytes) {
      case 1: {
        std::uint8_t v;
        return U8(v) && v == 1;
      }
      case 2: {
        std::uint8_t lo, hi;
        return U8(lo) && U8(hi) && lo == 1 && hi == 0;
      }
      default:
        return Matches(Head15, sizeof Head15);
    }
  }

  bool PropertyList(bool& named) {
    named = false;
    std::uint32_t n, again;
    if (!U32(n) || !U32(again) || n != again || n > MaxListItems) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t b, type, repeated;
      std::uint32_t one, units;
      if (!Spend() || !U8(b) || b > 1 || !U8(type) || !U32(one) || one != 1 || !U8(repeated) ||
          repeated != type) {
        return false;
      }
      bool valueRead;
      switch (type) {
        case 0x07:
        case 0x0D:
        case 0x0F:
        case 0x10:
        case 0x1D:
          valueRead = Skip(1);
          break;
        case 0x19:
          valueRead = Skip(4);
          break;
        case DisplayNameType:
        case 0x1E:
          valueRead = Text(units);
          break;
        default:
          valueRead = Skip(16);
          break;
      }
      if (!valueRead || !Zero32()) return false;
      named = named || type == DisplayNameType;
    }
    return true;
  }

  // n x (text16, ID16, u32 k + k bytes).
  bool Exports() {
    std::uint32_t n, units, k;
    if (!U32(n) || n > (s_.size() - pos_) / 24) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!Spend() || !Text(units) || !Skip(16) || !U32(k) || !Skip(k)) return false;
    }
    return true;
  }

  // What follows the list: u32 m, then m groups, each starting with a text of decimal numbers
  // joined by ":" ("1", "34:1"); the count and the first text confirm where the list ends.
  bool DigitList() {
    std::uint32_t m, units;
    if (!U32(m) || m > MaxOccurrences) return false;
    if (m == 0) return true;
    if (!U32(units) || units == 0 || units > MaxDigitUnits ||
        2 * std::size_t{units} > s_.size() - pos_) {
      return false;
    }
    for (std::uint32_t u = 0; u < units; ++u) {
      const std::uint16_t c = LoadU16(s_.data() + pos_ + 2 * u);
      const bool digit = c >= '0' && c <= '9';
      if (!digit && !(c == ':' && u > 0) && !(c == 0 && u > 0 && u + 1 == units)) return false;
    }
    return true;
  }

  // Moves to the nearest offset ahead where the next record (or, after the last, the digit list)
  // parses.
  bool SkipWeldBead(bool last) {
    const std::size_t from = pos_;
    const std::size_t to = std::min(s_.size(), from + LookAhead);
    for (std::size_t at = from; at <= to && budget_ != 0; ++at) {
      pos_ = at;
      bool found;
      if (last) {
        found = DigitList();
      } else {
        std::uint32_t refId;
        bool named;
        found = Record(refId, named);
      }
      if (found) {
        pos_ = at;
        return true;
      }
    }
    return false;
  }

  std::string_view s_;
  std::uint16_t schema_;
  Layout layout_;
  const std::vector<std::uint32_t>& refIds_;
  std::size_t pos_ = 0;
  std::size_t budget_ = WorkBudget;
};

}  // namespace

std::optional<std::vector<std::uint32_t>> ReadQuantities(std::string_view stream,
                                                         std::uint16_t schema, std::size_t tableEnd,
                                                         const std::vector<std::uint32_t>& refIds) {
  const std::optional<Layout> layout = LayoutOf(schema);
  if (!layout || tableEnd > stream.size()) return std::nullopt;
  std::vector<std::uint32_t> sorted = refIds;
  std::sort(sorted.begin(), sorted.end());
  ListReader reader(stream, schema, *layout, sorted);
  std::vector<std::uint32_t> placed;
  const std::size_t to = std::min(stream.size(), tableEnd + LookAhead);
  for (std::size_t at = tableEnd; at + 4 <= to && !reader.OutOfWork(); ++at) {
    if (!reader.List(at, placed)) continue;
    std::sort(placed.begin(), placed.end());
    std::vector<std::uint32_t> quantities(refIds.size(), 0);
    for (std::size_t i = 0; i < refIds.size(); ++i) {
      const auto [first, last] = std::equal_range(placed.begin(), placed.end(), refIds[i]);
      quantities[i] = static_cast<std::uint32_t>(last - first);
    }
    return quantities;
  }
  return std::nullopt;
}

}  // namespace vellum
