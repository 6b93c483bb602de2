// A seeded, reproducible source of 30-bit integers: Knuth's subtractive lagged-Fibonacci generator with lags 100 and
// 37 (The Art of Computer Programming, volume 2, section 3.6, with the seeding of 2002). One thread at a time.
#pragma once

#include <array>

#include "core/base/memory.h"

namespace vrn {

inline constexpr uint32_t kRandomModulus = 1U << 30;
inline constexpr size_t kRandomLongLag = 100;

struct RandomGenerator {
  size_t next = kRandomLongLag;
  std::array<uint32_t, kRandomLongLag> words{};
  // Only the first hundred values of each refill are handed out; dropping the rest breaks the lags' correlations.
  std::array<uint32_t, 1009> pool{};
};

// Seeds that are equal modulo 2^30 give the same sequence.
Owned<RandomGenerator> randCreate(int32_t seed);

// Fills `out`, which has at least kRandomLongLag values, and advances `words` past them.
void randRefill(std::span<uint32_t, kRandomLongLag> words, std::span<uint32_t> out);

// Uniform in 0..kRandomModulus - 1.
inline uint32_t randNext(RandomGenerator& generator) {
  if (generator.next >= kRandomLongLag) {
    randRefill(generator.words, generator.pool);
    generator.next = 0;
  }
  return generator.pool[generator.next++];
}

}  // namespace vrn
