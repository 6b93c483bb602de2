/*
 * Trains just the output layer of a small net and checks which weights move. The fixture keeps one
 * float model; netOf() converts it afresh to the wanted kind, dnnTrainOutputLayer() changes that
 * copy, and changedOutputs() compares it with another fresh conversion. The return value checked
 * throughout is the number of completed epochs, 0 when training is refused.
 */
#include "nn/train/output_layer.h"

#include <gmock/gmock.h>

#include "support/training_sets.h"

namespace vrn {
namespace {

using testing::ElementsAre;

class OutputLayer : public testing::Test {
 protected:
  OutputLayer() {
    for (const float x : data.floatRows) features.push_back(static_cast<int32_t>(x * kFeatureUnit));
    samples = {features, data.labels};
  }

  Owned<DnnNet> netOf(DnnNetKind kind) const { return dnnConvert(*dnnInitF(*model), kind); }

  // The outputs whose weights are no longer the model's. The hidden layer's always are.
  std::vector<size_t> changedOutputs(const DnnNet& net) const {
    // The reference passes through the same kind as the trained net, so rounding in the conversion
    // is equal on both sides and does not count as a change.
    const auto before = dnnConvert(*netOf(net.kind()), NNAM_F32), after = dnnConvert(net, NNAM_F32);
    const float *a = dnnGetC<DnnF>(*before)->weights, *b = dnnGetC<DnnF>(*after)->weights;
    EXPECT_TRUE(std::equal(a, a + kHiddenWeights, b));
    std::vector<size_t> changed;
    // Each output owns 20 hidden weights and a bias, 21 in a row, after the 180 hidden-layer
    // weights; output 3 starts at 243.
    for (size_t unit = 0, at = kHiddenWeights; unit < 4; ++unit, at += 21) {
      if (!std::equal(a + at, a + at + 21, b + at)) changed.push_back(unit);
    }
    return changed;
  }

  static constexpr size_t kHiddenWeights = 9 * 20;
  DnnTrainData data = test::makeBlobs(200, 8, 4, 0.2F);
  RecordPtr<DnnF> model = test::makeTrainableNet({8, 20, 4}, DnnActivation::ClippedRelu, DnnActivation::Sigmoid);
  std::vector<int32_t> features;
  OutputLayerSamples samples;
  OutputLayerOptions options{.learningRate = 0.05F, .epochs = 3};
};

TEST_F(OutputLayer, LearnsInEveryKindAndLeavesTheHiddenLayersAlone) {
  for (const DnnNetKind kind : {NNAM_S08, NNAM_S16, NNAM_F32}) {
    const auto net = netOf(kind);
    options.keepProbability = kind == NNAM_F32 ? 0.9F : 0;
    EXPECT_EQ(dnnTrainOutputLayer(*net, samples, options), 3);
    EXPECT_GT(test::accuracyOf(*net, data), 0.95);
    EXPECT_THAT(changedOutputs(*net), ElementsAre(0, 1, 2, 3));
  }
}

TEST_F(OutputLayer, TrainsOnlyMaskedOutputsOrALabelAndItsTwin) {
  const uint8_t mask[] = {0, 1, 1, 0};
  options.outputMask = mask;
  auto net = netOf(NNAM_S08);
  dnnTrainOutputLayer(*net, samples, options);
  EXPECT_THAT(changedOutputs(*net), ElementsAre(1, 2));

  const int16_t labels[] = {3, 1, 4, -1};  // Only the first has its twin among the outputs.
  // Label 3 pairs with 3 - 3 = 0. Label 1 would need 1 + 3 = 4, beyond outputs 0 to 3, so output 1
  // must stay unchanged.
  options.pairOffset = 3;
  net = netOf(NNAM_S08);
  dnnTrainOutputLayer(*net, {features, labels}, options);
  EXPECT_THAT(changedOutputs(*net), ElementsAre(0, 3));
}

TEST_F(OutputLayer, ReportsFallingLossAndStopsWhenAsked) {
  std::vector<int> events;
  std::vector<float> losses;
  const auto report = [&](const OutputLayerProgress& progress, OutputLayerEvent event) {
    events.push_back(toInt(event));
    losses.push_back(progress.loss);
    // True during epoch 0 and false afterwards: the second epoch still reports its events, but the
    // count returned is 1.
    return progress.epoch == 0;
  };
  options.progress = report;
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_F32), samples, options), 1);
  ASSERT_THAT(events, ElementsAre(0, 1, 3, 0, 1, 3));
  EXPECT_LT(losses[4], losses[1]);
}

TEST_F(OutputLayer, LeavesAloneWhatItMayNotTrain) {
  const auto before = test::weightsOf(*model);
  EXPECT_EQ(dnnTrainOutputLayer(*dnnInitF(*model), samples, options), 0);
  EXPECT_EQ(test::weightsOf(*model), before);
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_S08_ALIGNED), samples, options), 0);
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_S04), samples, options), 0);
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_F32), samples, {.enabled = false}), 0);
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_F32), {{}, data.labels}, options), 0);
  // Changes the shared model itself, so this case has to come last.
  model->layerTypes[2] = toInt(DnnActivation::Linear);
  EXPECT_EQ(dnnTrainOutputLayer(*netOf(NNAM_F32), samples, options), 0);
}

}  // namespace
}  // namespace vrn
