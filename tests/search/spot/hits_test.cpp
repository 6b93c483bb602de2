/*
 * Feeds scripts of sounds to a search, one letter a frame of 10 ms, and compares the frame, times
 * and scores of the hits with exact values. With the usual settings a matching frame earns 58, a
 * wrong one costs 311 and entering a phrase costs 200, so four frames each of a, b and c give 12 x
 * 58 - 200 = 496. Times run from the first frame to the one after the last. Tests fill the
 * builder, call start() and then play(); start() runs a model that was edited after its build as
 * it is.
 */
#include <gmock/gmock.h>

#include "search/spot/spotting.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class SpotHits : public testing::Test, public Spotting {
 protected:
  // "frame: words" for each hit.
  std::vector<std::string> hear(std::string_view script, const HitRequest& request = {}) {
    std::vector<std::string> lines;
    for (const Heard& hit : play(script, request)) lines.push_back(std::to_string(hit.frame) + ": " + hit.words);
    return lines;
  }

  // Two speakers' models of one phrase. They score alike, and are verified by the outputs of "e" and "f".
  void addTwoSpeakers(const char* first, const char* second) {
    builder.flags |= kSearchSpeakerVerification;
    // The entry score of -190 against the usual -200 puts the first speaker 10 ahead, which
    // decides when the speaker scores do not.
    builder.addPhrase({{first, {"a", "b", "c"}}}, {.entryScore = -190});
    builder.addPhrase({{second, {"a", "b", "c"}}});
    for (size_t state = 0; state < builder.states.size(); ++state) {
      builder.states[state].flags = kStateVerifiesSpeaker;
      builder.states[state].model.svOutput = state < 3 ? 5 : 6;
    }
  }

  // The hits' labels and speaker scores.
  std::vector<std::pair<std::string, int>> hearSpeakers(int16_t first, int16_t second) {
    std::vector<std::pair<std::string, int>> heard;
    for (const char sound : kSaysAbc) {
      fillFrame(frames.input, sound == '.' ? 0 : sound - 'a' + 1);
      frames.input[5] = first;
      frames.input[6] = second;
      searchProcessFrame(*search);
      if (const SpotHit hit = searchGetResult(*search)) heard.emplace_back(hit.words->firstLabel(), hit.words->svScore);
    }
    return heard;
  }
};

TEST_F(SpotHits, ComeOnceAfterTheListeningDelay) {
  builder.addPhrase({{"ab", {"a", "b"}}, {"c", {"c"}}});
  // 39 ms make three whole frames. The last c is frame 16, so the hit comes in frame 19.
  start(usualSettings(ListeningDelay::ofMs(39)));
  EXPECT_THAT(hear(kSaysAbc), ElementsAre("19: ab 5-13 264, c 13-17 232"));

  const HitLists& lists = search->state().pending.lists;
  searchReset(*search, true);
  // Stops at frame 19, in which the hit comes, so that the pending lists still hold it.
  play(kSaysAbc.substr(0, 20));
  EXPECT_EQ(describe(&lists.phones), "a 5-9 32, b 9-13 232, c 13-17 232");
  EXPECT_EQ(lists.words.segments[1].id, 1);
  EXPECT_EQ(lists.phones.segments[2].id, 3);
  EXPECT_EQ(lists.states.segments[2].id, 3);
  EXPECT_EQ(lists.words.durScore, 496);
  EXPECT_EQ(lists.words.svScore, SeglistScores::kFullSvScore);
  EXPECT_EQ(lists.words.confidence, SeglistScores::kNoConfidence);
}

TEST_F(SpotHits, ComeInEveryFrameWithADelayOfZero) {
  builder.addPhrase(kAbc);
  start(usualSettings(ListeningDelay::ofMs(0)));
  // The phrase first passes at its first c, with 9 x 58 - 200 = 322. The silent frame 17 takes 311
  // off 496, and another would leave -126, so the hits stop there.
  EXPECT_THAT(hear(kSaysAbc), ElementsAre("13: abc 5-14 322", "14: abc 5-15 380", "15: abc 5-16 438",
                                          "16: abc 5-17 496", "17: abc 5-18 185"));
}

TEST_F(SpotHits, CanBeFlushedBoundedOrTakenAtAnyScore) {
  builder.addPhrase(kAbc);
  start(usualSettings(ListeningDelay::ofMs(1000)));
  EXPECT_THAT(hear(kSaysAbc), IsEmpty());
  // The delay of 100 frames outlasts the script of 37, and the flush in the next frame brings the
  // hit out.
  EXPECT_THAT(hear(".", {.flush = true}), ElementsAre("37: abc 5-17 496"));

  start(usualSettings(ListeningDelay::ofMs(0)));
  play(kSaysAbc.substr(0, 13));
  // A hit has to score below the bound, which then becomes its score: 322 is under 323, but the
  // next frame's 380 is not under 322, so there is no hit and the bound becomes 0.
  int32_t bound = 323;
  EXPECT_THAT(hear("c", {.scoreBound = &bound}), SizeIs(1));
  EXPECT_EQ(bound, 322);
  EXPECT_THAT(hear("c", {.scoreBound = &bound}), IsEmpty());
  EXPECT_EQ(bound, 0);

  start();
  EXPECT_THAT(hear("aabb......"), IsEmpty());
  start();
  EXPECT_THAT(hear("aabb......", {.anyScore = true}), ElementsAre("7: abc 0-5 -279"));
}

TEST_F(SpotHits, MustNotOverlapTheLastUnlessAllAreAccepted) {
  builder.addPhrase(kAbc);
  builder.addPhrase({{"cdef", {"c", "d", "e", "f"}}});
  const std::string script = "aaaabbbbccccddddeeeeffff......";
  start();
  EXPECT_THAT(hear(script), ElementsAre("14: abc 0-12 496"));
  start().configure({.alwaysAccept = true});
  EXPECT_THAT(hear(script), ElementsAre("14: abc 0-12 496", "26: cdef 8-24 728"));
}

TEST_F(SpotHits, WithoutADelayAreBlockedByRepeatsAndDecoys) {
  builder.addPhrase(kAbc);
  builder.addPhrase({{"nota#abc", {"d", "e", "f"}}});
  const std::string abc = "aaaabbbbcccc.";
  const std::string decoy = "ddddeeeeffff.";
  const std::string pause(30, '.');

  start(usualSettings(ListeningDelay::none()));
  // The second abc would be heard at frame 21, too soon after the first. The one at 56 and the
  // decoy at 99 each follow a pause of 30 frames.
  EXPECT_THAT(hear(abc + abc + pause + abc + pause + decoy),
              ElementsAre("8: abc 0-9 322", "64: abc 56-65 322", "107: nota#abc 99-108 322"));

  setArray(model->wordGroups, model->wordGroupCount, std::array{0, 0});
  start(usualSettings(ListeningDelay::none()));
  // With both words in group 0 the decoy is not reported, and the abc right after it is held back
  // too.
  EXPECT_THAT(hear(decoy + abc + pause + abc), ElementsAre("64: abc 56-65 322"));
}

TEST_F(SpotHits, AsSoonAsPossibleWaitOnlyWhileALongerPhraseCouldWin) {
  builder.addPhrase(kAbc);
  builder.addPhrase({{"abcde", {"a", "b", "c", "d", "e"}}});
  // The first five bonuses are those of abcde from its last state back: 0 at the end, 200 x 1.1 x
  // 1/4 + 50 = 105 one state earlier, and 270 at the start. Those of abc follow.
  start(usualSettings(ListeningDelay::asap()));
  // Entry score -200 x slope 1.1 x the share of the phrase that is left, plus 50.
  EXPECT_THAT(search->state().asapBonus, ElementsAre(0, 105, 160, 215, 270, 0, 160, 270));
  // abc is complete after frame 11, but abcde keeps growing and the hit waits for it. When silence
  // follows instead, abc comes at frame 12, and a limit of 20 ms lets it out at frame 14.
  EXPECT_THAT(hear("aaaabbbbccccddddeeee....."), ElementsAre("20: abcde 0-20 960"));
  EXPECT_EQ(search->state().pending.lists.states.segments.back().stateNumber, 0);

  searchReset(*search);
  EXPECT_THAT(hear("aaaabbbbcccc....."), ElementsAre("12: abc 0-12 496"));

  searchReset(*search);
  ASSERT_TRUE(searchSetupAsap(*search, {.maxExtensionMs = 20}));
  EXPECT_THAT(hear("aaaabbbbccccddddeeee....."), ElementsAre("14: abc 0-12 496"));
}

// A state that leads nowhere has nothing ahead of it and leaves the states before it as they were. Without entry
// scores there is nothing to earn back, and only the offset is left.
TEST_F(SpotHits, AsSoonAsPossibleBonusesStandDeadEndsAndMissingEntryScores) {
  builder.addPhrase(kAbc);
  builder.states.push_back({.model = builder.states[1].model});
  // b now leads to c and to the dead end, which itself gets 0, while a and b keep the 270 and 160
  // of a plain abc.
  builder.states[1].successors.push_back(3);
  start(usualSettings(ListeningDelay::asap()));
  EXPECT_THAT(search->state().asapBonus, ElementsAre(0, 0, 160, 270));

  builder.anchored = true;
  model = builder.build();
  start(usualSettings(ListeningDelay::asap()));
  EXPECT_THAT(search->state().asapBonus, ElementsAre(0, 0, 50, 50));
}

TEST_F(SpotHits, SurviveATurnToAsSoonAsPossibleInMidPhrase) {
  builder.addPhrase(kAbc);
  for (const ResultFlags resultFlags : {ResultFlags(), ResultFlags(ResultFlag::States)}) {
    SearchSettings settings = usualSettings();
    settings.resultFlags = resultFlags;
    start(settings);
    EXPECT_EQ(search->state().trace.isNarrow(), resultFlags == ResultFlags());
    play("aaaabb");
    ASSERT_TRUE(searchConfigure(*search, {.delay = ListeningDelay::asap()}));
    EXPECT_THAT(hear("bbcccc."), ElementsAre("12: abc 0-12 496"));
    // Without the States flag the states passed before the switch are not kept, and the list
    // begins with b, in which the switch came. The word's times and score survive either way.
    EXPECT_EQ(search->state().pending.lists.states.firstLabel(), resultFlags.has(ResultFlag::States) ? "a" : "b");
  }
}

TEST_F(SpotHits, LoseScoreOrAreDroppedForUnevenPhones) {
  builder.addPhrase(kAbc, {.minDur = 1, .maxDur = 20});
  model = builder.build();
  setArray(model->durationWeights, model->durationWeightCount, std::array{280});
  start();
  EXPECT_NEAR(play(kSaysAbc).at(0).scores.durScore, 496, 1);
  // Again 12 matching frames worth 496, but the phones last 1, 10 and 1 frames, so the loss comes
  // from their uneven lengths. The weight of 400 below takes away enough for the hit to be
  // dropped.
  EXPECT_THAT(play("abbbbbbbbbbc....").at(0).scores.durScore, testing::AllOf(testing::Gt(0), testing::Lt(100)));

  model->durationWeights[0] = 400;
  start();
  EXPECT_THAT(play("abbbbbbbbbbc...."), IsEmpty());

  model->namesCrcs[0] = kNoNamesCrc;
  start();
  EXPECT_EQ(play("abbbbbbbbbbc....").at(0).scores.durScore, 496);
  EXPECT_EQ(search->state().pending.lists.states.firstLabel(), "nope!");
}

TEST_F(SpotHits, GoToTheBestVerifiedSpeaker) {
  addTwoSpeakers("ann/abc", "bob/abc");
  start();
  EXPECT_THAT(hearSpeakers(-512, 512), ElementsAre(std::pair("bob/abc", 6144)));
  EXPECT_THAT(hearSpeakers(0, 0), ElementsAre(std::pair("ann/abc", SeglistScores::kFullSvScore)));  // No frame counts.

  model->nnsvThreshold = -1;
  start();
  EXPECT_THAT(hearSpeakers(-1024, 3000), ElementsAre(std::pair("bob/abc", SeglistScores::kFullSvScore)));
  // -1024 beats -2048, and swapping the two outputs, as at the end of this test, gives the other
  // speaker the same 3008.
  EXPECT_THAT(hearSpeakers(-1024, -2048), ElementsAre(std::pair("ann/abc", 3008)));

  ASSERT_TRUE(searchConfigure(*search, {.speakerVerification = false}));
  EXPECT_THAT(hearSpeakers(-1024, 0), ElementsAre(std::pair("ann/abc", SeglistScores::kFullSvScore)));
  ASSERT_TRUE(searchConfigure(*search, {.speakerVerification = true}));
  EXPECT_THAT(hearSpeakers(-2048, -1024), ElementsAre(std::pair("bob/abc", 3008)));
}

TEST_F(SpotHits, ASpeakerScoreOfTheUnsupportedKindIsReportedOnceAFrame) {
  addTwoSpeakers("ann/abc", "bob/abc");
  builder.flags = kSearchSpeakerVerification;  // Without offset mode.
  builder.anchored = true;
  model = builder.build();
  model->nnsvThreshold = 0;
  start();
  ConsoleCapture captured;
  hearSpeakers(-512, 512);
  std::string expected;
  for (size_t frame = 0; frame < kSaysAbc.size(); ++frame) {
    expected += "ERROR: nnsv SV not implemented for this block of legacy code\n";
  }
  EXPECT_EQ(captured.out, expected);
}

TEST_F(SpotHits, OfOneSpeakerGoByTheAcousticScore) {
  addTwoSpeakers("ann/one", "ann/two");
  start();
  // Both labels begin with "ann/", so the higher output of the second does not count, and the
  // better entry score decides.
  EXPECT_THAT(hearSpeakers(-512, 512), ElementsAre(std::pair("ann/one", 2048)));

  model = searchfCDupWithoutSV(*model);
  EXPECT_FALSE(searchConfigure(start(), {.speakerVerification = true}));
}

TEST_F(SpotHits, NeedAWordLabelButNoPhoneLabels) {
  builder.addPhrase(kAbc);
  builder.addPhrase({{"def", {"d", "e", "f"}}});
  for (SearchBuilder::State& state : builder.states) state.phones.clear();
  // Leaves the last state of "def" without a word, so that phrase is not reported and the second
  // hit is the next abc, at 37 + 17 + 5 = 59.
  builder.states.back().words.clear();
  start();
  const std::vector<Heard> heard = play(kSaysAbc + "ddddeeeeffff....." + kSaysAbc);
  ASSERT_THAT(heard, SizeIs(2));
  EXPECT_EQ(heard[1].words, "abc 59-71 496");
  EXPECT_EQ(heard[1].phones, "absent");
}

TEST_F(SpotHits, OfAnAnchoredSearchAreSetAgainstTheBackground) {
  builder.anchored = true;
  builder.addPhrase({{"a", {"a"}}, {"b", {"b"}}}, {.scoreOffset = 0});
  start();
  // Scores are the inputs divided by 32: a gets -10 a frame, b -30 and the background -20. Over
  // eight frames the path and the background both come to -160, a ratio of 1, written as 4096.
  for (int frame = 0; frame < 8; ++frame) {
    std::ranges::fill(frames.input, kAcousticFloor);
    frames.input[frame < 4 ? 1 : 2] = frame < 4 ? -320 : -960;
    frames.input[backgroundOutput(*model)] = -640;
    searchProcessFrame(*search);
    EXPECT_FALSE(searchGetResult(*search));
    EXPECT_EQ(searchFinalIsBest(*search), frame >= 4);
  }

  const Alignment plain = searchGetResultAt(*search);
  EXPECT_EQ(describe(plain.words.get()), "a 0-4 -40, b 4-8 -120");
  EXPECT_EQ(plain.garbageRatio, 4096);
  EXPECT_FALSE(searchGetResultAt(*search, -160));
  EXPECT_TRUE(searchGetResultAt(*search, -159));
  // b's -120 is worse than the background's -80 and is replaced, while a's -40 is better and
  // stays. As ratios they are 80/40 and 80/120 of 4096.
  EXPECT_EQ(describe(searchGetResultAt(*search, 1, GarbageMode::Replace).words.get()), "a 0-4 -40, *garbage 4-8 -80");
  EXPECT_EQ(describe(searchGetResultAt(*search, 1, GarbageMode::Ratio).phones.get()), "a 0-4 8192, b 4-8 2730");
  // Just frames 6 and 7 have been heard, at -20 each; the end is cut to what exists.
  EXPECT_EQ(searchGarbageSum(*search, 6, 100), -40);
  EXPECT_FLOAT_EQ(searchGarbageRatio(*search), 1);
  EXPECT_TRUE(searchGetResultAt(*search, 0));  // Takes the only final state, whose score now means nothing.
  EXPECT_EQ(searchGarbageRatio(*search), 0);
}

TEST_F(SpotHits, CanBeAlignedByASpottingSearchToo) {
  builder.addPhrase(kAbc);
  start();
  play(kSaysAbc.substr(0, 17));
  EXPECT_EQ(describe(searchGetResultAt(*search).words.get()), "dummy 0-5 0, abc 5-17 496");
  EXPECT_EQ(searchGarbageSum(*search, 0, 17), 0);
}

}  // namespace
}  // namespace vrn::test
