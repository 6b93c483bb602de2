// Fields of 1 to 32 bits at any bit position of an array of 32-bit words: the storage of compact transducers and of
// n-gram tries.
//
// Bit B of an array is bit B mod 32 of word B / 32, least significant first, so a field of width w at offset B holds
// bits B to B + w - 1 and may straddle two words. Records of R bits lie back to back, record i at bit i x R. Nothing
// here checks offsets or widths: the owner of an array keeps both inside it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/memory.h"

namespace vrn {

// Writes a field. The value is not masked: its bits at and above `width` (1 to 32) must be 0.
inline void zarn_bits_put(uint32_t* words, uint32_t value, uint64_t offset, uint32_t width) {
  uint32_t* word = words + offset / 32;
  const uint32_t shift = offset % 32;
  if (shift + width <= 32) {
    const uint32_t mask = (width == 32 ? ~uint32_t{0} : ((uint32_t{1} << width) - 1)) << shift;
    *word = (*word & ~mask) | (value << shift);
    return;
  }
  const uint32_t low = 32 - shift;  // Bits in the first word.
  const uint32_t high = width - low;
  word[0] = (word[0] & ((uint32_t{1} << shift) - 1)) | (value << shift);
  word[1] = (word[1] & ~((uint32_t{1} << high) - 1)) | (value >> low);
}

// Reads a field of width 0 to 32, touching the second word only when the field straddles it.
inline uint32_t zarn_bits_read(const uint32_t* words, uint64_t offset, uint32_t width) {
  if (width == 0) return 0;
  const uint32_t* word = words + offset / 32;
  const uint32_t shift = offset % 32;
  const uint32_t mask = width == 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1;
  if (shift + width <= 32) return (word[0] >> shift) & mask;
  const uint64_t both = uint64_t{word[0]} | uint64_t{word[1]} << 32;
  return static_cast<uint32_t>(both >> shift) & mask;
}

// The same field; kept apart because callers name the two readers, and both read only what the field covers.
inline uint32_t zarn_bits_get(const uint32_t* words, uint64_t offset, uint32_t width) {
  return zarn_bits_read(words, offset, width);
}

// Copies `count` bits from the source range to the destination range, in 32-bit pieces and then the remainder. The
// ranges must not overlap.
inline uint32_t zarn_bits_copy(uint32_t* destination, uint64_t destinationOffset, const uint32_t* source,
                               uint64_t sourceOffset, uint64_t count) {
  while (count >= 32) {
    zarn_bits_put(destination, zarn_bits_read(source, sourceOffset, 32), destinationOffset, 32);
    destinationOffset += 32;
    sourceOffset += 32;
    count -= 32;
  }
  if (count > 0) {
    const auto rest = static_cast<uint32_t>(count);
    zarn_bits_put(destination, zarn_bits_read(source, sourceOffset, rest), destinationOffset, rest);
  }
  return 0;
}

// Rebuilds an array of `count` records of `recordBits` bits with the field at `fieldOffset` widened from `oldWidth`
// to `newWidth` bits in every record; the bits before and after the field move with it. Values only ever widen, so
// each fits. The new array has a spare word or more at its end.
inline uint32_t zarn_bits_repack(Vector<uint32_t>& words, uint32_t recordBits, uint64_t count, uint32_t fieldOffset,
                                 uint32_t oldWidth, uint32_t newWidth) {
  const uint64_t newBits = uint64_t{recordBits} + newWidth - oldWidth;
  const uint64_t bytes = (count * newBits + 7) / 8 + 10;
  Vector<uint32_t> repacked((bytes + 3) / 4, 0);
  const uint64_t trailing = uint64_t{recordBits} - fieldOffset - oldWidth;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t from = i * recordBits;
    const uint64_t to = i * newBits;
    zarn_bits_copy(repacked.data(), to, words.data(), from, fieldOffset);
    if (newWidth > 0) {
      zarn_bits_put(repacked.data(), zarn_bits_read(words.data(), from + fieldOffset, oldWidth), to + fieldOffset,
                    newWidth);
    }
    zarn_bits_copy(repacked.data(), to + fieldOffset + newWidth, words.data(), from + fieldOffset + oldWidth, trailing);
  }
  words = std::move(repacked);
  return 0;
}

}  // namespace vrn
