#include "core/collections/state_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "support/console_capture.h"

namespace vrn {
namespace {

TEST(StateSet, KeepsValuesSortedAndSingle) {
  StateSet set;
  for (const uint32_t value : {5U, 1U, 3U, 3U}) set.add(value);
  EXPECT_EQ(std::vector<uint32_t>(set.values().begin(), set.values().end()), (std::vector<uint32_t>{1, 3, 5}));
  ASSERT_NE(set.find(3), nullptr);
  EXPECT_EQ(*set.find(3), 3U);
  EXPECT_EQ(set.memorySize(), 4 * 3 + 16U);
  for (const uint32_t value : {1U, 3U, 5U}) set.remove(value);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.find(3), nullptr);
  set.remove(3);
}

TEST(StateSet, AgreesWithAnOrderedSetOverTheWholeRange) {
  StateSet set;
  std::set<uint32_t> model;
  std::mt19937 random(3);
  for (int step = 0; step < 5000; ++step) {
    // Values near both ends, where a signed comparison would go wrong.
    const uint32_t value = random() % 2 ? random() % 40 : UINT32_MAX - random() % 40;
    if (random() % 3) {
      set.add(value);
      model.insert(value);
    } else {
      set.remove(value);
      model.erase(value);
    }
    ASSERT_EQ(set.contains(value), model.contains(value));
  }
  EXPECT_TRUE(std::equal(set.values().begin(), set.values().end(), model.begin(), model.end()));
}

TEST(StateSet, PrintsItsValuesOnOneLine) {
  test::ConsoleCapture console;
  StateSet set;
  set.print();
  set.add(3);
  set.add(1);
  set.print();
  EXPECT_EQ(console.out, "stateset_t:\nstateset_t: 1 3\n");
}

TEST(StateSet, ComparesTriplesBySecondThirdAndFirst) {
  std::vector<U32Triple> arcs{{1, 2, 3}, {0, 2, 3}, {9, 1, 0xFFFFFFFF}, {0, 2, 1}};
  std::sort(arcs.begin(), arcs.end(),
            [](const U32Triple& a, const U32Triple& b) { return zarn_triple_compare(a, b) < 0; });
  const uint32_t firsts[] = {9, 0, 0, 1};
  for (size_t index = 0; index < arcs.size(); ++index) EXPECT_EQ(arcs[index].a, firsts[index]);
  EXPECT_LT(zarn_u32_compare(1, 0xFFFFFFFF), 0);
  EXPECT_EQ(zarn_u32_compare(7, 7), 0);
}

}  // namespace
}  // namespace vrn
