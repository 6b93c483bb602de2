/*
 * Compares the filter-bank and MFCC elements with the engines behind them, then checks resets, a
 * change of constants and refused settings. The comparisons share one helper, which runs the
 * engine over the whole recording and expects the element to give the same features and log
 * energies. Element and engine are built from the same constants object, so a difference points to
 * how the element feeds its engine.
 */
#include "dsp/features/fbank.h"
#include "dsp/features/mfcc.h"
#include "support/every_way.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

// It does not end on a frame boundary.
Samples someSpeech() {
  // These are 6123 samples, or 25 shifts of 240 and 123 more.
  const Samples speech = shortSpeech();
  return {speech.begin() + 8000, speech.begin() + 14123};
}

RcPtr<CntrObj> fbankConstants() { return makeObject(fbankCreateC(fbankDefaultConfig())); }
RcPtr<CntrObj> mfccConstants() { return makeObject(imfccddCreateC({.sampleRate = kRecordingRate})); }

void expectSameAsEngine(const char* type, BinBuilder::Settings settings, FrontEnd& engine, bool flush) {
  settings.emplace_back("use-log-energy", 1);
  const Samples speech = someSpeech();
  const FeatureBatch expected = collectFrames(engine, speech, flush);
  // Guards against two empty results that agree.
  ASSERT_GT(expected.frameCount(), 20U);
  const auto build = [&](ModelRig& rig) {
    rig.input("in").output("frames").output("energies").add("e", type, settings);
    rig.chain({"in", "e", "frames"}).connect("e.log-energy", "energies");
  };
  expectEveryWay(build, bytesOf(speech), {bytesOf(expected.values), bytesOf(expected.energies)});
}

TEST(FeatureExtractor, FilterBankEqualsItsEngineThreadedOrNot) {
  const RcPtr<CntrObj> constants = fbankConstants();
  // The gain control has to be switched on both sides, as a setting of the element and as an
  // option of the engine. Each pass creates a new engine, so no state carries over.
  for (const int agc : {0, 1}) {
    expectSameAsEngine("feature-fbank", {{"config", constants}, {"use-agc", agc}},
                       *fbankCreateOb(*constants->as<FbankConstants>(), agc ? kFbankGainControl : 0), false);
  }
}

TEST(FeatureExtractor, MfccEqualsItsFlushedEngineThreadedOrNot) {
  const RcPtr<CntrObj> constants = mfccConstants();
  expectSameAsEngine("feature-imfccdd", {{"config", constants}}, *imfccddCreateOb(*constants->as<MfccConstants>()),
                     true);
}

TEST(FeatureExtractor, OnlyAFullResetForgetsTheRunningMean) {
  ElementRig rig("feature-imfccdd", {{"config", mfccConstants()}});
  const auto runAfter = [&](DataFlowEvent reset) {
    rig.send(reset);
    rig.run({bytesOf(someSpeech())});
    return rig.take<int16_t>();
  };
  // The order matters: the partial reset follows a run that has built up a mean, so its result
  // must differ from the fresh one. The last full reset must then bring the fresh result back.
  const auto fresh = runAfter(DataFlowEvent::ResetFull);
  EXPECT_NE(runAfter(DataFlowEvent::ResetPartial), fresh);
  EXPECT_EQ(runAfter(DataFlowEvent::ResetFull), fresh);
}

TEST(FeatureExtractor, NewMfccConstantsOfOtherSizesGetNewChannels) {
  ElementRig rig("feature-imfccdd", {{"config", mfccConstants()}});
  rig.run({bytesOf(someSpeech())});
  EXPECT_EQ(rig.take<int16_t>().size() % 39, 0U);

  const RcPtr<CntrObj> fewer = makeObject(imfccddCreateC({.sampleRate = kRecordingRate, .cepstrumCount = 10}));
  rig.set("e.config", fewer);
  rig.run({bytesOf(someSpeech())});
  const FeatureBatch expected = collectFrames(*imfccddCreateOb(*fewer->as<MfccConstants>()), someSpeech(), true);
  // Three values for each cepstrum: 10 give 30 here, as against the vectors of 39 above.
  EXPECT_EQ(expected.dimension, 30U);
  EXPECT_TRUE(rig.take<int16_t>() == std::vector<int16_t>(expected.values.begin(), expected.values.end()));

  auto damaged = imfccddCreateC({.sampleRate = kRecordingRate});
  damaged->shift = 0;
  // Setting the damaged constants is accepted; they are refused when the next run starts, even
  // with no input. The space in "10 " keeps longer codes from matching.
  rig.set("e.config", makeObject(std::move(damaged)));
  EXPECT_EQ(refusalOf([&] { rig.run({""}); }).substr(0, 3), "10 ");
}

TEST(FeatureExtractor, ReportsItsTimingAndRefusesWhatItCannotRun) {
  ElementRig rig("feature-fbank", {});
  // These calls come before any config is set. The rate cannot be read yet and init() names the
  // missing config, whereas a value out of range is refused by set() itself.
  EXPECT_EQ(refusalOf([&] { rig.get<int>("e.samples-per-second"); }).substr(0, 2), "36");
  EXPECT_EQ(refusalOf([&] { rig.init(); }), "11 Configuration for \"config\" not found.");
  EXPECT_EQ(refusalOf([&] { rig.set("e.use-agc", 2); }), "5 use-agc value must be 0 or 1, not 2.");

  rig.set("e.config", fbankConstants());
  // 2400 samples at 16000 per second are 150 ms, or ten frames of 15 ms.
  rig.run({bytesOf(Samples(2400))});
  EXPECT_EQ(rig.get<int>("e.samples-per-second"), 16000);
  EXPECT_EQ(rig.get<double>("e.frame-size-ms"), 15);
  EXPECT_EQ(rig.get<double>("e.sample-count"), 2400);

  auto damaged = fbankCreateC(fbankDefaultConfig());
  damaged->shift = 0;
  rig.set("e.config", makeObject(std::move(damaged)));
  EXPECT_EQ(refusalOf([&] { rig.run({""}); }).substr(0, 2), "10");
}

}  // namespace
}  // namespace vrn::test
