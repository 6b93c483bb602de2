// Little-endian loads from bytes at any alignment: the model files are little-endian, and a block handed over from
// memory need not be aligned.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vrn {

inline uint64_t loadU64Le(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline uint32_t loadU32Le(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

}  // namespace vrn
