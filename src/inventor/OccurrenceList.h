// The occurrence list of an assembly: how many times it places each file of its references table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellum {

// Most records a list may hold; a larger count is no list.
constexpr std::uint32_t MaxOccurrences = 100000;

// The quantity of each table entry, given by the entries' ref ids in stored order: the number of
// records placing it with a display name (so weld beads, parameter and derived links do not
// count). The list is looked for after tableEnd, the offset just past the table's last entry.
// Empty when no list parses there, the stream schema is none whose records are known, or the
// search exceeds its work bound; never raises, never reads past the stream.
std::optional<std::vector<std::uint32_t>> ReadQuantities(std::string_view stream,
                                                         std::uint16_t schema, std::size_t tableEnd,
                                                         const std::vector<std::uint32_t>& refIds);

}  // namespace vellum
