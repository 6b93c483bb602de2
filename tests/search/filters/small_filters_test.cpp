/*
 * Puts one filter at a time into a small flow, sends hand-made results through it and checks which
 * come out, and with what scores, console text or mapped settings. The flow has to be built, by
 * use() or by a test's own wiring, before passes() can send anything. passes() judges by the rig's
 * heard record, which it clears first, so its answer is about one result. Several filters remember
 * earlier results, so the order of calls within a test is part of what it checks.
 */
#include "search/result_rig.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

struct Filters : testing::Test, ResultRig {
  void use(const std::string& type, const Settings& settings) {
    input("in").add("filter", type, settings).connect("in", "filter");
    endWith("filter");
  }

  // The caller must hold the one reference to the result: a count of 1 afterwards then shows that
  // the flow has let go of it. A second pointer kept by a test would fail here whatever the filter
  // did.
  bool passes(const ResultPtr& result) {
    heard.clear();
    send(result);
    EXPECT_EQ(rcRefCount(result.get()), 1);
    return !heard.empty();
  }
};

TEST_F(Filters, PrintShowsOneHeaderAndTheChosenLevelsThatExist) {
  use("spotfilter-print",
      {{"pass-through", 1}, {"print-phrase", 2}, {"print-word", 1}, {"print-phone", 1}, {"print-model", 1}});
  const ResultPtr result = resultOf("go", 2, 5);
  result->frameOffset = 10;
  result->words->totalScore = 80;
  result->words->svScore = 4096;
  result->models = listOf({{2, 3, -48, 0, 0, "g"}, {3, 5, 0, 0, 0, "o"}});

  test::ConsoleCapture captured;
  EXPECT_TRUE(passes(result));
  // Scores print divided by 32, so 80 gives 2.50 and -48 gives -1.50, and svScore divided by 8192,
  // so 4096 gives 0.50. Frames 2 and 5 get the offset of 10 and print as 12 and 15, which at 10 ms
  // a frame are 120ms and 150ms.
  EXPECT_EQ(captured.out,
            "totalScore =   2.50, durScore =   0.00, svScore=  0.50\n"
            "SNR = 0.000000, signalEnergy = 0.000000, noiseEnergy = 0.000000\n"
            "word:\n"
            "  00   12  120ms   15  150ms (  0.00) go\n"
            "model:\n"
            "  00   12  120ms   13  130ms ( -1.50) g\n"
            "  01   13  130ms   15  150ms (  0.00) o\n");

  // A setting takes effect at the next start; then the same result is printed but goes no further.
  set("filter.pass-through", 0);
  init();
  test::ConsoleCapture quiet;
  EXPECT_FALSE(passes(result));
  EXPECT_NE(quiet.out, "");
}

TEST_F(Filters, OverlapHoldsResultsBackUntilTheDelayHasPassed) {
  // The outcomes fit a delay cut to whole 10 ms frames and a start that must lie beyond the last
  // passed end plus that delay. -1 gives 0 frames, so after end 20 a start at 20 is refused and 21
  // passes; 109 gives 10, so after end 30 it takes 41. Refused results, such as the one that ends
  // at 90, do not move the end.
  use("spotfilter-overlap", {{"delay", -1}});
  EXPECT_TRUE(passes(resultOf("a", 0, 20)));
  EXPECT_FALSE(passes(resultOf("a", 20, 90)));
  EXPECT_TRUE(passes(resultOf("a", 21, 30)));
  set("filter.delay", 109);
  EXPECT_FALSE(passes(resultOf("a", 40, 50)));
  EXPECT_TRUE(passes(resultOf("a", 41, 50)));
  EXPECT_FALSE(passes(makeRc<DataFlowDecoderResult>()));
  send(DataFlowEvent::ResetPartial);
  EXPECT_TRUE(passes(resultOf("a", 0, 20)));
}

TEST_F(Filters, SpeakerScoreMustReachTheThreshold) {
  use("spotfilter-svscore", {{"threshold", 0.5}});
  // The refused value leaves 0.5 in force, which the loop below relies on.
  EXPECT_EQ(refusalOf([&] { set("filter.threshold", 1.5); }), "5 threshold must be between 0 and 1, not 1.500.");
  for (const double score : {0.49, 0.5, 1.0}) {
    const ResultPtr result = resultOf("a", 0, 1);
    result->svScore = score;
    EXPECT_EQ(passes(result), score >= 0.5);
  }
}

TEST_F(Filters, TimeCountsFromTheLastResultOfTheOtherInput) {
  input("in").input("other").add("filter", "spotfilter2-time", {{"duration", 500}});
  connect("in", "filter").connect("other", "filter.spot-result:1");
  endWith("filter");

  // The end of a result is what counts, as these all start at 0. 500 ms are 50 frames: after the
  // other input's end at 100, an end at 140 is too early and 150 is just enough. After the full
  // reset even an end at frame 1 passes, unlike the 49 here, so this refusal has to be checked
  // before the reset.
  EXPECT_FALSE(passes(resultOf("a", 0, 49)));
  send(resultOf("b", 0, 100), "other");
  EXPECT_FALSE(passes(resultOf("a", 0, 140)));
  EXPECT_TRUE(passes(resultOf("a", 0, 150)));
  send(DataFlowEvent::ResetFull);
  EXPECT_TRUE(passes(resultOf("a", 0, 1)));
}

TEST_F(Filters, ANearMissLowersTheThresholdUntilTheNextResultOrForAWhile) {
  // The first entry alone spells out std::pair, because the element type is deduced from it and
  // the braced entries convert to it.
  for (const auto& [name, kind] : {std::pair{"point", Key::ConfigInt32},
                                   {"offset", Key::ConfigDouble},
                                   {"count", Key::ConfigDouble},
                                   {"^samples", Key::Callback}}) {
    check(dataFlowMapSetting(flow(), name, kind, nullptr));
  }
  use("spotfilter-dynthresh", {{"operating-point-key", ".point"},
                               {"score-offset-key", ".offset"},
                               {"sample-count-key", ".count"},
                               {"sample-event-key", ".^samples"},
                               {"sample-rate-setting", ".samples-per-second"},
                               {"duration", 1000},
                               {"operating-point", 3},
                               {"operating-point:1", 7},
                               {"score-offset", 0.5},
                               {"threshold", 2}});
  const auto state = [&] { return read("point") + " " + read("offset"); };
  const auto scoring = [](int32_t score) {
    ResultPtr result = resultOf("a", 0, 1);
    result->phrase->durScore = result->phrase->totalScore = score;
    return result;
  };
  int ticks = 0;
  on("filter.callback", [&] { ++ticks; });
  // Writing the count alone is not enough: the handler call is what makes the filter look at it.
  const auto stateAt = [&](double count) {
    set("count", count);
    check(dataFlowInvokeHandler(flow(), "^samples"));
    return state();
  };
  // At rest the offset is the threshold plus the score offset, 2 + 0.5, and the point is the plain
  // one. After a near miss the offset is 0.5 alone and the point is the one set under ":1".
  EXPECT_EQ(stateAt(UINT32_MAX - 100), "3 2.5");

  const ResultPtr good = scoring(100);
  EXPECT_TRUE(passes(good));
  // The threshold is taken off a passed score in steps of 32: 100 - 2 * 32 = 36. That makes 64 the
  // limit, so the 63 below misses by one, while 1 is enough once the threshold is lowered.
  EXPECT_THAT((std::array{good->phrase->durScore, good->phrase->totalScore}), ElementsAre(36, 36));

  EXPECT_FALSE(passes(scoring(63)));
  EXPECT_EQ(state(), "7 0.5");
  EXPECT_TRUE(passes(scoring(1)));
  EXPECT_EQ(state(), "3 2.5");

  EXPECT_FALSE(passes(scoring(50)));
  set("filter.operating-point:1", 8);
  // The near miss came at a count of UINT32_MAX - 100, so 15899 is 101 + 15899 = 16000 samples
  // later and still lowered, and 15900 is the first count past the duration.
  EXPECT_EQ(stateAt(15899), "8 0.5");  // The counter has wrapped.
  EXPECT_EQ(stateAt(15900), "3 2.5");
  EXPECT_EQ(ticks, 3);

  EXPECT_FALSE(passes(scoring(50)));
  send(DataFlowEvent::ResetFull);
  EXPECT_EQ(state(), "3 2.5");

  set("filter.operating-point-key", ".nowhere");
  EXPECT_THAT(refusalOf([&] { send(scoring(0)); }), testing::StartsWith("37 "));
}

}  // namespace
}  // namespace vrn::test
