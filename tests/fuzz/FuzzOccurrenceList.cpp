// Fuzz target: the bytes after a references table, searched for the occurrence list and counted.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FuzzTargets.h"
#include "inventor/OccurrenceList.h"

namespace vellum::test {

int FuzzOccurrenceList(const std::uint8_t* data, std::size_t size) {
  // Two leading bytes choose the stream schema and how many entries (ref ids 1..n) the table has.
  if (size < 2) return 0;
  static constexpr std::uint16_t Schemas[] = {8, 10, 11, 12, 15, 9};
  const std::uint16_t schema = Schemas[data[0] % 6];
  std::vector<std::uint32_t> refIds;
  for (std::uint32_t id = 1; id <= data[1]; ++id) refIds.push_back(id);
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto quantities = ReadQuantities(stream, schema, 0, refIds);
  if (!quantities) return 0;
  std::uint64_t total = 0;
  for (const std::uint32_t q : *quantities) total += q;
  // One count per entry, and no more placements than a list may hold records.
  if (quantities->size() != refIds.size() || total > MaxOccurrences) std::abort();
  return 0;
}

}  // namespace vellum::test
