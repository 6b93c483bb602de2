#include "task/data/net_crcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/util/crc.h"

namespace vrn {
namespace {

uint32_t crcOf(uint32_t crc, const std::vector<uint16_t>& values) {
  for (const uint16_t value : values) crc = crcUpdate16(crc, value, kCrcPolynomial);
  return crc;
}

TEST(NetCrcs, FeedEveryFieldInOrderWithItsOwnWidening) {
  int16_t sigmoid[] = {-2, 3};
  int16_t logSigmoid[] = {4, 5};
  uint16_t scales[] = {600};
  int8_t weights[] = {-1, 7, -128};
  CnnC cnn{{2, 1, 2}, 2, 1, 3, sigmoid, logSigmoid, scales, weights};
  uint32_t crc = 0x5A5A;
  ASSERT_EQ(cnnCComputeCRC(&cnn, &crc), kAdaptOk);
  EXPECT_EQ(crc, crcOf(0x5A5A, {2, 1, 2, 2, 1, 3, 0xFFFE, 3, 4, 5, 600, 0xFFFF, 7, 0xFF80}));

  uint16_t sizes[] = {3, 2};
  uint8_t types[] = {0x81, 2};
  DnnC dnn{2, 1, 3, sizes, types, scales, weights};
  crc = 0;
  ASSERT_EQ(dnnCComputeCRC(&dnn, &crc), kAdaptOk);
  EXPECT_EQ(crc, crcOf(0, {2, 1, 3, 3, 2, 0x81, 2, 600, 0xFFFF, 7, 0xFF80}));

  float real[] = {0.5F, -1.0F / 8192 * 3.5F, std::numeric_limits<float>::quiet_NaN(), 1e30F, 4.0F};
  DnnF dnnF{2, 5, sizes, types, real};
  crc = 0;
  ASSERT_EQ(dnnFComputeCRC(&dnnF, &crc), kAdaptOk);
  EXPECT_EQ(crc, crcOf(0, {2, 5, 3, 2, 0x81, 2, 4096, 0xFFFD, 0, 0, 32768}));

  // One changed weight changes the fingerprint.
  uint32_t before = 0;
  uint32_t after = 0;
  dnnCComputeCRC(&dnn, &before);
  weights[1] = 8;
  dnnCComputeCRC(&dnn, &after);
  EXPECT_NE(before, after);
}

TEST(NetCrcs, FeedTheSearchUpToItsSpeakerThresholdOnly) {
  uint16_t firstOutput[] = {11};
  uint32_t namesCrcs[] = {0x12345};
  StateModel models[] = {{1, 2, 3, 4, -5}};
  uint32_t labelOffsets[] = {13};
  char markup[] = {'a', static_cast<char>(0xE9)};
  uint16_t stateModel[] = {14};
  uint16_t successors[] = {15};
  uint16_t predecessors[] = {16};
  uint32_t stateWord[] = {17};
  uint32_t arcs[] = {18, 19};
  uint32_t initial[] = {20};
  uint32_t final[] = {21};
  int16_t entry[] = {-22};
  uint16_t duration[] = {23};
  int16_t thresholds[] = {-24};
  uint16_t aux[] = {25};
  uint16_t groups[] = {26};
  searchfC search{.modelCount = 1,
                  .initialCount = 1,
                  .finalCount = 1,
                  .entryScoreCount = 1,
                  .durationWeightCount = 1,
                  .wordGroupCount = 1,
                  .labelCount = 1,
                  .wordCount = 7,
                  .outputCount = 8,
                  .netCount = 1,
                  .stateCount = 1,
                  .doubleBufferedCount = 9,
                  .arcCount = 2,
                  .markupSize = 2,
                  .frameMs = -10.75F,
                  .netFirstOutput = firstOutput,
                  .namesCrcs = namesCrcs,
                  .models = models,
                  .labelOffsets = labelOffsets,
                  .markup = markup,
                  .stateModel = stateModel,
                  .successorCount = successors,
                  .predecessorCount = predecessors,
                  .stateWord = stateWord,
                  .arcs = arcs,
                  .initialStates = initial,
                  .finalStates = final,
                  .entryScores = entry,
                  .durationWeights = duration,
                  .flags = 27,
                  .thresholdCount = 1,
                  .stateThresholds = thresholds,
                  .auxCount = 1,
                  .aux = aux,
                  .wordGroups = groups,
                  .nnsvThreshold = -28,
                  .traceTableSize = 29,
                  .confExpMean = 30,
                  .confGaussMean = 31,
                  .confGaussSd = 32,
                  .confWeight = 0.5F};
  const uint32_t expected = crcOf(
      0, {1,      1,  1,   1,      1,  1,  1,  7,  8,  1,  1,  9,  2,      2,  0xFFF6, 11, 0x2345, 1, 2,  3,  4,
          0xFFFB, 13, 'a', 0xFFE9, 14, 15, 16, 17, 18, 19, 20, 21, 0xFFEA, 23, 27,     1,  0xFFE8, 1, 25, 26, 0xFFE4});
  uint32_t crc = 0;
  ASSERT_EQ(searchfCComputeCRC(&search, &crc), kAdaptOk);
  EXPECT_EQ(crc, expected);

  search.traceTableSize = 1;
  search.confExpMean = search.confGaussMean = search.confGaussSd = 2;
  search.confWeight = 3;
  crc = 0;
  searchfCComputeCRC(&search, &crc);
  EXPECT_EQ(crc, expected);
  search.nnsvThreshold = 28;
  crc = 0;
  searchfCComputeCRC(&search, &crc);
  EXPECT_NE(crc, expected);
}

TEST(NetCrcs, RefuseMissingArgumentsAndLeaveTheRegister) {
  const DnnC dnn{};
  uint32_t crc = 77;
  EXPECT_EQ(cnnCComputeCRC(nullptr, &crc), kAdaptMissing);
  EXPECT_EQ(dnnCComputeCRC(&dnn, nullptr), kAdaptMissing);
  EXPECT_EQ(dnnFComputeCRC(nullptr, &crc), kAdaptMissing);
  EXPECT_EQ(searchfCComputeCRC(nullptr, &crc), kAdaptMissing);
  EXPECT_EQ(crc, 77u);
}

TEST(NetCrcs, RealNumbersTruncateAndWhatFitsNoIntegerFeedsZero) {
  const std::pair<float, int32_t> cases[] = {
      {2.9F, 2},
      {-2.9F, -2},
      {2147483520.0F, 2147483520},
      {-2147483648.0F, std::numeric_limits<int32_t>::min()},
      {3e9F, 0},
      {-3e9F, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {std::nanf(""), 0},
  };
  for (const auto& [value, fed] : cases) EXPECT_EQ(crcValueOfFloat(value), fed) << value;
}

}  // namespace
}  // namespace vrn
