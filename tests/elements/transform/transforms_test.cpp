#include <gmock/gmock.h>

#include "dsp/features/cepstrum.h"
#include "nn/convert/quantise.h"
#include "nn/engine/dnn.h"
#include "support/element_rig.h"
#include "support/random_nets.h"

namespace vrn::test {
namespace {

RcPtr<CntrObj> charNet(uint16_t outputs, uint32_t seed) {
  return makeObject(dnnFToC(*randomAcousticNet({40, 32, outputs}, seed)));
}

std::vector<float> think(const CntrObj& model, const std::vector<int16_t>& features) {
  const Owned<DnnNet> net = dnnInitC(*model.as<DnnC>());
  std::vector<float> scores(dnnGetNumOutputs(*net));
  EXPECT_TRUE(dnnThink(*net, {DnnVectorType::Fixed, features.data()}, {DnnVectorType::Float, scores.data()}).ok());
  return scores;
}

TEST(DeepNetTransform, EqualsItsNetThroughOptimisationAndReplacement) {
  const std::vector<int16_t> features = randomFeatures(40);
  const RcPtr<CntrObj> first = charNet(20, 1);
  ElementRig rig("transform-cdnn", {{"config", first}, {"source-type", 0}, {"transform-type", 1}});
  EXPECT_EQ(rig.push(features).take<float>(), think(*first, features));

  rig.send(DataFlowEvent::Optimize);
  RcPtr<CntrObj> stored;
  rig.check(dataFlowGetObject(rig.flow(), "e.config", stored));
  EXPECT_STREQ(stored->typeName(), "dnn/cAlignedC");
  const RcPtr<CntrObj> damaged = charNet(20, 3);
  ++damaged->asMutable<DnnC>()->layerSizes[1];
  EXPECT_EQ(refusalOf([&] { rig.set("e.config", damaged); }), "34 Deep net model initialization failed.");
  EXPECT_EQ(rig.push(features).take<float>(), think(*first, features));

  rig.finish();
  const RcPtr<CntrObj> wider = charNet(30, 2);
  rig.set("e.config", wider);
  EXPECT_EQ(rig.push(features).take<float>(), think(*wider, features));
}

TEST(DeepNetTransform, RefusesVectorTypesThatItCannotUse) {
  ElementRig rig("transform-cdnn", {{"config", charNet(20, 1)}, {"source-type", 2}, {"transform-type", 0}});
  EXPECT_EQ(refusalOf([&] { rig.set("e.transform-type", 4); }), "5 Output type 4 is not valid. Valid range is [0,3]");
  EXPECT_EQ(refusalOf([&] { rig.push(randomFeatures(40)); }), "31 dnnThink() failed with code 1");
}

TEST(CepstrumTransform, EqualsItsEngine) {
  const RcPtr<CntrObj> constants = makeObject(modFeatureCepstrumCreate(40, 13, 0.6F));
  const std::vector<int16_t> bands = randomFeatures(80);
  std::vector<int16_t> cepstra(26);
  for (const size_t frame : {0, 1}) {
    modFeatureCepstrumApply(*constants->as<CepstrumConstants>(), std::span(bands).subspan(40 * frame),
                            std::span(cepstra).subspan(13 * frame));
  }
  EXPECT_EQ(ElementRig("transform-cepstrum", {{"config", constants}}).push(bands).take<int16_t>(), cepstra);
}

TEST(ZNorm, NormalisesTheFramesBetweenThePadding) {
  const struct {
    int transpose;
    int skip;
    std::vector<int16_t> window;
    std::vector<float> expected;
  } cases[] = {
      {0, 1, {0, 0, 5, 7, 1, 3}, {0, 0, 1, 1, -1, -1}},
      {1, 1, {5, 3, 1, 7, 1419, 0}, {1, -1, 0, -1, 1, 0}},
      {0, 1, {5, 3, 1, 7, 99, 0}, {1, -1, -1, 1, 0, 0}},  // A last frame with nothing after its first value.
      {0, 1, {0, 0, 9, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},     // Which can leave no frame at all.
      {0, 1, {1419, 0, 0, 1419, 1419, 1419}, {0, 0, 0, 0, 0, 0}},
      {0, 0, {0, 4, 3, 4, 6, 4}, {-1.22474F, 0, 0, 0, 1.22474F, 0}},
  };
  for (const auto& [transpose, skip, window, expected] : cases) {
    ElementRig rig("transform-znorm",
                   {{"vector-size", 2}, {"context-width", 3}, {"transpose", transpose}, {"skip-edge-zeros", skip}});
    EXPECT_THAT(rig.push(window).take<float>(), testing::Pointwise(testing::FloatNear(2e-5F), expected));
  }
}

}  // namespace
}  // namespace vrn::test
