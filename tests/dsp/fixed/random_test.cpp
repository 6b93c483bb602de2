/*
 * Checks the random number generator against a published value, its seeding, and how it serves
 * numbers from its pool.
 */
#include "dsp/fixed/random.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(Random, ReachesThePublishedCheckValue) {
  const auto generator = randCreate(310952);
  for (int i = 0; i < 2010; ++i) randRefill(generator->words, generator->pool);
  EXPECT_EQ(generator->pool[0], 995235265U);
}

TEST(Random, SeedsCountModulo2To30) {
  for (const int32_t seed : {42, 42 + (1 << 30), 42 - (1 << 30)}) {
    const auto generator = randCreate(seed);
    for (const uint32_t expected : {943903070U, 520268190U, 497655158U}) EXPECT_EQ(randNext(*generator), expected);
  }
}

TEST(Random, HandsOutTheFirstHundredOfEachRefill) {
  const auto generator = randCreate(7);
  // Copied before the first draw, so both start alike; after 100 numbers the generator must move
  // on to a fresh refill.
  RandomGenerator twin = *generator;
  for (int refill = 0; refill < 3; ++refill) {
    randRefill(twin.words, twin.pool);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(randNext(*generator), twin.pool[i]);
  }
}

}  // namespace
}  // namespace vrn
