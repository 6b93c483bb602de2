// "spotaudio-segment", between two real spotters and with scripted results.
#include <numeric>

#include "search/result_rig.h"
#include "support/paths.h"
#include "support/tone_spotter.h"

namespace vrn::test {
namespace {

using Settings = BinBuilder::Settings;
using testing::ElementsAre;
using testing::HasSubstr;

// The channel "audio-pcm" -> "history" -> "switch", whose second output goes to the segmenter "e".
void addSwitch(BinBuilder& model, int historySize) {
  model.input("audio-pcm");
  model.add("history", "history-buffer", {{"element-size", 2}, {"buffer-size", historySize}, {"max-chunk", 160}});
  model.add("switch", "switch-dmx",
            {{"element-size-in:0", 2},
             {"element-size-out:0", 2},
             {"element-size-out:1", 2},
             {"stride-out:0", 1},
             {"stride-out:1", 0},
             {"max-chunk", 160}});
  model.chain({"audio-pcm", "history", "switch"});
}

void addSegmenter(BinBuilder& model, const Settings& more) {
  model.add("e", "spotaudio-segment",
            {{"buffer-name", ".history"},
             {"switch-name", ".switch"},
             {"backoff", 0},
             {"include-spot", 0},
             {"pass-through:0", 1},
             {"pass-through:1", 1},
             {"max-chunk", 160}});
  for (const auto& [key, value] : more) model.set("e." + key, value);
  model.connect("switch.out:1", "e.audio-pcm");
}

TEST(Segmenter, AWakeWordAndACommandRunThroughTheProgram) {
  dataFlowRegisterAll();
  ModelBuilder model("phrasespot");
  const auto addSpotter = [&](const std::string& name) {
    BinBuilder bin = model.addBin(name);
    addToneSpotter(bin);
    bin.output("spot-result").connect("decoder", "spot-result");
    bin.map("start-offset-ms", Key::StartOffsetMs, "decoder.start-offset-ms");
  };
  addSwitch(model, 16000);
  addSpotter("wake");
  addSegmenter(model, {{"backoff", 50}, {"pass-through:0", 0}});
  addSpotter("command");
  model.check(dataFlowMapSetting(model.element("command"), "listen-window", Key::ConfigInt32, nullptr));
  model.set("command.listen-window", 1);
  model.add("results", "spotfilter-callback", {{"pass-through", 0}});
  model.chain({"switch.out:0", "wake", "e.spot-result:0"}).chain({"e.audio-pcm", "command", "e.spot-result:1"});
  model.connect("e.spot-result:1", "results");
  model.map("^listen-begin", Key::Begin, "e.begin").map("^listen-end", Key::End, "e.end");
  model.map("^result", Key::Callback, "results.callback").map("score", Key::ResultDouble, "results.total-score");
  model.map("samples-per-second", Key::ResultInt32, "wake.features.samples-per-second");
  model.map("sample-count", Key::ResultDouble, "history.element-count");
  model.expose("results", {"text", "begin-ms", "end-ms", "begin-sample", "end-sample", "sv-score", "phrase-iterator",
                           "word-iterator", "phone-iterator"});

  // The first command begins before the wake word is reported. The second wake word is followed by nothing.
  const TempDir dir;
  model.save(dir / "two.task");
  writeFile(dir / "tones.raw", bytesOf(speakTones("...goon.no.......goon................no.goon.....")));
  const auto print = [&](const std::string& options) {
    const CommandResult result =
        runCommand(buildPath("bin/orrivox") + " -t " + dir / "two.task" + options + " - <" + dir / "tones.raw");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  };
  EXPECT_EQ(print(""), "   790   1000 no\n  3990   4400 go on\n");
  EXPECT_THAT(print(" -vv"), testing::AllOf(testing::StartsWith("   920 [^listen-begin]\n  1220 [^listen-end]\n"),
                                            HasSubstr("  2320 [^listen-begin]\n  3060 [^listen-end]\n"),
                                            HasSubstr("  4120 [^listen-begin]\n  4620 [^listen-end]\n")));

  // A backoff longer than the history replays all of it in one push, where each element on the way moves at most its
  // chunk a sweep, and a call that meets the end of a buffer or a partly filled frame of the command's moves less:
  // every chunk that the start allows replays the whole history, and one that could not is refused before the audio.
  // The history's chunk decides where its oldest sample lies when the wake word comes, and so the command's frame
  // grid: a begin may come a frame earlier.
  std::vector<std::string> chunks{"history.max-chunk=33", "switch.max-chunk=33", "e.max-chunk=240"};
  for (int chunk = 33; chunk <= 64; ++chunk) chunks.push_back("e.max-chunk=" + std::to_string(chunk));
  for (const std::string& chunk : chunks) {
    EXPECT_THAT(print(" -s e.backoff=2000 -s " + chunk),
                testing::MatchesRegex("   290    700 go on\n  16[89]0   2100 go on\n  36[89]0   3900 no\n"))
        << chunk;
  }
  const CommandResult refused = runCommand(buildPath("bin/orrivox") + " -t " + dir / "two.task" +
                                           " -s e.backoff=2000 -s e.max-chunk=17 - <" + dir / "tones.raw");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_THAT(refused.err, HasSubstr("max-chunk must be at least 33 for a history of 16000 elements, not 17."));
}

// Each sample of the audio is its own index. Results are put in by hand, through the bins "spotter" and "follower".
class SegmenterRig : public ResultRig {
 public:
  explicit SegmenterRig(const Settings& settings, std::optional<int> window = 1, int historySize = 16000) {
    addSwitch(*this, historySize);
    addRelay("spotter", {Key::StartOffsetMs});
    addSegmenter(*this, settings);
    addRelay("follower",
             {Key::StartOffsetMs, Key::SpeechEndMs, Key::SpeechBeginSample, Key::SpeechEndSample, Key::SkipToSample});
    if (window) {
      check(dataFlowMapSetting(element("follower"), "listen-window", Key::ConfigInt32, nullptr));
      set("follower.listen-window", *window);
    }
    set("e.bin-name", ".follower");
    input("spot").chain({"spot", "spotter", "e.spot-result:0"});
    input("answer").chain({"answer", "follower", "e.spot-result:1"});
    input("token").connect("token", "e.end-token");
    output("waiting").connect("switch.out:0", "waiting").output("segment").connect("e.audio-pcm", "segment");
    add("spots", "spotfilter-callback", {{"pass-through", 0}}).connect("e.spot-result:0", "spots");
    endWith("e.spot-result:1");
    on("spots.callback", [this] { heard.push_back("spot " + read("spots.text")); });
    on("e.begin", [this] { heard.push_back("begin"); });
    on("e.end", [this] { heard.push_back("end"); });
  }

  void play(size_t count) {
    Samples samples(count);
    for (int16_t& sample : samples) sample = next_++;
    push(samples);
  }

  // The samples that have left through an output, which must be consecutive.
  std::string range(size_t channel = 1) {
    finish();  // A replay can outlast the push that started it.
    const Samples samples = take<int16_t>(channel);
    if (samples.empty()) return "none";
    Samples expected(samples.size());
    std::iota(expected.begin(), expected.end(), samples.front());
    EXPECT_TRUE(samples == expected);
    return std::to_string(samples.front()) + "-" + std::to_string(samples.back() + 1);
  }

 private:
  void addRelay(const std::string& name, std::initializer_list<Key> keys) {
    BinBuilder bin = addBin(name);
    bin.input("in").output("out").add("relay", "spotfilter-epq", {{"enable", 0}, {"min-snr", 0}});
    bin.chain({"in", "relay", "out"});
    for (const Key key : keys) check(dataFlowMapSetting(bin.flow(), key, key, nullptr));
  }

  int16_t next_ = 0;
};

TEST(Segmenter, ReplaysFromThePhraseAndTellsEachSideItsTime) {
  struct Case {
    Settings settings;
    int historySize;
    const char* replayed;
    const char* startMs;
  };
  for (const Case& c : {Case{{}, 16000, "6400-8160", "400"},
                        Case{{{"backoff", 209}, {"start-offset-ms", 5}}, 16000, "3200-8160", "205"},
                        Case{{{"include-spot", 1}, {"backoff", 50}}, 16000, "800-8160", "50"},
                        Case{{{"include-spot", 1}}, 4000, "4000-8160", "250"}}) {
    SegmenterRig rig(c.settings, 1, c.historySize);
    rig.play(8000);
    rig.send(resultOf("wake", 10, 40), "spot");
    rig.play(160);
    EXPECT_EQ(rig.range(), c.replayed);
    EXPECT_EQ(rig.read("follower.start-offset-ms"), c.startMs);
    EXPECT_EQ(rig.range(0), "0-8000");
  }
}

TEST(Segmenter, StaysOpenUntilAFinalResult) {
  SegmenterRig rig({});
  const ResultPtr partial = resultOf("li", 41, 45);
  partial->set(DataFlowDecoderResult::kPartial);
  rig.play(8000);
  rig.send(resultOf("early", 1, 2), "answer");
  rig.send(resultOf("wake", 10, 40), "spot");
  rig.send(resultOf("again", 10, 45), "spot");
  rig.send(partial, "answer");
  rig.play(800);
  rig.send(resultOf("lights", 41, 50), "answer");
  EXPECT_EQ(rig.range(), "6400-8800");
  EXPECT_EQ(rig.read("spotter.start-offset-ms"), "550");

  rig.range(0);
  rig.play(800);
  EXPECT_EQ(rig.range(0), "8800-9600");
  EXPECT_THAT(rig.heard, ElementsAre("begin", "spot wake", "end", "lights 410 500"));
}

// A window shorter than the backoff ends the segment while the history is still being replayed. The spotter goes on
// with the audio that arrives from then on, which is where it is told that its audio starts, and does not hear the
// rest of the replay, wake word and all, a second time.
TEST(Segmenter, ASegmentThatEndsDuringTheReplayGivesTheSpotterOnlyNewAudio) {
  SegmenterRig rig({{"backoff", 400}, {"hold-over", 10}});
  rig.play(8000);
  EXPECT_EQ(rig.range(0), "0-8000");
  rig.send(resultOf("wake", 10, 40), "spot");
  rig.play(160);
  EXPECT_EQ(rig.range(), "0-6560");
  // Only the chunk that was already on its way from the history, and could not be taken back, comes before.
  rig.finish();
  const Samples waiting = rig.take<int16_t>(0);
  ASSERT_EQ(waiting.size(), 320U);
  EXPECT_EQ(waiting[159] + 1, waiting[0] + 160);
  EXPECT_EQ(waiting[160], 8000);
  EXPECT_EQ(waiting.back(), 8159);
  EXPECT_EQ(rig.read("spotter.start-offset-ms"), "500");
  EXPECT_THAT(rig.heard, ElementsAre("begin", "spot wake", "end"));
}

TEST(Segmenter, TheListeningWindowIsInSecondsOrMillisecondsUnlessAHoldOverReplacesIt) {
  const Settings longBackoffInFrames{{"use-features", 1}, {"frame-size", 10}, {"backoff", 5000}};
  for (const auto& [window, settings, passed] : {std::tuple<int, Settings, const char*>{1, {}, "6400-22400"},
                                                 {500, {}, "6400-14400"},
                                                 {500, {{"hold-over", 209}}, "6400-9600"},
                                                 {-3, {}, "6400-32000"},
                                                 {-3, longBackoffInFrames, "0-32000"}}) {
    SegmenterRig rig(settings, window);
    rig.play(8000);
    rig.send(resultOf("wake", 10, 40), "spot");
    rig.play(24000);
    EXPECT_EQ(rig.range(), passed);
    EXPECT_EQ(rig.heard.back() == "end", window > 0);
  }
}

TEST(Segmenter, WithLoopOnlyAnEndTokenCloses) {
  SegmenterRig rig({{"loop", 1}});
  rig.play(8000);
  rig.send(resultOf("wake", 10, 40), "spot");
  for (int i = 0; i < 2; ++i) rig.send(resultOf("up", 41, 50), "answer");
  rig.push(std::vector<char>{1}, 3);
  EXPECT_THAT(rig.heard, ElementsAre("begin", "spot wake", "up 410 500", "up 410 500", "end"));
}

TEST(Segmenter, WithFeaturesTheSpotterHearsAFruitlessWindowAgain) {
  SegmenterRig rig({{"use-features", 1}, {"frame-size", 10}, {"backoff", 30}, {"hold-over", 200}});
  rig.play(50);
  rig.send(resultOf("wake", 10, 40), "spot");
  rig.range(0);
  for (int i = 0; i < 20; ++i) rig.play(1);
  EXPECT_EQ(rig.range(), "37-60");
  EXPECT_EQ(rig.range(0), "41-70");
  EXPECT_EQ(rig.read("follower.start-offset-ms") + " " + rig.read("spotter.start-offset-ms"), "370 410");

  EXPECT_EQ(refusalOf([] {
              SegmenterRig({{"use-features", 1}}).init();
            }),
            "11 Configuration for \"frame-size\" not found.");
}

TEST(Segmenter, AnAlignerReleasesOrDropsTheHeldResult) {
  const auto hear = [](const char* verdict) {
    SegmenterRig rig({{"force-align", 1}, {"include-spot", 1}, {"hold-over", 20}});
    rig.play(8000);
    rig.send(resultOf("wake", 10, 40), "spot");
    EXPECT_EQ(rig.read("follower.speech-end-ms"), "320");
    rig.send(resultOf(verdict, 0, 30), "answer");
    return rig.heard;
  };
  EXPECT_THAT(hear("accept"), ElementsAre("begin", "end", "wake 100 400"));
  EXPECT_THAT(hear("reject"), ElementsAre("begin", "end"));
  EXPECT_EQ(refusalOf([&] { hear("maybe"); }),
            "1 Expecting \"accept\" or \"reject\" from aligner. Found \"maybe\" instead.");
}

TEST(Segmenter, ATranscriberThatHearsTheWakeWordKnowsItForOneSegment) {
  SegmenterRig rig({{"include-spot", 1}});
  rig.check(dataFlowMapSetting(rig.element("follower"), Key::WakeWordVocab, Key::WakeWordVocab, nullptr));
  rig.check(dataFlowMapSetting(rig.element("follower"), "include-leading-silence", Key::ConfigInt32, nullptr));
  rig.set("follower.include-leading-silence", 1);
  rig.set("e.stt-name", ".follower");
  const auto vocabulary = [&] {
    String text;
    rig.check(dataFlowGetString(rig.flow(), "follower.wake-word-vocab", text));
    return text;
  };
  const ResultPtr spot = resultOf("wake", 10, 40);
  spot->mappedLabel = "Wake";
  rig.play(8000);
  rig.send(spot, "spot");
  EXPECT_EQ(vocabulary(), "Wake");
  rig.send(resultOf("lights", 41, 50), "answer");
  EXPECT_EQ(vocabulary(), "");
  EXPECT_THAT(rig.heard, ElementsAre("begin", "spot wake", "end", "lights 410 500"));
}

TEST(Segmenter, WithStreamEndThereIsNoWindowAndTheFollowerKeepsItsTime) {
  SegmenterRig rig({{"raise-stream-end", 1}});
  rig.set("follower.start-offset-ms", 7);
  rig.play(8000);
  rig.send(resultOf("wake", 10, 40), "spot");
  rig.play(24000);
  EXPECT_EQ(rig.range(), "6400-32000");
  rig.push(std::vector<char>{1}, 3);
  EXPECT_EQ(rig.read("follower.start-offset-ms"), "7");
  EXPECT_EQ(rig.heard.back(), "end");
}

TEST(Segmenter, ASwitchThatCannotLeaveTheSpotterStopsThePush) {
  SegmenterRig rig({});
  rig.check(dataFlowMapSetting(rig.element("follower"), Key::StrideOut1, Key::StrideOut1, nullptr));
  rig.set("e.switch-name", ".follower");
  rig.play(8000);
  EXPECT_THAT(refusalOf([&] { rig.send(resultOf("wake", 10, 40), "spot"); }), testing::StartsWith("37 "));
}

TEST(Segmenter, ADetectorIsToldWhereThePhraseLies) {
  const auto marks = [](int historySize) {
    SegmenterRig rig({{"include-spot", 1}, {"backoff", 50}}, std::nullopt, historySize);
    rig.play(8000);
    rig.send(resultOf("wake", 10, 40), "spot");
    return rig.read("follower", {"speech-begin-sample", "speech-end-sample", "skip-to-sample"});
  };
  EXPECT_EQ(marks(16000), "800 5600 5600");
  EXPECT_THAT(refusalOf([&] { marks(4000); }), HasSubstr("audio-stream-size from 4000 to at least 6400 samples."));
}

TEST(Segmenter, RefusesSettingsThatCannotWork) {
  // A follow-on without a listening window must be a detector to be told where the phrase lies.
  EXPECT_EQ(refusalOf([] {
              SegmenterRig rig({{"include-spot", 1}}, std::nullopt);
              rig.set("e.bin-name", ".spotter");  // Which takes only a time.
              rig.play(100);
            }),
            "5 include-spot must be 0 for a follow-on that is not a speech detector: \"spotter\" has no "
            "speech-begin-sample.");
  EXPECT_EQ(refusalOf([] {
              SegmenterRig({{"start-offset-ms", -5000}}).play(100);
            }),
            "5 start-offset-ms must be >= 0, not -5000.");
  EXPECT_EQ(refusalOf([] { SegmenterRig({{"element-size", 0}}); }), "5 element-size must be positive, not 0.");
  // A wake word may replay the whole history in one push, a chunk a sweep, and a push has a limited number of sweeps.
  EXPECT_EQ(refusalOf([] {
              SegmenterRig({{"max-chunk", 32}}).play(100);
            }),
            "5 max-chunk must be at least 33 for a history of 16000 elements, not 32.");
  EXPECT_EQ(refusalOf([] {
              SegmenterRig({{"max-chunk", 0}}, 1, 1000).play(100);
            }),
            "5 max-chunk must be at least 3 for a history of 1000 elements, not 0.");
  // The history and the switch pass the replay on at most their own chunk a sweep.
  for (const char* element : {"history", "switch"}) {
    EXPECT_EQ(refusalOf([&] {
                SegmenterRig rig({});
                rig.set(std::string(element) + ".max-chunk", 32);
                rig.init();
              }),
              std::string("5 ") + element + ".max-chunk must be at least 33 for a history of 16000 elements, not 32.");
  }
  EXPECT_EQ(refusalOf([] { SegmenterRig({{"max-chunk", 33}}).play(100); }), "ok");
}

}  // namespace
}  // namespace vrn::test
