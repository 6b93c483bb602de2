#include <gtest/gtest.h>

#include "nn/combine/cnn_merge.h"
#include "nn/combine/cnn_outputs.h"
#include "nn/combine/cnn_quantise.h"
#include "nn/combine/dnn_concat.h"
#include "nn/combine/dnn_outputs.h"
#include "nn/convert/dnn_convert.h"
#include "nn/convert/failures.h"
#include "nn/engine/cnn.h"
#include "support/console_capture.h"
#include "support/failures.h"
#include "support/random_nets.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;
constexpr size_t kInputs = 7;

Values run(DnnNet& net, const Values& input = randomFeatures(kInputs)) {
  Values outputs(dnnGetNumOutputs(net));
  EXPECT_TRUE(dnnThink(net, {DnnVectorType::Fixed, input.data()}, {DnnVectorType::Fixed, outputs.data()}).ok());
  return outputs;
}

Values run(const CnnC& model) {
  Values outputs(model.lsize[2]);
  cnnThink(*cnnInit(model), randomFeatures(kInputs), outputs);
  return outputs;
}

Values joined(Values a, const Values& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DnnCombine : public testing::TestWithParam<DnnNetKind> {
 protected:
  // With one extra value behind the rows.
  static Owned<DnnNet> make(RecordPtr<DnnF> model) {
    resizeArray(model->weights, model->nWeights, model->nWeights + 1).back() = 42;
    return dnnConvert(*dnnInit(std::move(model)), GetParam());
  }

  Owned<DnnNet> net_ = make(randomAcousticNet({kInputs, 6, 4, 5}));
};

INSTANTIATE_TEST_SUITE_P(Kinds, DnnCombine, testing::Values(NNAM_S08, NNAM_F32, NNAM_S16));

TEST_P(DnnCombine, OutputsAreFoldedPrunedAndSelected) {
  const Values o = run(*net_);
  EXPECT_EQ(run(*dnnDupClasses(*net_)), joined(o, o));
  EXPECT_EQ(run(*dnnUpperClasses(*dnnDupClasses(*net_))), o);
  EXPECT_EQ(run(*dnnLowerClasses(*net_)), (Values{o[0], o[1]}));
  EXPECT_EQ(run(*dnnUpperClasses(*net_)), (Values{o[2], o[3]}));

  const RecordPtr<Names> names = makeNames({"a", "b", "c", "d"});
  Owned<DnnNet> result;
  ASSERT_EQ(dnnPrune(net_.get(), names.get(), makeNames({"d", "a"}).get(), result), kDnnOk);
  EXPECT_EQ(run(*result), (Values{o[0], o[4], o[1]}));
  ASSERT_EQ(dnnSelectOutputs(net_.get(), names.get(), Vector<uint16_t>{2, 2, 0}, result), kDnnOk);
  EXPECT_EQ(run(*result), (Values{o[2], o[2], o[0]}));
  EXPECT_EQ(result->visitModel([](const auto& m) { return float(m.weights[m.nWeights - 1]); }), 42);

  EXPECT_EQ(dnnPrune(net_.get(), names.get(), makeNames({"x"}).get(), result), 3);
  EXPECT_EQ(dnnPrune(net_.get(), makeNames({"a"}).get(), makeNames({}).get(), result), 2);
  EXPECT_EQ(dnnSelectOutputs(net_.get(), names.get(), Vector<uint16_t>{5}, result), 3);
  EXPECT_TRUE(failsAs(duplicateDnnOutputs(*make(randomAcousticNet({1, 40000}))), netCountTooLarge()));
  EXPECT_FALSE(dnnDupClasses(*make(randomAcousticNet({1, 40000}))));
  EXPECT_TRUE(failsAs(duplicateDnnOutputs(*dnnConvert(*net_, NNAM_S08_ALIGNED)), netFormUnsupported()));
}

TEST_P(DnnCombine, ASilencedInputCountsAsZero) {
  Values input = randomFeatures(kInputs);
  input[2] = 0;
  const Values expected = run(*net_, input);
  ASSERT_EQ(dnnZeroFeat(*net_, Vector<uint8_t>{1, 1, 0, 1, 1, 1, 1}), kDnnOk);
  EXPECT_EQ(run(*net_), expected);
  EXPECT_EQ(dnnZeroFeat(*net_, Vector<uint8_t>{1}), kDnnRefused);
}

TEST_P(DnnCombine, AJoinedNetGivesTheOutputsOfBoth) {
  RecordPtr<DnnF> sameFirstLayer = randomAcousticNet({kInputs, 6, 9, 3}, 2);
  std::copy_n(randomAcousticNet({kInputs, 6, 4, 5})->weights, (kInputs + 1) * 6, sameFirstLayer->weights);
  const std::pair<Owned<DnnNet>, int> others[]{
      {make(randomAcousticNet({kInputs, 3, 8, 2}, 2)), 1}, {make(std::move(sameFirstLayer)), 2}, {dnnClone(*net_), 4}};
  for (const auto& [other, expectedCode] : others) {
    uint16_t code = 0;
    ASSERT_EQ(dnnConcatCheck(net_.get(), other.get(), code), kDnnOk);
    EXPECT_EQ(code, expectedCode);
    EXPECT_EQ(run(*dnnConcat(net_.get(), other.get(), code)), joined(run(*net_), run(*other)));
  }

  const auto withoutBias = make(randomNet({{kInputs + 1, DnnActivation::Linear, DnnLayerType::kBias},
                                           {6, DnnActivation::Sigmoid},
                                           {4, DnnActivation::Sigmoid},
                                           {2, DnnActivation::Sigmoid}}));
  test::ConsoleCapture captured;
  EXPECT_TRUE(failsAs(joinDnnNets(net_.get(), net_.get(), 8), netsIncompatible()));
  EXPECT_FALSE(dnnConcat(net_.get(), withoutBias.get(), 1));
  EXPECT_EQ(captured.out, "Error: sharing too many layers\nInternal error concatenating weights : 257 != 263\n");
}

TEST(DnnConcat, RefusesNetsOfAnotherKindAndSaysWhy) {
  const Owned<DnnNet> bytes = dnnConvert(*dnnInit(randomAcousticNet({kInputs, 4, 2})), NNAM_S08);
  const Owned<DnnNet> floats = dnnConvert(*bytes, NNAM_F32);
  const Owned<DnnNet> aligned = dnnConvert(*bytes, NNAM_S08_ALIGNED);
  const Owned<DnnNet> nibbles = dnnConvert(*bytes, NNAM_S04);
  uint16_t code = 1;
  test::ConsoleCapture captured;
  EXPECT_EQ(dnnConcatCheck(bytes.get(), floats.get(), code), kDnnIncompatible);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dnnConcatCheck(aligned.get(), aligned.get(), code), kDnnIncompatible);
  EXPECT_EQ(dnnConcatCheck(nibbles.get(), nibbles.get(), code), kDnnIncompatible);
  EXPECT_TRUE(failsAs(joinDnnNets(bytes.get(), floats.get(), 1), netsIncompatible()));
  EXPECT_TRUE(failsAs(joinDnnNets(aligned.get(), aligned.get(), 1), netFormUnsupported()));
  EXPECT_FALSE(dnnConcat(nibbles.get(), nibbles.get(), 1));
  EXPECT_EQ(captured.err, "Operation on NNAM_S08_ALIGNED net type is not supported.\n");
  EXPECT_EQ(captured.out,
            "Error: The dnn's being concatenated do not have the same type.\n"
            "Error: The type of the dnn's being concatendated is not handled.\n");

  EXPECT_EQ(dnnConcatCheck(nullptr, bytes.get(), code), kDnnOk);
  EXPECT_EQ(run(*dnnConcat(nullptr, bytes.get(), code)), run(*bytes));
  EXPECT_FALSE(dnnConcat(nullptr, nullptr, 0));
}

RecordPtr<NnC> randomFloatCnn(uint16_t hidden, uint16_t outputs, uint32_t seed) {
  RecordPtr<NnC> model = newRecord<NnC>();
  *model = {.lsize{kInputs + 1, hidden, outputs}};
  const Values values = randomFeatures(cnnWeightCount(*model), seed);
  std::ranges::transform(values, allocateArray(model->weights, model->wsz, values.size()).begin(),
                         [](float value) { return value / 4096; });
  return model;
}

RecordPtr<CnnC> randomCnn(uint16_t hidden, uint16_t outputs, uint32_t seed = 1) {
  return nnCToCnnC(*randomFloatCnn(hidden, outputs, seed));
}

TEST(CnnCombine, QuantisesRowByRow) {
  float weights[]{0.25, -0.125, 0};
  const NnC source{.lsize{2, 1, 1}, .wsz = 3, .weights = weights};
  const RecordPtr<CnnC> bytes = nnCToCnnC(source);
  EXPECT_EQ(Values(bytes->weights, bytes->weights + 3), (Values{127, -63, -127}));
  EXPECT_EQ(Values(bytes->scales, bytes->scales + 2), (Values{128, 0}));
  const RecordPtr<InnC> words = nnCToInnC(source);
  EXPECT_EQ(innCToNnC(*words)->weights[1], -0.125);
  const RecordPtr<CnnC> narrowed = innCToCnnC(*words);
  EXPECT_EQ(Values(narrowed->weights, narrowed->weights + 3), (Values{127, -64, 0}));
  weights[0] = 64;
  EXPECT_TRUE(failsAs(makeCnnC(source), netWeightUnrepresentable()));
  EXPECT_FALSE(nnCToCnnC(source));
}

TEST(CnnCombine, OutputsAreFoldedAndPruned) {
  const RecordPtr<CnnC> model = randomCnn(4, 5);
  const Values o = run(*model);
  EXPECT_EQ(run(*cnnDupClasses(*model)), joined(o, o));
  EXPECT_EQ(run(*cnnLowerClasses(*model)), (Values{o[0], o[1]}));
  EXPECT_EQ(run(*cnnUpperClasses(*model)), (Values{o[2], o[3]}));
  const RecordPtr<Names> names = makeNames({"a", "b", "c", "d"});
  EXPECT_EQ(run(*cnnPrune(*model, *names, *makeNames({"d", "a"}))), (Values{o[0], o[4], o[1]}));
  {
    test::ConsoleCapture captured;
    EXPECT_TRUE(failsAs(pruneCnnC(*model, *names, *makeNames({"x"})), stateNotInNames()));
    EXPECT_TRUE(failsAs(pruneCnnC(*model, *makeNames({"a"}), *names), namesNotOfNet()));
    EXPECT_FALSE(cnnPrune(*model, *names, *makeNames({"x"})));
  }
  const RecordPtr<InnC> words = nnCToInnC(*cnnCToNnC(*model));
  ASSERT_TRUE(words);
  const Values w = run(*innCToCnnC(*words));
  EXPECT_EQ(run(*innCToCnnC(*innPrune(*words, *names, *makeNames({"d", "a"})))), (Values{w[0], w[4], w[1]}));
  EXPECT_FALSE(innPrune(*words, *names, *makeNames({"x"})));
}

TEST(CnnCombine, AlikeHiddenLayersAreSharedAndOthersStandSideBySide) {
  const RecordPtr<CnnC> a = randomCnn(4, 5);
  resizeArray(a->weights, a->wsz, a->wsz + 1).back() = 42;
  const std::tuple<RecordPtr<CnnC>, CnnJoinMode, int> others[]{{cnnUpperClasses(*a), CnnJoinMode::First, 4},
                                                               {randomCnn(4, 2, 2), CnnJoinMode::Both, 8},
                                                               {randomCnn(3, 2, 2), CnnJoinMode::Both, 7}};
  for (const auto& [b, expectedMode, hidden] : others) {
    CnnJoinMode mode{};
    EXPECT_NE(cnnCompatible(*a, *b, &mode), CnnCompatibility::Incompatible);
    EXPECT_EQ(mode, expectedMode);
    const RecordPtr<CnnC> both = concatCnnC(a.get(), b.get(), mode);
    EXPECT_EQ(run(*both), joined(run(*a), run(*b)));
    EXPECT_EQ(both->lsize[1], hidden);
    EXPECT_EQ(both->weights[both->wsz - 1], 42);
  }
  EXPECT_TRUE(failsAs(joinCnnC(a.get(), randomCnn(3, 2).get(), CnnJoinMode::First), netsIncompatible()));
  EXPECT_FALSE(concatCnnC(a.get(), randomCnn(3, 2).get(), CnnJoinMode::First));

  const RecordPtr<CnnC> b = cnnCloneC(a.get());
  EXPECT_EQ(b->weights[b->wsz - 1], 42);
  std::ranges::copy(Values{256, 256, 256, 0}, a->scales);
  std::ranges::copy(Values{257, 256, 256, 0}, b->scales);
  CnnJoinMode mode{};
  EXPECT_EQ(cnnCompatible(*a, *b, &mode), CnnCompatibility::AlikeHidden);
  EXPECT_EQ(mode, CnnJoinMode::Second);
  EXPECT_EQ(vectorCorrelation(std::array{1.f, 1.f}, std::array{1.f, 2.f}), 0);
}

TEST(CnnCombine, AveragesWeights) {
  const RecordPtr<NnC> a = randomFloatCnn(4, 3, 1), b = randomFloatCnn(4, 3, 2);
  const RecordPtr<CnnC> codedA = nnCToCnnC(*a), codedB = nnCToCnnC(*b);
  const RecordPtr<NnC> mean = cnnCToNnC(*cnnAverage(std::array{codedA.get(), codedB.get()}));
  for (size_t i = 0; i < mean->wsz; ++i) EXPECT_NEAR(mean->weights[i], (a->weights[i] + b->weights[i]) / 2, 0.008);

  test::ConsoleCapture captured;
  EXPECT_TRUE(failsAs(averageCnnC(std::array{codedA.get(), randomCnn(4, 2).get()}), netsIncompatible()));
  EXPECT_EQ(captured.out, "Error: cnnList[0]->lsize[2] = 3, != cnnList[1] = 2\n");
}

}  // namespace
}  // namespace vrn::test
