// The detector by itself: the history holds the very values that it judges, one element for each frame of 10 ms.
#include "core/container/keyed_values.h"
#include "speech/vad_marker.h"
#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

// Speech from frame 100 to 150. Every value is different, and none is 0.
Values utterance(size_t frames = 220) {
  Values values(frames);
  for (size_t i = 0; i < frames; ++i) values[i] = static_cast<int16_t>(1 + i + (i >= 100 && i < 150 ? 5000 : 0));
  return values;
}

Values slice(const Values& values, size_t from, size_t to, size_t zeros = 0) {
  Values part(values.begin() + from, values.begin() + to);
  part.resize(part.size() + zeros);
  return part;
}

class Detector : public ModelRig {
 public:
  explicit Detector(const Settings& more = {}, bool nestsHistory = false) {
    input("in").output("audio").output("token");
    BinBuilder home = nestsHistory ? addBin("history") : *this;
    home.add("history", "history-buffer", {{"element-size", 2}, {"max-chunk", 1}, {"buffer-size", 1}});
    if (nestsHistory) {
      home.input("in").output("out").chain({"in", "history", "out"});
      home.expose("history", {"element-size", "buffer-size", "first-index", "last-index", "from-index", "to-index",
                              "buffer-stream"});
    }
    add("vad", "vad1-energy",
        {{"start-offset-ms", 1000},
         {"mode", "dnn:0"},
         {"frame-size", 10},
         {"sample-rate", 8000},
         {"pass-through", 1},
         {"use-features", 1},
         {"buffer-name", ".history"},
         {"speech-threshold", 2000},
         {"silence-threshold", 1000},
         {"floor-threshold", 0},
         {"ignore-threshold", 0},
         {"trailing-silence", 500},
         {"endpoint-rc", 0}});
    for (const auto& [key, value] : more) set("vad." + key, value);
    chain({"in", "history", "vad", "audio"}).connect("vad.end-token", "token");
  }

  void collectMarkers() {
    probeRoot();
    output("markers").add("p", "probe", {{"element-size", int{sizeof(void*)}}}).chain({"vad.marker", "p", "markers"});
    Probe::of(element("p")).takesObjects = true;
    Probe::of(element("p")).afterPush = [this](DataFlowPort& in, DataFlowPort&) {
      for (const VadMarker* marker : in.as<VadMarker*>().first(in.moved))
        markers.emplace_back(marker->kind, marker->sample);
      return DataFlowRC::Ok;
    };
  }

  std::vector<std::pair<VadMarker::Kind, uint64_t>> markers;
};

TEST(Vad1Energy, ReportsARegionInEveryUnitAndGrowsTheHistoryToHoldIt) {
  Detector rig;
  std::vector<double> times;
  rig.on("vad.end", [&] {
    for (const char* key : {"vad.begin-ms", "vad.begin-sample", "vad.end-ms", "vad.end-sample"}) {
      times.push_back(rig.get<double>(key));
    }
    times.push_back(rig.get<int>("vad.begin-frame"));
  });
  rig.push(utterance());
  EXPECT_EQ(times, (std::vector<double>{1900, 15200, 2600, 20800, 190}));
  EXPECT_EQ(rig.take<int16_t>(), slice(utterance(), 90, 161));
  EXPECT_EQ(rig.take<char>(1), std::vector{'t'});
  EXPECT_EQ(refusalOf([&] { rig.get<double>("vad.begin-ms"); }).substr(0, 2), "36");
}

TEST(Vad1Energy, MarksARegionAndFollowsItWithZeros) {
  using enum VadMarker::Kind;
  Detector rig;
  rig.collectMarkers();
  rig.push(utterance());
  EXPECT_EQ(rig.markers, (decltype(rig.markers){{Begin, 15200}, {HoldOverReached, 20800}, {End, 20800}}));
  EXPECT_EQ(rig.take<int16_t>(), slice(utterance(), 90, 161, 33));
  EXPECT_EQ(rig.take<char>(1), std::vector{'t'});
}

TEST(Vad1Energy, TwoMarkersOfOnePushBothGoOut) {
  using enum VadMarker::Kind;
  Detector rig({{"emit-leading-silence", 1}, {"leading-silence", 0}});
  rig.collectMarkers();
  rig.push<int16_t>({1});
  EXPECT_EQ(rig.markers, (decltype(rig.markers){{Begin, 8000}, {Silence, 8000}}));
}

TEST(Vad1Energy, LeadingSilenceEndsWithTheHoldOverAndThenItsToken) {
  Detector rig({{"emit-leading-silence", 1}, {"leading-silence", 200}});
  rig.push(utterance(21));
  EXPECT_EQ(rig.take<char>(1), std::vector<char>{});
  rig.push<int16_t>({7}).finish();
  Values expected = slice(utterance(), 0, 21, 10);
  expected.push_back(7);
  EXPECT_EQ(rig.take<int16_t>(), expected);
  EXPECT_EQ(rig.take<char>(1), std::vector{'s'});
}

TEST(Vad1Energy, ABeginHandlerThatAsksForTheAudioGetsAllOfIt) {
  Detector rig(BinBuilder::Settings{{"pass-through", 0}});
  rig.set("history.buffer-size", 100);
  rig.on("vad.begin", [&] { rig.set("vad.pass-through", 1); });
  EXPECT_EQ(rig.push(utterance()).take<int16_t>(), slice(utterance(), 90, 161));
}

TEST(Vad1Energy, ReadsAHistoryThatABinOffersBySettings) {
  Detector rig({}, true);
  rig.set("history.element-size", 2).set("history.buffer-size", 1);
  EXPECT_EQ(rig.push(utterance()).take<int16_t>(), slice(utterance(), 90, 161));
}

TEST(Vad1Energy, TheContinuousModeKeepsPassingAudioAfterTheEnd) {
  Detector rig(BinBuilder::Settings{{"mode", "dnn:1"}});
  Values expected = slice(utterance(), 90, 161);
  std::ranges::copy(slice(utterance(), 201, 220), std::back_inserter(expected));
  EXPECT_EQ(rig.push(utterance()).take<int16_t>(), expected);
  EXPECT_EQ(rig.take<char>(1), std::vector<char>{});
}

TEST(Vad1Energy, TheContinuousModeReportsALeadingSilenceOnce) {
  Detector rig({{"mode", "dnn:1"}, {"leading-silence", 500}});
  int calls = 0;
  rig.on("vad.silence", [&] { ++calls; });
  rig.push(Values(100, 1));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rig.take<char>(1), std::vector{'s'});
}

TEST(Vad1Energy, AStreamThatEndsInAPauseStillEndsItsRegion) {
  Detector rig;
  double end = 0;
  rig.on("vad.end", [&] { end = rig.get<double>("vad.end-ms"); });
  rig.push(utterance(180)).finish();
  EXPECT_EQ(end, 2600);
}

TEST(Vad1Energy, PrimesAnotherElementWithTheMeanOfTheKnownSpeech) {
  Detector rig({{"energy-name", ".level"}, {"feature-buffer-name", ".history"}});
  rig.set("history.buffer-size", 200);
  rig.add("level", "constant-vector", {{"config", makeKeyed("key", Values{0})}});
  rig.set("vad.skip-to-ms", 950).set("vad.speech-begin-sample", 800).set("vad.speech-end-sample", 7280);
  rig.push(utterance(96));
  RcPtr<CntrObj> level;
  rig.check(dataFlowGetObject(rig.flow(), "level.config", level));
  EXPECT_EQ(valuesOf(*level->as<KeyedS16>())[0], 51);
}

TEST(Vad1Energy, RefusesWhatItCannotRunAndStopsWhereNoHandlerListens) {
  const auto refusal = [](const BinBuilder::Settings& more) {
    return refusalOf([&] { Detector(more).push(utterance()); });
  };
  EXPECT_EQ(refusal({{"frame-size", 0}}), "5 frame-size must be larger than zero, not 0.000000.");
  EXPECT_EQ(refusal({{"sample-rate", 0}}), "5 sample-rate must be larger than zero, not 0.");
  EXPECT_EQ(refusal({{"backoff", -1}}), "5 backoff must be larger than zero, not -1.");
  // Durations that would let no speech through.
  EXPECT_EQ(refusal({{"leading-silence", 4}}), "5 leading-silence must be >= 5, not 4.");
  EXPECT_EQ(refusal({{"max-recording", 0}, {"min-duration", 0}}), "5 max-recording must be >= 5, not 0.");
  EXPECT_EQ(refusal({{"max-recording", 300}, {"min-duration", 400}}),
            "5 min-duration must be at most max-recording (300 ms), not 400.");
  EXPECT_EQ(refusal({{"leading-silence", 5}, {"max-recording", 400}, {"min-duration", 400}}), "ok");
  EXPECT_EQ(refusal({{"mode", "dnn"}}),
            R"(3 mode must be "auto", "auto:1", "dnn:0", "dnn:1", "primed", or "primed:1", not "dnn")");
  EXPECT_EQ(refusal({{"buffer-name", ".nothing"}}).substr(0, 2), "37");
  EXPECT_EQ(refusal({{"endpoint-rc", 42}}).substr(0, 2), "42");
}

}  // namespace
}  // namespace vrn::test
