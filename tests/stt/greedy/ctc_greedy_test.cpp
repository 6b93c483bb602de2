#include "stt/greedy/ctc_greedy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vrn {
namespace {

const std::string_view kVocabulary[] = {"\u2581set", "ti", "mer", "\u2581a"};
constexpr size_t kWidth = 5;  // Four tokens and the blank.
constexpr int kBlank = 4;

// One frame per entry: the entry's index gets ln(p), every other index less.
std::vector<float> framesOf(const std::vector<int>& best, float p = 0.5f) {
  std::vector<float> tensor(best.size() * kWidth, -9.0f);
  for (size_t f = 0; f < best.size(); ++f) tensor[f * kWidth + static_cast<size_t>(best[f])] = std::log(p);
  return tensor;
}

CtcGreedyBuffer decided(const std::vector<int>& best, float p = 0.5f) {
  const std::vector<float> tensor = framesOf(best, p);
  CtcGreedyBuffer buffer;
  buffer.append(tensor, kWidth, 0, best.size(), 4);
  return buffer;
}

std::string textOf(const Vector<CtcWord>& words) { return std::string(ctcJoinWords(words, kCtcGreedyScoreScale).text); }

TEST(CtcGreedy, TakesTheFirstLargestValueAndTreatsHighIndicesAsBlank) {
  const float frame[] = {0.1f, 0.7f, 0.7f, 0.2f, 0.0f};
  EXPECT_EQ(ctcGreedyArgmax(frame, 4).token, 1);
  EXPECT_EQ(ctcGreedyArgmax(frame, 4).value, 0.7f);
  EXPECT_EQ(ctcGreedyArgmax(frame, 1).token, kCtcBlank);
  const float lowest[] = {-INFINITY, -INFINITY};
  EXPECT_EQ(ctcGreedyArgmax(lowest, 2).token, 0);  // Nothing beats the lowest float, so index 0 stands.
}

TEST(CtcGreedy, CollapsesFramesIntoPiecesAndWords) {
  const CtcGreedyGeometry geometry{4, 0};
  struct Case {
    std::vector<int> frames;
    std::string text;
  } cases[] = {
      {{0, 0, 0}, "set"},          {{0, kBlank, 0}, "set set"},  // A blank between two equal tokens makes two pieces.
      {{1, kBlank, 1, 1}, "titi"}, {{0, 1, 2, kBlank, 3}, "settimer a"},
      {{1, 2, 0}, "timer set"},  // A first word without the marker.
      {{kBlank, kBlank}, ""},      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textOf(ctcGreedyBuildWords(decided(c.frames), kVocabulary, "\u2581", geometry)), c.text);
  }
}

TEST(CtcGreedy, TimesAndScoresTheWords) {
  const CtcGreedyGeometry geometry{4, 2};
  // Frames: set . ti mer mer . a
  const Vector<CtcWord> words =
      ctcGreedyBuildWords(decided({0, kBlank, 1, 2, 2, kBlank, 3}, 0.6f), kVocabulary, "\u2581", geometry);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "settimer");
  EXPECT_EQ(words[0].begin, 0);        // 0 * 4 - 2, held at 0.
  EXPECT_EQ(words[0].end, 6 * 4 - 2);  // Where the next word begins.
  EXPECT_EQ(words[0].score, 6);        // Three pieces: 0.6^3 * 32 = 6.9
  EXPECT_EQ(words[1].text, "a");
  EXPECT_EQ(words[1].begin, 22);
  EXPECT_EQ(words[1].end, 22);  // A last word of one piece ends where it begins.
  EXPECT_EQ(words[1].score, 19);

  const CtcPhrase phrase = ctcJoinWords(words, kCtcGreedyScoreScale);
  EXPECT_EQ(phrase.text, "settimer a");
  EXPECT_EQ(phrase.begin, 0);
  EXPECT_EQ(phrase.end, 22);
  EXPECT_EQ(phrase.score, 3);  // 32 * (6 / 32) * (19 / 32) = 3.6

  const CtcPhrase empty = ctcJoinWords({}, kCtcGreedyScoreScale);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.score, 32);
}

TEST(CtcGreedy, HoldsTimesToSixteenBits) {
  EXPECT_EQ(ctcGreedyTime({4, 100}, 3), 0);
  EXPECT_EQ(ctcGreedyTime({4, 0}, 20000), 65535);
  EXPECT_EQ(ctcGreedyTime({4, -8}, 1), 12);
}

TEST(CtcGreedy, OverwritesTheTailOfTheBufferWithEachChunk) {
  CtcGreedyBuffer buffer;
  buffer.overwriteTail(framesOf({1, 1, 2}), kWidth, 2, 2, 4);  // Frames 1 and 2 into places 0 and 1.
  EXPECT_EQ(std::vector<int32_t>(buffer.tokens().begin(), buffer.tokens().end()), (std::vector<int32_t>{1, 2}));
  buffer.overwriteTail(framesOf({3, 0, kBlank}), kWidth, 3, 2, 4);  // Place 1 decided again, place 2 new.
  EXPECT_EQ(std::vector<int32_t>(buffer.tokens().begin(), buffer.tokens().end()),
            (std::vector<int32_t>{1, 0, kCtcBlank}));
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace vrn
