#include "stt/lm/murmur_hash.h"

#include <cstring>

#include "stt/lm/little_endian.h"

namespace vrn {

uint64_t murmurHash64A(std::string_view bytes, uint64_t seed) {
  constexpr uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
  constexpr int kShift = 47;

  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t length = bytes.size();
  uint64_t hash = seed ^ (length * kMultiplier);

  const size_t blocks = length / 8;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k = loadU64Le(data + 8 * i);
    k *= kMultiplier;
    k ^= k >> kShift;
    k *= kMultiplier;
    hash ^= k;
    hash *= kMultiplier;
  }

  const unsigned char* tail = data + 8 * blocks;
  const size_t rest = length & 7;
  if (rest != 0) {
    for (size_t i = rest; i-- > 0;) hash ^= static_cast<uint64_t>(tail[i]) << (8 * i);
    hash *= kMultiplier;
  }

  hash ^= hash >> kShift;
  hash *= kMultiplier;
  hash ^= hash >> kShift;
  return hash;
}

}  // namespace vrn
