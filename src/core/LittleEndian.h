// Integers loaded from bytes with single loads: little-endian, as the compound file and its
// streams store them, and big-endian for the PNG pictures inside them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vellum {

inline std::uint16_t LoadU16(const void* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  return v;
}

inline std::uint32_t LoadU32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t LoadU64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint32_t LoadBigU32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

}  // namespace vellum
