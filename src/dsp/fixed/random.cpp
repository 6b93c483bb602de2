/*
 * Turns a seed into the generator's hundred words of state and extends that state into runs of
 * values. Seeding works on a polynomial's coefficients, copies them into the state and warms it up
 * with the same refill that later serves the draws. Each value is the one 100 places back minus
 * the one 37 back, modulo 2^30.
 */
#include "dsp/fixed/random.h"

#include <algorithm>

namespace vrn {
namespace {

constexpr size_t kLongLag = kRandomLongLag;
constexpr size_t kShortLag = 37;

// The wrap of a negative difference does no harm, as 2^32 is a multiple of the modulus: 1 - 3
// gives 2^30 - 2.
constexpr uint32_t difference(uint32_t a, uint32_t b) { return (a - b) % kRandomModulus; }

// Seeding raises z to a power that depends on the seed, modulo z^100 + z^37 + 1, which puts the sequences of different
// seeds at least 2^70 steps apart. There is room for a square before it is reduced.
using Polynomial = std::array<uint32_t, 2 * kLongLag - 1>;

Polynomial startingPolynomial(uint32_t seed) {
  Polynomial x{};
  uint32_t bits = (seed + 2) & (kRandomModulus - 2);
  for (size_t j = 0; j < kLongLag; ++j) {
    x[j] = bits;
    // Rotates bits 1 to 29, so the value stays even: 2^29 doubles to 2^30 and comes back as 2.
    bits *= 2;
    if (bits >= kRandomModulus) bits -= kRandomModulus - 2;
  }
  ++x[1];  // The only odd coefficient.
  return x;
}

void square(Polynomial& x) {
  // From the top down, so that each coefficient is read before a write reaches its place.
  for (size_t j = kLongLag - 1; j > 0; --j) {
    x[2 * j] = x[j];
    x[2 * j - 1] = 0;
  }
  // Also downwards: the term for z^198 goes to z^135 and z^98, and z^135 has still to be reduced
  // itself.
  for (size_t j = x.size() - 1; j >= kLongLag; --j) {
    x[j - (kLongLag - kShortLag)] = difference(x[j - (kLongLag - kShortLag)], x[j]);
    x[j - kLongLag] = difference(x[j - kLongLag], x[j]);
  }
}

void multiplyByZ(Polynomial& x) {
  std::shift_right(x.begin(), x.begin() + kLongLag + 1, 1);
  x[0] = x[kLongLag];
  x[kShortLag] = difference(x[kShortLag], x[kLongLag]);
}

}  // namespace

Owned<RandomGenerator> randCreate(int32_t seed) {
  constexpr int kSeparatingSquarings = 69;
  constexpr int kWarmUpRefills = 10;

  Polynomial x = startingPolynomial(static_cast<uint32_t>(seed));
  for (uint32_t bits = static_cast<uint32_t>(seed) % kRandomModulus; bits != 0; bits >>= 1) {
    square(x);
    if (bits & 1) multiplyByZ(x);
  }
  for (int i = 0; i < kSeparatingSquarings; ++i) square(x);

  auto generator = makeOwned<RandomGenerator>();
  // The order is x[37] to x[99], then x[0] to x[36]. After this, x is only scratch space for the
  // warm-up.
  std::rotate_copy(x.begin(), x.begin() + kShortLag, x.begin() + kLongLag, generator->words.begin());
  for (int i = 0; i < kWarmUpRefills; ++i) randRefill(generator->words, x);
  return generator;
}

void randRefill(std::span<uint32_t, kRandomLongLag> words, std::span<uint32_t> out) {
  const size_t count = out.size();
  std::ranges::copy(words, out.begin());
  for (size_t j = kLongLag; j < count; ++j) out[j] = difference(out[j - kLongLag], out[j - kShortLag]);
  // The state becomes the 100 values that follow `out`, so the next refill continues the sequence
  // without a gap.
  for (size_t i = 0; i < kLongLag; ++i) {
    words[i] = difference(out[count + i - kLongLag], i < kShortLag ? out[count + i - kShortLag] : words[i - kShortLag]);
  }
}

}  // namespace vrn
