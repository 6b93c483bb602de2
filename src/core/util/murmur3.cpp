/*
 * Hashes a byte string in one pass: whole 4-byte blocks go into a running state, then the one to
 * three bytes left over, then the length, before a last scramble.
 */
#include "core/util/murmur3.h"

#include <bit>

namespace vrn {
namespace {

constexpr uint32_t kC1 = 0xCC9E2D51;
constexpr uint32_t kC2 = 0x1B873593;

constexpr uint32_t mixBlock(uint32_t k) {
  k *= kC1;
  k = std::rotl(k, 15);
  return k * kC2;
}

}  // namespace

uint32_t zarn_murmur3_32(const void* key, size_t length, uint32_t seed) {
  const auto* bytes = static_cast<const uint8_t*>(key);
  uint32_t h = seed;
  const size_t blocks = length / 4;
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t* b = bytes + 4 * i;
    // Put together from single bytes, so the key needs no alignment.
    const uint32_t k = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    h ^= mixBlock(k);
    h = std::rotl(h, 13);
    h = h * 5 + 0xE6546B64;
  }
  const uint8_t* tail = bytes + 4 * blocks;
  uint32_t k = 0;
  // With length 7, one block is done and case 3 falls through to take bytes 6, 5 and 4.
  switch (length & 3) {
    case 3:
      k ^= uint32_t{tail[2]} << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t{tail[1]} << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      h ^= mixBlock(k);
      break;
    default:
      break;
  }
  // Zero bytes in the tail leave k unchanged, so the length is what tells them apart.
  h ^= static_cast<uint32_t>(length);
  h ^= h >> 16;
  h *= 0x85EBCA6B;
  h ^= h >> 13;
  h *= 0xC2B2AE35;
  h ^= h >> 16;
  return h;
}

}  // namespace vrn
