#include "core/collections/dynamic_array.h"

#include <gmock/gmock.h>

#include <bit>
#include <random>
#include <vector>

#include "support/counting_heap.h"

namespace vrn {
namespace {

using testing::ElementsAre;

TEST(DynamicArray, AgreesWithAVectorUnderRandomEditsInAndOutOfRange) {
  test::CountingHeap heap;
  std::mt19937 random(3);
  std::vector<float> model;
  float* array = nullptr;
  uint16_t count = 0;
  for (int16_t step = 0; step < 3000; ++step) {
    const uint16_t a = random() % 12;
    const uint16_t b = random() % 12;
    if (step % 3 == 0) {
      floatArrayResize16(array, count, a, step);
      model.resize(a, step);
    } else if (step % 3 == 1) {
      const std::vector<int16_t> samples{step, -7};
      floatArrayInsertS16_16(array, count, a, samples);
      if (a <= model.size()) model.insert(model.begin() + a, samples.begin(), samples.end());
    } else {
      floatArrayErase16(array, count, a, b);
      if (a <= b && b <= model.size()) model.erase(model.begin() + a, model.begin() + b);
    }
    ASSERT_EQ(std::vector(array, array + count), model);
    ASSERT_EQ(array == nullptr, model.empty());
  }
  heapFree(array);
}

TEST(DynamicArray, InsertsNeverWrapTheCountNorReadAMissingArray) {
  test::CountingHeap heap;
  const std::vector<int16_t> samples{4, 5};
  float* floats = nullptr;
  uint16_t nearlyFull = 65534;
  floatArrayInsertS16_16(floats, nearlyFull, 0, samples);
  EXPECT_EQ(nearlyFull, 65534);

  uint32_t stale = 9;
  floatArrayInsertS16_32(floats, stale, 1, samples);
  EXPECT_THAT(std::vector(floats, floats + stale), ElementsAre(4, 5));
  heapFree(floats);

  int16_t* shorts = nullptr;
  int32_t count = -1;
  s16ArrayInsertI32(shorts, count, 0, samples);
  EXPECT_EQ(count, -1);
  count = 1;
  s16ArrayInsertI32(shorts, count, 1, samples);
  s16ArrayInsertI32(shorts, count, 3, {shorts, 1});
  EXPECT_THAT(std::vector(shorts, shorts + count), ElementsAre(4, 5, 0, 4));
  heapFree(shorts);
}

TEST(DynamicArray, ASumEndsWithTheArray) {
  const float values[] = {1, 2, 4, 8, 16};
  EXPECT_EQ(floatArraySum16(values, 5, 1, 2, 100), 106);
  EXPECT_EQ(floatArraySum16(values, 5, 3, 65535, 100), 124);
  EXPECT_EQ(floatArraySum32(values, 5, 3, UINT32_MAX, 100), 124);
  EXPECT_EQ(floatArraySum32(values, 5, 5, 1, 100), 100);
}

TEST(DynamicArray, RowsAreCopiesAndStartAfreshWithoutTheirLengths) {
  test::CountingHeap heap;
  int32_t** rows = nullptr;
  uint16_t* lengths = nullptr;
  uint16_t count = 0;
  std::vector<int32_t> row{1, 2};
  intRowsAppend16(rows, count, lengths, row);
  intRowsAppend16(rows, count, lengths, {});
  intRowsAppend16(rows, count, lengths, row = {3, 4, 5});
  ASSERT_THAT(std::vector(lengths, lengths + count), ElementsAre(2, 3));
  EXPECT_EQ(rows[0][1], 2);
  EXPECT_EQ(rows[1][2], 5);

  heapFree(std::exchange(lengths, nullptr));
  intRowsAppend16(rows, count, lengths, row);
  EXPECT_THAT(std::vector(lengths, lengths + count), ElementsAre(3));
  heapFree(rows[0]);
  heapFree(rows);
  heapFree(lengths);
}

TEST(DynamicArray, RowArraysGrowByDoublingAndMayComeAtTheirExactSize) {
  constexpr uint32_t kRows = 1000;
  const int32_t value = 7;
  uint32_t count = 1;
  auto** rows = static_cast<int32_t**>(heapMalloc(sizeof(int32_t*)));
  auto* lengths = static_cast<uint32_t*>(heapMalloc(sizeof(uint32_t)));
  rows[0] = static_cast<int32_t*>(heapMalloc(sizeof value));
  rows[0][0] = value;
  lengths[0] = 1;
  {
    const test::ResizeLog log;
    while (count < kRows) intRowsAppend32(rows, count, lengths, {&value, 1});
    EXPECT_LE(log.sizes.size(), 2 * std::bit_width(kRows));  // One size for each doubling of either array.
  }
  ASSERT_EQ(count, kRows);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(lengths[i], 1u);
    EXPECT_EQ(rows[i][0], value);
    heapFree(rows[i]);
  }
  heapFree(rows);
  heapFree(lengths);
}

}  // namespace
}  // namespace vrn
