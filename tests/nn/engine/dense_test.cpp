#include <cmath>

#include "nn/engine/activation.h"
#include "nn/engine/net_test_support.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

using enum DnnActivation;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

constexpr uint8_t kBias = DnnLayerType::kBias;
constexpr uint8_t kGroupsOfTwo = 2 << DnnLayerType::kGroupShift;
constexpr DnnNetKind kIntegerKinds[] = {NNAM_S08, NNAM_S16, NNAM_S08_ALIGNED, NNAM_S04};

// The textbook forward pass.
std::vector<double> reference(const DnnF& model, const std::vector<int16_t>& input, bool residual) {
  std::vector<std::vector<double>> layers(model.nLayers);
  const float* weight = model.weights;
  for (const int16_t value : input) layers[0].push_back(value / 4096.0);
  for (size_t l = 1; l < layers.size(); ++l) {
    const size_t between = layers[l - 1].size();
    if (model.layerTypes[l - 1] & kBias) layers[l - 1].push_back(1);
    const bool skips = residual && l % 2 == 0 && model.layerSizes[l] == model.layerSizes[l - 2];
    for (size_t u = 0; u + (model.layerTypes[l] >> 7) < model.layerSizes[l]; ++u) {
      double sum = skips && u < between ? layers[l - 2][u] : 0;
      for (const double value : layers[l - 1]) sum += value * *weight++;
      const DnnActivation activation = DnnLayerType{model.layerTypes[l]}.activation();
      if (activation == Sigmoid) sum = 1 / (1 + std::exp(-sum));
      if (activation == Relu) sum = std::max(sum, 0.0);
      if (activation == ClippedRelu) sum = std::clamp(sum, 0.0, 2.0);
      layers[l].push_back(sum);
    }
  }
  return layers.back();
}

std::vector<double> probabilities(DnnNet& net, const std::vector<int16_t>& input) {
  const std::vector<float> output = think<float>(net, input, DnnVectorType::FloatProbability);
  return {output.begin(), output.end()};
}

TEST(DenseNets, EveryKindTracksADoublePrecisionPass) {
  const uint8_t residual = DnnLayerType::kResidual;
  const std::vector<LayerSpec> shapes[] = {
      {{40, Linear, kBias}, {34, Sigmoid, kBias}, {19, Sigmoid}},
      {{67, Linear, kBias}, {50, Relu, kBias}, {33, ClippedRelu}, {21, Linear, kBias}, {9, Sigmoid, kBias}},
      {{10, Linear, residual}, {8, Relu}, {10, Linear}, {8, Sigmoid}},
      {{9, Linear, residual | kBias}, {30, Relu, kBias}, {9, Linear, kBias}, {12, Relu}, {9, Sigmoid}},
  };
  const std::pair<DnnNetKind, double> tolerances[] = {
      {NNAM_F32, 1e-6}, {NNAM_S16, 0.003}, {NNAM_S08, 0.012}, {NNAM_S08_ALIGNED, 0.012}, {NNAM_S04, 0.08}};

  for (const auto& shape : shapes) {
    const Owned<DnnNet> source = dnnInit(randomNet(shape));
    for (const auto& [kind, tolerance] : tolerances) {
      const Owned<DnnNet> net = dnnConvert(*source, kind);
      const bool skips = (shape[0].flags & residual) && kind != NNAM_S16 && kind != NNAM_S04;
      for (uint32_t seed = 0; seed < 4; ++seed) {
        const std::vector<int16_t> input = randomFeatures(net->inputCount(), seed);
        EXPECT_THAT(probabilities(*net, input),
                    Pointwise(DoubleNear(tolerance), reference(*dnnGetC<DnnF>(*source), input, skips)))
            << "kind " << kind << ", " << shape[0].size << " inputs";
      }
    }
  }
}

TEST(DenseNets, PaddedRowsGiveTheSameBits) {
  const RecordPtr<DnnC> model = dnnFToC(*randomAcousticNet({44, 37, 21}));
  const std::vector<int16_t> input = randomFeatures(44);
  for (const unsigned exponent : {0, 3, 6}) {
    EXPECT_EQ(think(*dnnInit(dnnCToAlignedC(*model, exponent)), input), think(*dnnInitC(*model), input));
  }
}

TEST(DenseNets, AMaskLeavesTheSelectedOutputsAsTheyAreAndNothingAllocates) {
  const std::vector<uint8_t> mask{1, 0, 0, 1, 1, 1, 0, 200, 1, 0, 1};
  for (const DnnActivation activation : {Sigmoid, Relu, Linear, Tanh, GroupMaxRelu, ClippedRelu}) {
    const auto source = dnnInit(randomNet({{40, Linear, kBias}, {35, Sigmoid}, {11, activation, kGroupsOfTwo}}));
    for (const DnnNetKind kind : kIntegerKinds) {
      const Owned<DnnNet> net = dnnConvert(*source, kind);
      const CountingHeap heap;
      std::vector<int16_t> expected = think(*net, randomFeatures(39));
      for (size_t u = 0; u < mask.size(); ++u) {
        if (!mask[u]) expected[u] = activation == Sigmoid ? kDnnLogFloor : int16_t{0};
      }
      think(*net, randomFeatures(39, 2));
      EXPECT_EQ(think(*net, randomFeatures(39), DnnVectorType::Fixed, mask), expected) << int{toInt(activation)};
      EXPECT_EQ(heap.allocations(), 0);
    }
  }
}

TEST(DenseNets, IntegerActivations) {
  struct Case {
    DnnActivation activation;
    std::vector<int16_t> input;
    std::vector<uint8_t> mask;
    std::vector<int16_t> expected;
  };
  const Case cases[] = {
      {GroupMaxRelu, {5, 9, 9, 3, 4, 4, -1}, {}, {0, 9, 9, 0, 4, 4, 0}},
      {GroupMaxRelu, {5, 9, 9, 3}, {1, 0, 1, 1}, {0, 0, 9, 0}},
      {ClippedRelu, {-1, 8191, 8192}, {}, {0, 8191, 8191}},
      {Linear, {-32768, 32767}, {}, {-32767, 32767}},
      {Add, {-32768, 5, 32767}, {}, {-32767, 5, 32767}},  // Codes past the dense ones have no activation.
      {DnnActivation{15}, {-9, 8192}, {}, {-9, 8192}},
      {Tanh, {-32767, 2048, 32767}, {}, {-4096, 2 * 2993 - 4096, 4096}},
      {LogSoftmax, {100, 5000, 0}, {0, 1, 0}, {-11789, 8, -11789}},
      {LogSoftmax, {4096, 0}, {}, {-124, -2200}},
      {LogSoftmax, {4096, 0}, {1, 1}, {-124, -2200}},
  };
  for (const Case& c : cases) {
    const auto net = dnnInit(dnnFToS(*identityNet(c.input.size(), c.activation, kGroupsOfTwo)));
    EXPECT_EQ(think(*net, c.input, DnnVectorType::Fixed, c.mask), c.expected) << &c - cases;
  }

  const auto farBelowRange = dnnInit(dnnFToC(*oneLayerNet(1, {-10, 0}, LogSoftmax)));
  EXPECT_THAT(think(*farBelowRange, {4096}), ElementsAre(kDnnLogFloor, 8));
}

TEST(DenseNets, TheWidthOfTheWeightsChoosesTheLogSigmoidRounding) {
  const auto source = dnnInit(identityNet(1, Sigmoid));
  for (const DnnNetKind kind : kIntegerKinds) {
    EXPECT_THAT(think(*dnnConvert(*source, kind), {0}),
                ElementsAre(kind == NNAM_S16 || kind == NNAM_S04 ? -710 : -709));
  }
}

TEST(DenseNets, FloatActivations) {
  constexpr float kFloor = 0.00001f;
  struct Case {
    DnnActivation activation;
    std::vector<float> input;
    std::vector<uint8_t> mask;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {LogSoftmax, {3, 1}, {1, 0}, {1, kFloor}},
      {LogSoftmax, {3, 1}, {}, {0.880797f, 0.119203f}},
      {LogSoftmax, {503, 501, 900}, {1, 1, 0}, {0.880797f, 0.119203f, kFloor}},
      {LogSoftmax, {-497, -499}, {}, {0.880797f, 0.119203f}},
      {Tanh, {0.5f, 500, -500}, {}, {0.462117f, 1, kFloor}},
      {LogSigmoid, {0, 200, -200}, {}, {0.5f, 1, kFloor}},
      {GroupMaxRelu, {5, 9, 9, 3}, {0, 0, 0, 0}, {kFloor, 9, 9, kFloor}},
      {Relu, {1, 2}, {0, 1}, {kFloor, 2}},
      {Mean, {-3, 0.5f}, {}, {kFloor, 0.5f}},
  };
  for (const Case& c : cases) {
    const auto net = dnnInit(identityNet(c.input.size(), c.activation, kGroupsOfTwo));
    std::vector<float> output(c.input.size());
    EXPECT_TRUE(
        dnnThink(*net, {DnnVectorType::Float, c.input.data()}, {DnnVectorType::FloatProbability, output.data()}, c.mask)
            .ok());
    EXPECT_THAT(output, Pointwise(FloatNear(1e-6f), c.expected)) << &c - cases;
  }

  // A hidden tanh unit is cut at 0, so negating it gives nothing.
  const RecordPtr<DnnF> negated = randomNet({{1, Linear}, {1, Tanh}, {1, Sigmoid}});
  setArray(negated->weights, negated->nWeights, std::vector{1, -1});
  EXPECT_THAT(probabilities(*dnnInitF(*negated), {-4096}), ElementsAre(0.5));
}

TEST(DenseNets, AMaskedOutputLayerGoesWithoutItsSkip) {
  const RecordPtr<DnnF> model = randomNet({{2, Linear, DnnLayerType::kResidual}, {2, Linear}, {2, Linear}});
  std::fill_n(model->weights, model->nWeights, 0.0f);
  const auto net = dnnInit(dnnFToC(*model));
  EXPECT_THAT(think(*net, {7, -9}), ElementsAre(7, -9));
  EXPECT_THAT(think(*net, {7, -9}, DnnVectorType::Fixed, {1, 1}), ElementsAre(0, 0));
}

TEST(DnnVectors, OutputsComeInFourTypes) {
  const auto fixed = dnnInit(dnnFToS(*identityNet(2, Linear)));
  EXPECT_THAT(think<float>(*fixed, {-1024, 512}, DnnVectorType::Float), ElementsAre(-1, 0.5));
  EXPECT_THAT(think(*fixed, {-1024, 512}, DnnVectorType::FixedProbability), ElementsAre(376, 1024));
  EXPECT_THAT(probabilities(*fixed, {-1024, 512}), Pointwise(DoubleNear(1e-6), {0.367879, 1.648721}));

  const auto real = dnnInit(identityNet(2, Linear));
  EXPECT_THAT(think(*real, {2048, -1}), ElementsAre(-710, -11790));
  EXPECT_THAT(think<float>(*real, {2048, -1}, DnnVectorType::Float),
              Pointwise(FloatNear(1e-5f), {-0.693147, -11.512925}));
  EXPECT_THAT(think(*real, {2048, -1}, DnnVectorType::FixedProbability), ElementsAre(512, 0));
}

TEST(DnnVectors, FloatInputIsRoundedAndSaturatedAndTheBiasUnitIsNotWritten) {
  const auto net = dnnInit(dnnFToC(*randomNet({{6, Linear, kBias}})));
  const float input[] = {0.5f / 4096, -1.5f / 4096, 9, -1e30f, NAN};
  std::vector<int16_t> output(6, 77);
  EXPECT_TRUE(dnnThink(*net, {DnnVectorType::Float, input}, {DnnVectorType::Fixed, output.data()}).ok());
  EXPECT_THAT(output, ElementsAre(1, -1, 32767, -32767, 0, 77));
}

TEST(DnnVectors, UnknownTypesAndShortMasksAreRefused) {
  const auto net = dnnInit(identityNet(2, Linear));
  float data[2] = {};
  const uint8_t shortMask[] = {1};
  const auto unknown = static_cast<DnnVectorType>(4);
  for (const DnnVectorType type : {DnnVectorType::FixedProbability, DnnVectorType::FloatProbability, unknown}) {
    EXPECT_EQ(dnnThink(*net, {type, data}, {}).detail(), kDnnBadVector);
  }
  EXPECT_EQ(dnnThink(*net, {DnnVectorType::Float, data}, {unknown, data}).detail(), kDnnBadVector);
  const Status shortOne = dnnThink(*net, {DnnVectorType::Float, data}, {}, shortMask);
  EXPECT_EQ(shortOne.code(), DataFlowRC::InvalidArgument);
  EXPECT_EQ(shortOne.detail(), kDnnBadVector);
  EXPECT_TRUE(dnnThink(*net, {DnnVectorType::Float, data}, {}).ok());
}

TEST(DnnNet, IsMadeOnTheModelOfItsKindAndTellsItsSizes) {
  const RecordPtr<DnnF> real = randomNet({{10, Linear, kBias}, {30, Relu}, {20, Relu}, {5, Sigmoid, kBias}});
  const RecordPtr<DnnS> shorts = dnnFToS(*real);
  const RecordPtr<DnnC> chars = dnnFToC(*real);
  EXPECT_EQ(dnnGetKind(*dnnInit(chars.get(), shorts.get(), real.get())), NNAM_S08);
  EXPECT_EQ(dnnGetKind(*dnnInit(nullptr, shorts.get(), real.get())), NNAM_S16);
  EXPECT_FALSE(dnnInit(nullptr, nullptr, nullptr));
  EXPECT_FALSE(dnnInitKind(dnnCToAlignedC(*chars, 3).get(), NNAM_S08_ALIGNED));

  const Owned<DnnNet> net = dnnInitKind(chars.get(), NNAM_S08);
  EXPECT_EQ(dnnGetNumInputs(*net), 10);
  EXPECT_EQ(dnnGetNumOutputs(*net), 4);
  EXPECT_EQ(dnnMemSize(*net), 2 * 20 + 2 * 30 + 4 * 30 + sizeof(DnnNet));
  EXPECT_EQ(dnnMemSize(*dnnInitS(*shorts)), 2 * 65 + 8);
  EXPECT_EQ(dnnMemSize(*dnnInitF(*real)), 4 * 65 + 8);

  const DnnC empty{};
  EXPECT_THAT(think(*dnnInitC(empty), {}), ElementsAre());
}

TEST(DnnNet, FreesOnlyAModelThatItOwns) {
  const CountingHeap heap;
  Owned<DnnNet> net = dnnInit(randomAcousticNet({3, 2}));
  EXPECT_FALSE(dnnDetachC<DnnC>(*net));
  EXPECT_TRUE(dnnClone(*net)->ownsModel());

  const RecordPtr<DnnF> model = dnnDetachC<DnnF>(*net);
  EXPECT_EQ(model.get(), dnnGetC<DnnF>(*net));
  EXPECT_FALSE(dnnDetachC<DnnF>(*net));
  net.reset();
  EXPECT_EQ(model->layerSizes[1], 2);
}

}  // namespace
}  // namespace vrn::test
