/*
 * Checks the three-layer float net against the engine, the expansion of state scores with and
 * without a mask, and the heap helper that maps an empty request to null.
 */
#include "nn/train/float_net.h"

#include <gmock/gmock.h>

#include "nn/engine/dnn.h"
#include "nn/train/expand_scores.h"
#include "nn/train/optional_block.h"

namespace vrn {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

TEST(FloatThreeLayerNet, AgreesWithTheDeepNetEngine) {
  // Two inputs and a bias feed 2 hidden units, which feed 3 outputs: 6 + 6 = 12 weights. The pair
  // of 500s saturates the last output at 1.
  float weights[] = {0.5F, -1, 0.25F, 2, 0.125F, -0.75F, /**/ 1, -2, 0.5F, 3, 500, 500};
  NnC model{.lsize = {3, 2, 3}, .wsz = 12, .weights = weights};
  const float input[] = {0.3F, -0.8F};
  float expected[3], output[3];
  EXPECT_TRUE(
      dnnThink(*dnnInitNnC(model), {DnnVectorType::Float, input}, {DnnVectorType::FloatProbability, expected}).ok());

  const auto net = nnInit(model);
  EXPECT_EQ(nnThink(*net, input, output), 3U);
  EXPECT_THAT(output, ElementsAre(FloatEq(expected[0]), FloatEq(expected[1]), 1));
  const uint8_t mask[] = {0, 1, 0};
  nnThink(*net, input, {}, mask);
  // A masked output reads 0.5, the sigmoid of a zero sum.
  EXPECT_THAT(net->outputs, ElementsAre(0.5, output[1], 0.5));

  --model.wsz;
  EXPECT_EQ(nnInit(model), nullptr);
}

TEST(ExpandScores, CopiesFillsAndRaisesContextFreeStatesWithinTheVector) {
  uint16_t bases[] = {1, 0, 900}, begins[] = {1, kNoState, 7}, ends[] = {900, 0, 8}, outside[] = {0, 1, 900};
  Triphone phones[] = {{.nBegin = 3, .nEnd = 3, .beginStates = begins, .endStates = ends},
                       {.nBegin = 3, .nEnd = 2, .beginStates = outside, .endStates = outside}};
  const Names names{.phoneCount = 2,
                    .phones = phones,
                    .stateNameCount = 12,
                    .extraStateCount = 3,
                    .extraStateBase = bases,
                    .stateCount = 2,
                    .extraOutputCount = 2};
  const auto expand = [&](std::vector<uint8_t> mask, std::vector<float> fillList) {
    std::vector<float> scores{3, 4, 0, 0, 0, 0, 0, 0, 0};
    namesExpandScores(scores, names, mask, fillList, -1);
    return scores;
  };
  // Bases 1 and 0 copy 4 and 3, while 900 lies past the vector and leaves 0. Two fill values
  // follow, then the best begin score (4) and end score (3) of the first phone; later entries
  // would not fit in nine scores.
  EXPECT_THAT(expand({}, {}), ElementsAre(3, 4, 4, 3, 0, -1, -1, 4, 3));
  EXPECT_THAT(expand({1, 1, 0, 1, 1, 0, 0, 0, 1}, {8, 9}), ElementsAre(3, 4, 0, 3, 0, 8, 9, -1, 3));
}

TEST(OptionalBlock, IsNullOnlyWhenEmpty) {
  EXPECT_EQ(heapMallocOrNull(0), nullptr);
  void* block = heapMallocOrNull(1);
  EXPECT_NE(block, nullptr);
  heapFree(block);
}

}  // namespace
}  // namespace vrn
