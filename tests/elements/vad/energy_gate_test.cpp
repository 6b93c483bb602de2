#include "dsp/features/fbank.h"
#include "dsp/vad/energy_detector.h"
#include "support/every_way.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

using Shorts = std::vector<int16_t>;

constexpr int kFrame = 160;

// Frames of 10 ms, whose samples all hold the frame's number. Probes stand in for the feature extractor and the reader.
class GateRig : public ModelRig {
 public:
  GateRig() {
    registerElement<Probe>("registerProbe");
    input("audio").input("energy").output("out");
    add("extractor", "probe", {{"element-size", 2}});
    check(dataFlowEnsureSetting(flow(), "extractor.frame-size-ms", Key::ConfigDouble));
    check(dataFlowEnsureSetting(flow(), "extractor.samples-per-second", Key::ConfigInt32));
    set("extractor.frame-size-ms", 10).set("extractor.samples-per-second", 16000);
    add("e", "vad-efsdet",
        {{"silence-threshold", 0.4},
         {"speech-threshold", 0.2},
         {"backoff", 100},
         {"t-hi", 200},
         {"leading-silence", 3000},
         {"trailing-silence", 200},
         {"max-recording", 1350},
         {"min-duration", 250},
         {"short-term-ms", 10},
         {"long-term-ms", 60000}});
    add("reader", "probe", {{"element-size", 2}, {"max-chunk", 8000}});
    chain({"energy", "extractor", "e.log-energy"}).connect("audio", "e.audio-pcm").chain({"e", "reader", "out"});
    Probe::of(element("reader")).afterEvent = [this](DataFlowEvent event) {
      return ends += event == DataFlowEvent::StreamEnd, DataFlowRC::Ok;
    };
  }

  // Returns the first and the last frame that came out, having checked that all between did, or nothing.
  Shorts play(std::initializer_list<std::pair<int, int16_t>> framesAndLevels, int audioLead = 0) {
    for (int i = 0; i < audioLead; ++i) push(Shorts(kFrame, next_++));
    for (const auto& [frames, level] : framesAndLevels) {
      for (int i = 0; i < frames; ++i) push(Shorts{level}, 1).push(Shorts(kFrame, next_++));
    }
    const Shorts out = take<int16_t>();
    if (out.empty()) return {};
    for (int frame = out.front() + 1; frame < out.back(); ++frame) EXPECT_EQ(std::ranges::count(out, frame), kFrame);
    return {out.front(), out.back()};
  }

  int ends = 0;

 private:
  int16_t next_ = 0;
};

TEST(EnergyGate, PassesEachUtteranceFromItsBackoffToTheEndOfItsTrailingSilence) {
  GateRig rig;
  // The short-term level takes five frames to fall. The next utterance counts its frames from the end of this one.
  EXPECT_EQ(rig.play({{50, 1000}, {40, 9000}, {60, 1000}}), (Shorts{40, 115}));
  EXPECT_EQ(rig.play({{40, 9000}, {60, 1000}}), (Shorts{140, 214}));
  EXPECT_EQ(rig.ends, 2);
}

TEST(EnergyGate, EndsWithoutAudioOnSilenceAndDropsWhatIsTooShortWithoutAnEnd) {
  GateRig rig;
  EXPECT_EQ(rig.play({{310, 1000}}), Shorts{});
  EXPECT_EQ(rig.ends, 1);
  rig.set("e.min-duration", 500);
  EXPECT_FALSE(rig.play({{20, 1000}, {30, 9000}, {60, 1000}}).empty());
  EXPECT_EQ(rig.ends, 1);
}

TEST(EnergyGate, StartsFromTheOldestSampleWhenTheOnsetIsGone) {
  // The ring holds 35 frames, and frame 90 is the newest when the onset at 50 is confirmed. The audio passes as far as
  // the energies reach, which is frame 79.
  EXPECT_EQ(GateRig().play({{50, 1000}, {30, 9000}}, 20), (Shorts{56, 79}));
}

TEST(EnergyGate, TheRingCountsOnceTowardsTheLongestRecording) {
  GateRig rig;
  rig.init();
  for (int i = 0; i < 5; ++i) rig.set("e.trailing-silence", 200);
  EXPECT_EQ(rig.play({{50, 1000}, {101, 9000}}), (Shorts{40, 149}));

  rig.finish();
  EXPECT_EQ(refusalOf([&] { rig.set("e.backoff", 65536); }),
            "5 value 65536 for \"backoff\" is out of range, should be [0..65535]");
  rig.set("e.max-recording", 300);
  EXPECT_EQ(refusalOf([&] { rig.play({{1, 0}}); }), "3 Speech detector initialization failed.");
}

// The expected audio comes from the filter bank and the detector, run over the whole stream one energy at a time.
TEST(EnergyGate, PassesWhatItsDetectorFindsInTheWholeStreamThreadedOrNot) {
  registerElement<Probe>("registerProbe");
  Samples audio(2 * kRecordingRate);
  for (const char* name : {"cards/001.wav", "cards/002.wav", "cards/005.wav"}) {
    const Samples speech = loadRecording(name);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + 2 * kRecordingRate);
  }
  const RcPtr<CntrObj> bank = makeObject(fbankCreateC(fbankDefaultConfig()));
  const FbankConstants& constants = *bank->as<FbankConstants>();
  const BinBuilder::Settings settings{
      {"silence-threshold", 0.4}, {"speech-threshold", 0.2}, {"backoff", 100},         {"t-hi", 200},
      {"leading-silence", 3000},  {"trailing-silence", 400}, {"max-recording", 10000}, {"min-duration", 200},
      {"short-term-ms", 60},      {"long-term-ms", 700}};

  // The ring holds 26 frames of 240 samples, 390 ms, which the longest recording loses.
  EnergyDetectorParams params{.leadingSilenceMs = 3000,
                              .trailingSilenceMs = 400,
                              .backoffMs = 100,
                              .maxRecordingMs = 10000 - 390,
                              .tHiMs = 200,
                              .minDurationMs = 200,
                              .silenceThreshold = 0.4F,
                              .speechThreshold = 0.2F,
                              .shortTermMs = 60,
                              .longTermMs = 700};
  const Owned<EnergyDetector> detector = efsdetCreate(constants.shiftMs, params, 0);
  const size_t frame = constants.shift;
  std::string expected;
  size_t origin = 0;
  size_t judged = 0;
  std::optional<size_t> begin;
  int regions = 0;
  for (const int16_t energy : collectFrames(*fbankCreateOb(constants, 0), audio, false).energies) {
    const SpeechState state = efsdetProcess(*detector, {&energy, 1});
    judged += frame;
    if (!begin && (state == SpeechState::Speech || state == SpeechState::TrailingSilence)) {
      begin = origin + (detector->startFrame - std::min<uint32_t>(detector->startFrame, detector->backoff)) * frame;
    }
    const bool isEnd = state >= SpeechState::Ended;
    if (isEnd || (begin && state == SpeechState::Waiting)) {
      if (begin) expected += bytesOf(Samples(audio.begin() + *begin, audio.begin() + judged));
      regions += begin && isEnd;
      begin.reset();
      origin = judged;
      efsdetReset(*detector, false, true);
    }
  }
  ASSERT_EQ(regions, 3);

  const auto build = [&](ModelRig& rig) {
    rig.input("in").output("audio-pcm");
    rig.add("dup", "chan-dup", {{"element-size", 2}, {"max-chunk", 384}});
    rig.add("fbank", "feature-fbank", {{"config", bank}, {"use-log-energy", 1}});
    rig.add("drain", "pointwise1-lpf", {{"vector-size", int{constants.filterCount}}, {"coeff:0", 0}});
    rig.add("e", "vad-efsdet", settings);
    rig.add("reader", "probe", {{"element-size", 2}, {"max-chunk", 8000}});
    rig.chain({"in", "dup", "fbank", "drain"}).connect("fbank.log-energy", "e.log-energy");
    rig.connect("dup.sink:1", "e.audio-pcm").chain({"e", "reader", "audio-pcm"});
  };
  expectEveryWay(build, bytesOf(audio), {expected});
}

}  // namespace
}  // namespace vrn::test
