// The 32-bit CRC that fingerprints models, names and tasks: fed 16 bits at a time, most significant bit first, with
// no reflection and no final inversion.
#pragma once

#include <array>
#include <cstdint>

namespace vrn {

// The polynomial of every fingerprint that the engine stores (the x^32 term is implied).
inline constexpr uint32_t kCrcPolynomial = 0xDEADBEEF;

// Feeds the low 16 bits of `value` into the register `crc` one bit at a time, for any polynomial.
constexpr uint32_t crcUpdate16Bitwise(uint32_t crc, uint32_t value, uint32_t polynomial) {
  crc ^= value << 16;
  for (int bit = 0; bit < 16; ++bit) crc = (crc << 1) ^ (crc >> 31 ? polynomial : 0);
  return crc;
}

namespace detail {
// What eight shifts make of each top byte of the register.
constexpr std::array<uint32_t, 256> crcTable(uint32_t polynomial) {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc << 1) ^ (crc >> 31 ? polynomial : 0);
    table[byte] = crc;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrcTable = crcTable(kCrcPolynomial);
}  // namespace detail

// Feeds the low 16 bits of `value` into the register `crc` and returns the new register. A register that starts at 0
// and is fed a run of values holds the plain CRC-32 of their big-endian byte pairs. The fingerprint polynomial goes a
// byte at a time through a table.
constexpr uint32_t crcUpdate16(uint32_t crc, uint32_t value, uint32_t polynomial) {
  if (polynomial != kCrcPolynomial) return crcUpdate16Bitwise(crc, value, polynomial);
  crc ^= value << 16;
  crc = (crc << 8) ^ detail::kCrcTable[crc >> 24];
  return (crc << 8) ^ detail::kCrcTable[crc >> 24];
}

}  // namespace vrn
