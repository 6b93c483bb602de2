// The 32-bit CRC that fingerprints models, names and tasks: fed 16 bits at a time, most significant bit first, with
// no reflection and no final inversion.
#pragma once

#include <cstdint>

namespace vrn {

// The polynomial of every fingerprint that the engine stores (the x^32 term is implied).
inline constexpr uint32_t kCrcPolynomial = 0xDEADBEEF;

// Feeds the low 16 bits of `value` into the register `crc` and returns the new register. A register that starts at 0
// and is fed a run of values holds the plain CRC-32 of their big-endian byte pairs.
constexpr uint32_t crcUpdate16(uint32_t crc, uint32_t value, uint32_t polynomial) {
  crc ^= value << 16;
  for (int bit = 0; bit < 16; ++bit) crc = (crc << 1) ^ (crc >> 31 ? polynomial : 0);
  return crc;
}

}  // namespace vrn
