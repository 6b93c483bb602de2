/*
 * Checks the acoustic-model element against the net engine it wraps: plain and masked scores,
 * extra outputs, replaced nets, refusals, and alignment for generated C. The fixture owns a small
 * random net, one frame and the engine's scores for it. Most tests score that frame, change a
 * setting and score again, so they also show that a change takes effect on an element that has
 * already run.
 */
#include <gmock/gmock.h>

#include "core/container/c_markup.h"
#include "nn/convert/quantise.h"
#include "nn/engine/activation.h"
#include "nn/engine/dnn.h"
#include "support/element_rig.h"
#include "support/random_nets.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using Scores = std::vector<int16_t>;

// The same sizes and seed are meant to give the same net; another seed gives other weights for the
// same shape.
RecordPtr<DnnC> netOf(uint16_t inputs, uint16_t outputs, uint32_t seed = 1) {
  return dnnFToC(*randomAcousticNet({inputs, 9, outputs}, seed));
}

// The reference result, from a new net each time. `type` must be one of the 16-bit kinds, since
// the scores are stored as int16_t.
Scores think(const DnnC& model, const Scores& frame, DnnVectorType type = DnnVectorType::Fixed) {
  const Owned<DnnNet> net = dnnInitC(model);
  Scores scores(dnnGetNumOutputs(*net));
  EXPECT_TRUE(dnnThink(*net, {DnnVectorType::Fixed, frame.data()}, {type, scores.data()}).ok());
  return scores;
}

RcPtr<CntrObj> arrayOfNets(std::initializer_list<DnnC> models) {
  auto array = newRecord<DnnCArray>();
  setArray(array->models, array->count, models);
  return makeObject(std::move(array));
}

// A model of one acoustic-model element "net", with channels for its ports.
struct AcousticRig : ModelRig {
  AcousticRig() {
    input("in").input("mask").output("out");
    // The element gets a clone, so `model` stays with the rig for the engine's side of the
    // comparison. Members are initialised before this body runs, so `model` already exists.
    add("net", "acmodel-cdnn",
        {{"config", makeObject(cloneRecord(*model))}, {"names", makeObject(makeNames({}))}, {"use-extras", 0}});
    chain({"in", "net", "out"}).connect("mask", "net.state-mask");
  }

  Scores score(const Scores& features) { return push(features).take<int16_t>(); }

  // Catches a refusal from either step, as some values are rejected when set and others only by
  // init(). Returns "ok" if both succeed.
  std::string refusal(const std::string& key, const Value& value) {
    return refusalOf([&] {
      set("net." + key, value);
      init();
    });
  }

  RcPtr<CntrObj> config() {
    RcPtr<CntrObj> object;
    check(dataFlowGetObject(flow(), "net.config", object));
    return object;
  }

  // The reference stays valid because notes_ holds the object; the next call replaces it.
  const CntrSrcMarkup& markup() {
    check(dataFlowGetRef(flow(), kSourceMarkupSetting, notes_));
    return *rcCast<CntrSrcMarkup>(notes_.get());
  }

  // The order of these three members matters: `expected` is computed from `model` and `frame`, so
  // both must be declared before it.
  RecordPtr<DnnC> model = netOf(11, 4);
  Scores frame = randomFeatures(11);
  Scores expected = think(*model, frame);

 private:
  RcPtr<void> notes_;
};

struct AcousticModel : testing::Test, AcousticRig {};

TEST_F(AcousticModel, ScoresTheStatesThatTheMaskAsksFor) {
  EXPECT_EQ(score(frame), expected);
  // The mask is pushed ahead of its frame and holds for that frame only: the next one, without a
  // mask, gets all its scores again.
  push<uint8_t>({0, 1, 0, 1}, 1);
  // The net's output layer is a log-sigmoid, whose states left out get the floor of the log probabilities.
  EXPECT_EQ(score(frame), (Scores{kDnnLogFloor, expected[1], kDnnLogFloor, expected[3]}));
  EXPECT_EQ(score(frame), expected);
}

// Each change of the output's size comes after a run, which must not go on with channels of the old size.
TEST_F(AcousticModel, AppendsTheExtrasAndASpeakerScoreForEachNet) {
  const RecordPtr<DnnC> speakers[] = {netOf(11, 2, 5), netOf(11, 2, 6)};
  Scores speakerScores;
  for (const RecordPtr<DnnC>& speaker : speakers) {
    const Scores probabilities = think(*speaker, frame, DnnVectorType::FixedProbability);
    // A speaker net has two outputs, and its score is the first log probability less the second.
    speakerScores.push_back(static_cast<int16_t>(probabilities[0] - probabilities[1]));
  }
  // The array below has an empty net in the middle. It is skipped: the two real scores move
  // together at the front, and the unused third place holds 0.
  speakerScores.push_back(0);
  const auto followedBy = [](Scores scores, std::initializer_list<Scores> tails) {
    for (const Scores& tail : tails) scores.insert(scores.end(), tail.begin(), tail.end());
    return scores;
  };

  EXPECT_EQ(score(frame), expected);
  set("net.nnsv-config", arrayOfNets({*speakers[0], DnnC{}, *speakers[1]}));
  EXPECT_EQ(score(frame), followedBy(expected, {speakerScores}));
  set("net.use-extras", 1).set("net.garbage", -1).set("net.any", -2).set("net.nota", -3);
  // The extras go between the states and the speaker scores, so the output grows from 4 to 7 and
  // then to 10 values.
  EXPECT_EQ(score(frame), followedBy(expected, {{-1, -2, -3}, speakerScores}));
}

TEST_F(AcousticModel, ANetOfOtherSizesGetsNewChannels) {
  score(frame);
  const RecordPtr<DnnC> larger = netOf(300, 200);
  set("net.config", makeObject(cloneRecord(*larger)));
  finish();
  // Relies on randomFeatures() giving the same values each time for the same count.
  EXPECT_EQ(score(randomFeatures(300)), think(*larger, randomFeatures(300)));
}

TEST_F(AcousticModel, RefusesNetsThatDoNotFit) {
  RecordPtr<DnnC> damaged = netOf(11, 4);
  // The hidden layer really has 9 units, so the weights no longer match the sizes.
  damaged->layerSizes[1] = 999;
  EXPECT_EQ(refusal("config", makeObject(std::move(damaged))), "34 Acoustic model initialization failed.");
  EXPECT_EQ(refusal("nnsv-config", arrayOfNets({DnnC{}, *netOf(11, 3)})),
            "5 nnSV model #1 has 3 outputs, expecting 2.");
  EXPECT_EQ(refusal("nnsv-config", arrayOfNets({*netOf(12, 2)})),
            "34 Acoustic model initialization for nnSV[0] failed.");
  EXPECT_EQ(refusal("residual-connections", 0), "5 residual-connections must be 1, not 0");
  // None of the refused values may stick: the net still scores as it did at the start.
  EXPECT_EQ(score(frame), expected);

  // This speaker net is accepted and stays, so the main net with 5 inputs on the next line fails
  // against its 11.
  EXPECT_EQ(refusal("nnsv-config", arrayOfNets({*netOf(11, 2)})), "ok");
  EXPECT_EQ(refusal("config", makeObject(netOf(5, 4))), "34 Acoustic model initialization for nnSV[0] failed.");
  EXPECT_EQ(refusal("use-extras", 1), "11 Configuration for \"any\" not found.");
}

TEST_F(AcousticModel, OptimisingAlignsTheModelAndMarksItForGeneratedC) {
  // Sent twice, as a model that is already aligned has to survive another pass.
  for (int i = 0; i < 2; ++i) send(DataFlowEvent::Optimize);
  const RcPtr<CntrObj> aligned = config();
  const auto* layout = aligned->as<DnnAlignedC>();
  ASSERT_NE(layout, nullptr);

  // The alignment is a power of two: 3 stands for the 8 bytes in the macros below.
  EXPECT_EQ(layout->alignment, 3);
  EXPECT_STREQ(Cntr_SrcMarkupFind(&markup(), layout->weights), "VRN_ALIGNED(8) ");
  EXPECT_STREQ(Cntr_SrcMarkupFind(&markup(), layout->scales), "VRN_ALIGNED(8) ");
  // rfind() looks for the last occurrence, so a result of 0 means that the text starts with the
  // guard and contains it just once.
  EXPECT_EQ(markup().text.rfind("#ifndef VRN_ALIGNED\n"), 0u);
  EXPECT_EQ(score(frame), expected);

  // Each task's generated C defines the macro for itself.
  AcousticRig other;
  other.send(DataFlowEvent::LoadComplete);
  EXPECT_EQ(other.markup().text.rfind("#ifndef VRN_ALIGNED\n"), 0u);
}

TEST_F(AcousticModel, AModelTooWideToAlignStaysAsItIs) {
  // 65528 is the largest multiple of 8 that fits 16 bits; the next, 65536, does not.
  const RecordPtr<DnnC> wide = netOf(65528, 3);
  const Scores features = randomFeatures(65528);
  set("net.config", makeObject(cloneRecord(*wide)));
  send(DataFlowEvent::Optimize);
  // Still a plain DnnC, and it must go on scoring like the engine.
  EXPECT_NE(config()->as<DnnC>(), nullptr);
  EXPECT_EQ(score(features), think(*wide, features));
}

}  // namespace
}  // namespace vrn::test
