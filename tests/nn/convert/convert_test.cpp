#include <cmath>

#include "dsp/fixed/random.h"
#include "nn/engine/net_test_support.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

using enum DnnActivation;
using testing::Each;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

constexpr uint8_t kBias = DnnLayerType::kBias;

void appendExtras(DnnF& model, const std::vector<float>& extras) {
  std::vector<float> weights = weightsOf(model);
  weights.insert(weights.end(), extras.begin(), extras.end());
  setArray(model.weights, model.nWeights, weights);
}

TEST(Convert, EverySupportedPairRoundTripsWithinItsSteps) {
  const char* const supported[] = {"1111000", "1111100", "1111000", "1111000", "0100000", "0000001", "0000000"};
  const float largest = 1.5f / std::sqrt(13.0f) + 1.0f / 512;
  const float halfStep[] = {largest / 254, 0, largest / 8192, largest / 254, largest / 14};

  const CountingHeap heap;
  const auto dense = dnnInit(randomNet({{13, Linear, kBias}, {40, Relu, kBias}, {7, Sigmoid, kBias}}));
  const auto matchbox = dnnInit(randomMatchboxClassifier(4, 3, 2));
  const DnnF& original = *dnnGetC<DnnF>(*dense);
  for (uint32_t from = NNAM_S08; from <= NNAM_MB_S08; ++from) {
    const auto source = from == NNAM_MB_F32 ? dnnInitMbF(*dnnGetC<DnnMbF>(*matchbox))
                                            : dnnConvert(from < NNAM_MB_F32 ? *dense : *matchbox, DnnNetKind(from));
    EXPECT_EQ(dnnClone(*source) != nullptr, from < NNAM_S04);
    for (uint32_t to = NNAM_S08; to <= NNAM_MB_S08; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      const Owned<DnnNet> net = dnnConvert(*source, DnnNetKind(to));
      ASSERT_EQ(net != nullptr, supported[from][to] == '1');
      if (!net || to == NNAM_MB_S08) continue;
      EXPECT_EQ(net->kind(), to);
      EXPECT_EQ(dnnGetLayerTypes(*net).back(), kBias | toInt(to == NNAM_F32 ? Sigmoid : LogSigmoid));
      EXPECT_THAT(dnnGetLayerSizes(*net), ElementsAre(13, 40, 7));

      const Owned<DnnNet> back = dnnConvert(*net, NNAM_F32);
      EXPECT_THAT(weightsOf(*dnnGetC<DnnF>(*back)),
                  Pointwise(FloatNear(halfStep[from] + halfStep[to]), weightsOf(original)));
      EXPECT_EQ(typesOf(*dnnGetC<DnnF>(*back)), typesOf(original));
    }
  }
}

TEST(Convert, ARowIsScaledToItsLargestWeight) {
  const RecordPtr<DnnF> model = oneLayerNet(3, {0.5f, -1, 0.001f, 0, 0, 0});
  EXPECT_THAT(scalesOf(*dnnFToC(*model)), ElementsAre(512, 0));
  EXPECT_THAT(weightsOf(*dnnFToC(*model)), ElementsAre(64, -127, 0, 0, 0, 0));
  EXPECT_THAT(weightsOf(*dnnFToS(*model)), ElementsAre(2048, -4096, 4, 0, 0, 0));
}

TEST(Convert, FourBitRowsKeepAGridOnlyIfItFits) {
  struct Case {
    std::vector<float> row;
    uint16_t scale;
    uint8_t codes[2];
  };
  const Case cases[] = {
      {{-0.5f, 0, 0.25f, 0.75f}, 896, {0x0e, 0x31}},
      {{-2, 0, 0.25f, 1.75f}, 896, {0x08, 0x71}},
      {{0, 0.01f, 1, 0}, 512, {0x00, 0x07}},
      {{0, 20, 20, 0}, 10240, {0x70, 0x07}},
      {{0, 0, 0, 0}, 512, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const RecordPtr<DnnN2> model = dnnFToN2(*oneLayerNet(4, c.row));
    EXPECT_THAT(scalesOf(*model), ElementsAre(c.scale));
    EXPECT_THAT(weightsOf(*model), ElementsAre(c.codes[0], c.codes[1], 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(listOf(model->rowBytes, 2), ElementsAre(8, 1));
  }
}

TEST(Convert, ExtraValuesAreCarriedAlong) {
  const RecordPtr<DnnF> model = oneLayerNet(1, {1}, Sigmoid);
  appendExtras(*model, {2.9f, -100.5f});
  EXPECT_THAT(weightsOf(*dnnSToF(*dnnCToS(*dnnFToC(*model)))), ElementsAre(1, 2, -100));
  EXPECT_THAT(weightsOf(*dnnN2ToF(*dnnFToN2(*model))), ElementsAre(1, 2.9f, -100.5f));
  EXPECT_THAT(listOf(dnnFToN2(*model)->weights + 12, 4), ElementsAre(0x00, 0x00, 0xc9, 0xc2));
  EXPECT_THAT(weightsOf(*dnnCToAlignedC(*dnnFToC(*model), 0)), ElementsAre(127));

  const RecordPtr<DnnC> sigmoidOutput = dnnFToC(*model);
  sigmoidOutput->layerTypes[1] = toInt(Sigmoid);
  EXPECT_EQ(typesOf(*dnnSToC(*dnnCToS(*sigmoidOutput))), typesOf(*sigmoidOutput));
}

TEST(Convert, RefusesWhatTheTargetCannotHoldAndSaysWhy) {
  for (const float weight : {128.0f, -127.999f, INFINITY, NAN}) {
    const RecordPtr<DnnF> model = oneLayerNet(3, {1, weight, 2});
    EXPECT_TRUE(failsAs(makeDnnC(*model), netWeightUnrepresentable())) << weight;
    EXPECT_TRUE(failsAs(makeDnnS(*model), netWeightUnrepresentable())) << weight;
    EXPECT_TRUE(failsAs(makeDnnN2(*model), netWeightUnrepresentable())) << weight;
    EXPECT_FALSE(dnnFToC(*model) || dnnFToS(*model) || dnnFToN2(*model)) << weight;
    const RecordPtr<DnnMbF> matchbox = randomMatchboxClassifier(2, 2, 2);
    matchbox->weights[7] = weight;
    EXPECT_TRUE(failsAs(makeDnnMbC(*matchbox), netWeightUnrepresentable())) << weight;
    EXPECT_FALSE(dnnMbFToMbC(*matchbox));
  }
  EXPECT_TRUE(dnnFToC(*oneLayerNet(1, {127.99f})));
  EXPECT_TRUE(failsAs(makeDnnC(*randomNet({{1, Linear}, {65535, Relu}, {1, Relu}})), netCountTooLarge()));
  EXPECT_TRUE(failsAs(makeDnnN2(*randomNet({{2, Relu}, {2, Relu}})), netFormUnsupported()));

  const RecordPtr<DnnC> wide = dnnFToC(*randomNet({{65529, Linear}, {1, Relu}}));
  EXPECT_TRUE(dnnCToAlignedC(*wide, 2));
  EXPECT_TRUE(failsAs(makeDnnAlignedC(*wide, 3), netCountTooLarge()));
  EXPECT_FALSE(dnnCToAlignedC(*wide, 3));
  EXPECT_TRUE(failsAs(makeDnnAlignedC(*dnnFToC(*oneLayerNet(1, {1})), 16), netCountTooLarge()));
}

TEST(Convert, ASourceThatIsNotSoundFailsAsANetWould) {
  const RecordPtr<DnnF> model = oneLayerNet(2, {1, 2, 3, 4});
  model->nWeights = 3;  // One short of its layers.
  EXPECT_TRUE(failsAs(makeDnnC(*model), unsoundNetModel()));
  EXPECT_TRUE(failsAs(makeDnnS(*model), unsoundNetModel()));
  EXPECT_TRUE(failsAs(makeDnnN2(*model), unsoundNetModel()));
  EXPECT_TRUE(failsAs(makeDnnNet(*model), unsoundNetModel()));

  const RecordPtr<DnnF> sound = oneLayerNet(2, {1, 2, 3, 4});
  const Owned<DnnNet> net = dnnInitF(*sound);
  EXPECT_TRUE(failsAs(convertDnnNet(*net, NNAM_MB_S08), netFormUnsupported()));
  EXPECT_TRUE(failsAs(copyDnnNet(*dnnConvert(*net, NNAM_S04)), netFormUnsupported()));
  EXPECT_FALSE(dnnConvert(*net, NNAM_MB_S08));
}

TEST(Aligned, RowsArePaddedWithZerosAndComeBack) {
  const RecordPtr<DnnC> model = dnnFToC(*randomNet({{13, Linear, kBias}, {40, Relu, kBias}, {3, Sigmoid}}));
  const RecordPtr<DnnAlignedC> aligned = dnnCToAlignedC(*model, 3);
  EXPECT_THAT(listOf(aligned->paddedSizes, 3), ElementsAre(16, 40, 8));
  EXPECT_EQ(aligned->nWeights, 39 * 16 + 3 * 40);
  EXPECT_EQ(listOf(aligned->weights + 16, 13), listOf(model->weights + 13, 13));
  EXPECT_THAT(listOf(aligned->weights + 29, 3), Each(0));
  EXPECT_EQ(dnnRowWeightCount(*aligned), model->nWeights);

  const RecordPtr<DnnAlignedC> wider = dnnRealignAlignedC(*aligned, 5);
  EXPECT_EQ(wider->alignment, 5);
  EXPECT_EQ(weightsOf(*dnnRealignAlignedC(*wider, 3)), weightsOf(*aligned));
  EXPECT_EQ(weightsOf(*dnnAlignedCToC(*wider)), weightsOf(*model));
  EXPECT_EQ(scalesOf(*dnnAlignedCToC(*wider)), scalesOf(*model));
}

TEST(AppendOutputs, CopiesUnitsInFrontOfTheBiasUnitAndTheExtraValues) {
  const CountingHeap heap;
  const RecordPtr<DnnF> model = randomNet({{6, Linear, kBias}, {5, Relu, kBias}, {4, Sigmoid, kBias}});
  appendExtras(*model, {42});
  const std::vector<int16_t> input = randomFeatures(5);
  const uint16_t units[] = {2, 0, 2};
  const uint16_t biasUnit[] = {3};

  for (const DnnNetKind kind : {NNAM_S08, NNAM_F32, NNAM_S16}) {
    Owned<DnnNet> net = dnnConvert(*dnnInitF(*model), kind);
    EXPECT_TRUE(failsAs(appendDnnOutputs(net, biasUnit), netOutputsNotAdded()));
    const std::vector<int16_t> old = think(*net, input);

    const Owned<DnnNet> grown = dnnAppendOutputs(net, units);
    EXPECT_FALSE(net);
    EXPECT_TRUE(grown->ownsModel());
    EXPECT_THAT(think(*grown, input), ElementsAre(old[0], old[1], old[2], old[2], old[0], old[2]));
    EXPECT_EQ(weightsOf(*dnnGetC<DnnF>(*dnnConvert(*grown, NNAM_F32))).back(), 42);
  }

  Owned<DnnNet> nibbles = dnnInit(dnnFToN2(*model));
  EXPECT_TRUE(failsAs(appendDnnOutputs(nibbles, units), netFormUnsupported()));
  EXPECT_TRUE(nibbles);

  Owned<DnnNet> borrower = dnnInitF(*model);
  EXPECT_FALSE(dnnAppendOutputs(borrower, units)->ownsModel());
  EXPECT_EQ(model->layerSizes[2], 7);
}

// The workers on the models themselves: each new output row and scale is a copy of its unit's, and a failure
// leaves the model as it was.
template <typename Model>
void expectRowsAndScalesCopied(Model& model, int (*append)(Model&, std::span<const uint16_t>)) {
  constexpr size_t kFanIn = 5;
  constexpr size_t kOutputs = 3;
  const auto weights = weightsOf(model);
  const uint16_t outOfRange[] = {0, kOutputs};
  EXPECT_EQ(append(model, std::span<const uint16_t>(outOfRange)), kDnnAppendFailed);
  EXPECT_EQ(weightsOf(model), weights);
  EXPECT_EQ(append(model, {}), kDnnOk);
  EXPECT_EQ(weightsOf(model), weights);

  const uint16_t units[] = {1, 0};
  ASSERT_EQ(append(model, std::span<const uint16_t>(units)), kDnnOk);
  EXPECT_EQ(model.layerSizes[2], kOutputs + 1 + 2);
  auto expected = weights;
  const size_t lastRows = weights.size() - kOutputs * kFanIn;
  for (const uint16_t unit : units) {
    const auto row = weights.begin() + static_cast<std::ptrdiff_t>(lastRows + unit * kFanIn);
    expected.insert(expected.end(), row, row + kFanIn);
  }
  EXPECT_EQ(weightsOf(model), expected);
  if constexpr (requires { model.scales; }) {
    auto scales = scalesOf(model);
    const size_t first = scales.size() - 2 - kOutputs;
    EXPECT_EQ(scales[scales.size() - 2], scales[first + 1]);
    EXPECT_EQ(scales.back(), scales[first]);
  }
}

TEST(AppendOutputs, TheWorkersGrowTheModelInPlace) {
  const RecordPtr<DnnF> model = randomNet({{6, Linear, kBias}, {5, Relu, kBias}, {4, Sigmoid, kBias}});
  const RecordPtr<DnnS> fixed = dnnFToS(*model);
  const RecordPtr<DnnC> bytes = dnnFToC(*model);
  expectRowsAndScalesCopied(*model, &dnnAppendOutputsF);
  expectRowsAndScalesCopied(*fixed, &dnnAppendOutputsS);
  expectRowsAndScalesCopied(*bytes, &dnnAppendOutputsC);
}

TEST(CreateNet, DrawsItsWeightsFromTheSeed) {
  using List = std::vector<uint32_t>;
  const RecordPtr<DnnF> model = dnnCreateF(List{9, 4, 2}, List{3, 2, 4}, List{1, 7, 0}, 5, true);
  EXPECT_THAT(typesOf(*model), ElementsAre(0xc3, 0xc2, 0x44));
  ASSERT_EQ(model->nWeights, 3 * 9 + 2 * 4);
  const Owned<RandomGenerator> random = randCreate(5);
  for (size_t i = 0; i < model->nWeights; ++i) {
    EXPECT_FLOAT_EQ(model->weights[i], (randNext(*random) / 536870912.0 - 1) * (i < 27 ? 1 : 1.5));
  }

  EXPECT_TRUE(failsAs(makeRandomDnnF(List{65536, 1}, List{3, 0}, List{0, 0}, 1, false), netCountTooLarge()));
  EXPECT_TRUE(failsAs(makeRandomDnnF(List{2, 0}, List{3, 0}, List{0, 1}, 1, false), DataFlowRC::InvalidArgument));
  EXPECT_TRUE(failsAs(makeRandomDnnF(List{2, 2}, List{3, 10}, List{0, 0}, 1, false), DataFlowRC::InvalidArgument));
  EXPECT_TRUE(failsAs(makeRandomDnnF(List{2, 2}, List{3}, List{0, 0}, 1, false), DataFlowRC::InvalidArgument));
  EXPECT_TRUE(
      failsAs(makeRandomDnnF(List{65535, 65535, 65535}, List{3, 0, 0}, List{0, 0, 0}, 1, false), netCountTooLarge()));
  EXPECT_FALSE(dnnCreateF(List{65536, 1}, List{3, 0}, List{0, 0}, 1, false));
}

}  // namespace
}  // namespace vrn::test
