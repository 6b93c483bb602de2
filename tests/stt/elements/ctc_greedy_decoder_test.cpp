/*
 * Runs the "decoder-ctc-greedy" element in a small graph and compares the text and times it sends,
 * or the refusal it gives, with fixed strings. greedySettings is a complete set, and a test hands
 * GreedyRig just the settings that differ. Results reach the handler for partials first and the
 * one for final results behind it; both append to heard, so its order is the order of arrival. A
 * test that flushes pushes one more chunk afterwards and reads the final text once that chunk is
 * decoded.
 */
#include <gmock/gmock.h>

#include "stt/elements/ctc_rig.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Kind = VadMarker::Kind;
using Settings = BinBuilder::Settings;

Settings greedySettings() {
  return {{"config", makeKeyedStringArray("config", kTokens)},
          {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, kFrames, kValues})},
          {"context-before", 4},
          {"context-after", 4},
          {"feature-stride", 4},
          {"frames-per-logit", 4},
          {"frame-size", 10.0},
          {"sample-rate", 16000},
          {"special-token", makeKeyedString("special-token", "\u2581")}};
}

class GreedyRig : public CtcRig {
 public:
  explicit GreedyRig(const Settings& extra = {}, const std::string& without = "")
      : CtcRig("decoder-ctc-greedy", greedySettings(), extra, without) {
    // Partial results and final ones each have their own handler.
    add("partials", "spotfilter-callback", {{"pass-through", 1}, {"partial", 1}}).connect("decoder", "partials");
    add("out", "spotfilter-callback", {{"pass-through", 0}}).connect("partials", "out");
    // The prefix keeps the two kinds apart in heard, so a test that expects plain text also shows
    // that no partial result came.
    on("partials.callback", [this] { heard.push_back("partial " + read("partials", {"text", "begin-ms", "end-ms"})); });
    on("out.callback", [this] { heard.push_back(span()); });
  }

  // In left-context mode each chunk decides its last two frames: it revises the last token and adds one.
  void revise(const std::vector<std::pair<int, int>>& chunks) {
    for (const auto& [revised, added] : chunks) {
      // Frame 0 stays level at -5 because this mode does not decide it; frame 1 carries the
      // revised token and frame 2 the added one.
      std::vector<float> tensor(kFrames * kValues, -5.0f);
      tensor[kValues + static_cast<size_t>(revised)] = -0.1f;
      tensor[2 * kValues + static_cast<size_t>(added)] = -0.1f;
      push(tensor);
    }
  }
};

TEST(CtcGreedyDecoder, SendsTheTextOnceTheFlushHasDecodedTheLastChunk) {
  GreedyRig rig;
  rig.init();
  rig.say({0, kBlank, 1, 2, 2, kBlank, 3});
  EXPECT_THAT(rig.heard, IsEmpty());
  rig.send(DataFlowEvent::FlushStart);
  rig.say({kBlank});
  // Logit frame k is feature frame 4k - 4: "settimer" from 0 to where "a" begins, at 20 * 10 ms.
  EXPECT_THAT(rig.heard, ElementsAre("settimer a 0 200"));
  rig.say({0, 0});  // Swallowed until a reset.
  EXPECT_EQ(rig.heard.size(), 1u);
  // The reset also starts the frame count again: "a" below is at 0, not at the place it would have
  // after the earlier chunks.
  rig.send(DataFlowEvent::ResetPartial);
  rig.say({3, kBlank});
  rig.send(DataFlowEvent::FlushStart);
  rig.say({kBlank});
  EXPECT_EQ(rig.heard.back(), "a 0 0");
}

TEST(CtcGreedyDecoder, RevisesTheLeftContextOfEachChunk) {
  GreedyRig rig({{"left-context", 0}});
  rig.init();
  // The first chunk's revision lands before the utterance and is lost; "ti" becomes "▁a" when revised.
  rig.revise({{kBlank, 0}, {0, 1}, {3, 2}});
  rig.send(DataFlowEvent::FlushStart);
  // The flush chunk confirms "mer" and adds a blank, which leaves set, a, mer, blank. "mer" is
  // logit frame 2, and the word ends where its last piece begins, at 2 * 4 * 10 = 80 ms; no 4 is
  // subtracted in this mode.
  rig.revise({{2, kBlank}});
  EXPECT_THAT(rig.heard, ElementsAre("set amer 0 80"));
}

TEST(CtcGreedyDecoder, SendsPartialResultsAtTheInterval) {
  GreedyRig rig({{"interval", 80.0}});
  rig.init();
  // A chunk is four feature frames of 10 ms, so 80 ms pass with every second chunk: four chunks
  // give two partials. "mer" is logit frame 3, feature frame 4 * 3 - 4 = 8, hence the end at 80.
  rig.say({0, kBlank, 1, 2});
  EXPECT_THAT(rig.heard, ElementsAre("partial set 0 0", "partial settimer 0 80"));
}

TEST(CtcGreedyDecoder, EndsAtTheEndMarkerAndTimesFromTheBeginMarker) {
  GreedyRig rig;
  rig.init();
  rig.mark(Kind::Begin, 0, 1000);
  // The token comes in logit frame 1, which is feature frame 4 * 1 - 4 = 0, so the word begins
  // exactly at the marker's 1000 ms.
  rig.say({kBlank, 0, kBlank});
  // The end lies 5 feature frames of right context past sample 1280, 2080 samples, which three chunks cover.
  rig.mark(Kind::End, 1280);
  rig.say({kBlank});
  EXPECT_THAT(rig.heard, IsEmpty());
  rig.say({kBlank});
  EXPECT_THAT(rig.heard, ElementsAre("set 1000 1000"));
}

TEST(CtcGreedyDecoder, RefusesSettingsThatItCannotDecodeWith) {
  const std::pair<Settings, std::string> cases[] = {
      {{{"context-after", 0}}, "5 context-after value must be > 0, not 0."},
      {{{"frame-size", -1.0}}, "5 frame-size value must be > 0, not -1."},
      {{{"interval", -2.0}}, "5 interval must be >= 0, not -2.000."},
      {{{"hold-over", -1}}, "5 hold-over value must be >=0, not -1."},
  };
  // These values are refused on their own while the rig is being built; the next list needs init,
  // where the settings are checked against each other and against the shape.
  for (const auto& [settings, expected] : cases) {
    EXPECT_EQ(refusalOf([&] { GreedyRig{settings}; }), expected);
  }

  const std::pair<Settings, std::string> atInit[] = {
      {{{"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, 3})}},
       "input-shape must hold three values above 0: batch, frames and values per frame."},
      {{{"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, 2, 5})}},
       "The context settings read logit frames -1 to -1, outside the 2 frames of input-shape."},
      {{{"left-context", 8}}, "left-context 8 leaves logit frames of each chunk undecided."},
      {{{"left-context", 0}, {"input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, 1, 5})}},
       "left-context 0 reads 2 logit frames, more than the 1 frames of input-shape."},
  };
  for (const auto& [settings, expected] : atInit) {
    EXPECT_EQ(refusalOf([&] { GreedyRig(settings).init(); }), "5 " + expected);
  }
}

TEST(CtcGreedyDecoder, InitialisesAgainWhenTheShapeChanges) {
  GreedyRig rig;
  rig.init();
  // Two frames are too few for these context settings, as the init cases above show, so a refusal
  // at the next chunk proves that the new shape was checked again.
  rig.set("decoder.input-shape", makeKeyed("input-shape", std::vector<int64_t>{1, 2, 5}));
  EXPECT_THAT(refusalOf([&] { rig.say({0}); }), testing::StartsWith("5 "));
}

TEST(CtcGreedyDecoder, HandsItsHoldOverToTheVoiceActivityElementsAtLoad) {
  for (const int holdOver : {0, 100}) {
    GreedyRig rig({{"hold-over", holdOver}, {"hold-over-pad", 20}});
    rig.check(dataFlowMapSetting(rig.flow(), "hold-over", Key::ConfigInt32, nullptr));
    // The 7 tells an untouched setting from a written one: a hold-over of 0 leaves it, while 100
    // plus the pad of 20 replaces it with 120.
    rig.set("hold-over", 7);
    rig.send(DataFlowEvent::LoadComplete);
    EXPECT_EQ(rig.get<int>("hold-over"), holdOver == 0 ? 7 : 120);
  }
  // Where nobody takes it, the load still succeeds.
  GreedyRig rig({{"hold-over", 100}});
  rig.send(DataFlowEvent::LoadComplete);
  rig.init();
}

TEST(CtcGreedyDecoder, AsksForItsSettingsInOrder) {
  EXPECT_EQ(refusalOf([&] { GreedyRig({}, "config").init(); }), "11 Configuration for \"config\" not found.");
}

}  // namespace
}  // namespace vrn::test
