/*
 * Checks how training samples are chosen, weighted and read. A SamplePlan turns labels and quotas
 * into a shuffled order; a SampleReader turns a sample number into a context window, or several
 * into a mini-batch, with random masks if it is given a generator. The cosine transform that leads
 * to and from the spectrum is tested by itself.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "nn/train/sample_plan.h"
#include "nn/train/sample_reader.h"
#include "support/training_sets.h"

namespace vrn {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FloatEq;
using testing::FloatNear;

TEST(SamplePlan, GivesEachBucketItsQuotaAndWeighsRareClassesDown) {
  DnnTrainData data{.count = 20, .labels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, -2, -2, 3, 9, -1, -7}};
  const auto random = randCreate(1);
  const auto drawn = [&](SamplingSpec spec) {
    SamplePlan plan = nnSamplePlanCreate(data, &spec, 3);
    nnSamplePlanShuffle(plan, *random);
    std::vector<int> uses(data.count);
    for (const uint32_t sample : plan.order) ++uses[sample];
    const auto sum = [&](int first, int end) { return std::accumulate(uses.begin() + first, uses.begin() + end, 0); };
    return std::vector{sum(0, 12), sum(12, 14), sum(14, 16), sum(16, 20), std::ranges::max(uses)};
  };
  EXPECT_THAT(drawn({}), ElementsAre(12, 2, 0, 4, 1));
  // A count is a quota that repeats samples when a class is short: class 1 has two samples, so
  // five draws use them 3 and 2 times. In the next case 25 percent takes 5 of the 12 zeros but
  // leaves class 1 at its 2, without repeats.
  EXPECT_THAT(drawn({.classCount = 5, .otherPercent = 10}), ElementsAre(5, 5, 0, 2, 3));
  EXPECT_THAT(drawn({.classPercent = 25, .otherCount = 1}), ElementsAre(5, 2, 0, 1, 1));

  EXPECT_THAT(nnClassWeights(data, 3, false, {}), ElementsAre(1, FloatEq(4.0F / 12), 0.0001F));
  const SamplingSpec even{.classCount = 5};
  EXPECT_THAT(nnClassWeights(data, 2, false, nnSamplePlanCreate(data, &even, 2)), Each(1));
  EXPECT_THAT(nnClassWeights(data, 3, true, {}), Each(1));
}

std::vector<float> inputOf(SampleReader& reader, size_t sample, RandomGenerator* random = nullptr) {
  std::vector<float> input(reader.inputSize());
  reader.readInput(sample, input.data(), random);
  return input;
}

TEST(SampleReader, WindowsStopAtTheEndsAndAtSkippedRows) {
  const DnnTrainData data{
      .count = 7, .dim = 1, .floatRows = {1, 2, 3, 4, 5, 6, 7}, .labels = {0, 0, 0, 0, kSkipLabel, 0, 0}};
  const auto definition = fcontextDefCreate(1, 2, 2);
  const auto reader = SampleReader::create(data, definition.get());
  EXPECT_THAT(inputOf(*reader, 0), ElementsAre(0, 0, 1, 2, 3));
  // Row 4 is skipped, so the window ends there: row 5 is live but lies behind the gap and reads as
  // zero as well.
  EXPECT_THAT(inputOf(*reader, 3), ElementsAre(2, 3, 4, 0, 0));
  EXPECT_THAT(inputOf(*reader, 5), ElementsAre(0, 0, 6, 7, 0));
  EXPECT_EQ(reader->nnWorkerWindow(7).data, nullptr);

  // Bits 0 and 3 keep the oldest and the fourth frame, so the window 1, 2, 3, 4, 0 shrinks to 1,
  // 4.
  fcontextDefAddOp(*definition, ContextOpType::KeepFrames, 0b01001);
  EXPECT_THAT(inputOf(*SampleReader::create(data, definition.get()), 2), ElementsAre(1, 4));
  EXPECT_EQ(SampleReader::create(data, fcontextDefCreate(2, 1, 1).get()), nullptr);
}

TEST(SampleReader, FillsABatchUnitByUnitFromFixedPointRows) {
  const DnnTrainData data{.count = 2,
                          .dim = 2,
                          .targetSize = 2,
                          .int16Rows = {4096, 2048, -4096, 8192},
                          .labels = {3, 5},
                          .int16Targets = {512, 9, 256, 9}};
  const auto net = test::makeTrainableNet({2, 1}, {}, DnnActivation::Linear);
  MiniBatch batch(3, 3, 1);
  batch.hasLabels = batch.hasTargets = true;
  const uint32_t samples[] = {1, 0};
  SampleReader::create(data, nullptr)->fillBatch(samples, *NetLayout::of(*net), nullptr, batch);
  // Values are grouped by unit, then by frame in the order of samples: row 1 first. 4096 stands
  // for 1, and the constant forms the third unit. The unused third frame stays zero. Targets
  // divide by 1024, and the 9s belong to a column the net lacks.
  EXPECT_THAT(std::span(batch.inputs.rows().data, 9), ElementsAre(-1, 1, 0, 2, 0.5, 0, 1, 1, 0));
  EXPECT_THAT(std::span(batch.targets.rows().data, 2), ElementsAre(0.25, 0.5));
  EXPECT_THAT(batch.labels, ElementsAre(5, 3, 0));
}

TEST(SampleReader, MasksZeroTheDrawnFramesAndSpectralBand) {
  constexpr size_t kDim = 9, kFrames = 5;
  const DnnTrainData data = test::makeBlobs(kFrames, kDim, 1, 1);
  const auto definition = fcontextDefCreate(kDim, 2, 2);
  const auto reader = SampleReader::create(data, definition.get(), {.time = 1, .frequency = 0.5F});
  EXPECT_THAT(inputOf(*reader, 2), testing::ElementsAreArray(data.floatRows));

  const auto spectrumAt = [](const float* cepstrum, size_t k) {
    double sum = cepstrum[0] / std::sqrt(2.0);
    for (int m = 1; m < int{kDim}; ++m) sum += cepstrum[m] * std::cos(std::numbers::pi * m * (k + 0.5) / kDim);
    return sum;
  };
  // Equal seeds let draws replay what the reader takes from random, so the four draws below must
  // keep the reader's order. A first draw of 4 modulo 9 masks 4 * 5 / 8 = 2 frames.
  const auto random = randCreate(3), draws = randCreate(3);
  for (int round = 0; round < 40; ++round) {
    const auto input = inputOf(*reader, 2, random.get());
    const size_t frames = randNext(*draws) % kDim * kFrames / (kDim - 1);
    const size_t firstFrame = randNext(*draws) % std::max<size_t>(kFrames - frames, 1);
    const size_t bins = randNext(*draws) % kDim * kDim / (2 * (kDim - 1));
    const size_t firstBin = randNext(*draws) % (kDim - bins);
    for (size_t i = 0; i < kFrames * kDim; ++i) {
      const size_t frame = i / kDim, bin = i % kDim;
      // Unsigned subtraction wraps for a frame or bin before the masked range, so one comparison
      // tests both ends.
      const bool masked = frame - firstFrame < frames || bin - firstBin < bins;
      ASSERT_NEAR(spectrumAt(&input[frame * kDim], bin), masked ? 0 : spectrumAt(&data.floatRows[frame * kDim], bin),
                  1e-4);
    }
  }

  // The formulas above would divide by dim - 1 = 0 here; a single value has to come back as 4096 /
  // 4096 = 1.
  const DnnTrainData narrow{.count = 1, .dim = 1, .int16Rows = {4096}};
  const auto single = fcontextDefCreate(1, 0, 0);
  EXPECT_THAT(inputOf(*SampleReader::create(narrow, single.get(), {1, 1}), 0, random.get()),
              ElementsAre(FloatNear(1, 1e-3F)));
}

TEST(CosineTransform, FixedPointFormsInvertEachOtherAndSaturate) {
  CosineTransform transform(4);
  const std::vector<int16_t> original{4000, -1200, 300, 9000};
  std::vector<int16_t> values(4);
  transform.nnIdctS16(values.data(), original.data());
  transform.nnDctS16(values.data(), values.data());
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(values[i], original[i], 3);

  // A constant input has just a zeroth coefficient, here too large for 16 bits, so it must clamp
  // rather than wrap.
  values.assign(4, 30000);
  transform.nnDctS16(values.data(), values.data());
  EXPECT_THAT(values, ElementsAre(32767, 0, 0, 0));
}

}  // namespace
}  // namespace vrn
