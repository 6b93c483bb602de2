/*
 * Tests the CTC beam search against answers reached another way: an exhaustive scoring of short
 * inputs, the greedy decoder, and results worked out by hand. A typical test builds a decoder,
 * sets its vocabulary, creates and resets a beam, feeds it one frame at a time and reads the words
 * with getBeamResult. Each frame holds one value per token and a last one for the blank, whose
 * index is the vocabulary size. consumeLogit normalises the frame in place, so the greedy
 * comparison hands it copies and the exhaustive one reads what it leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stt/beam/ctc_beam_decoder.h"
#include "stt/greedy/ctc_greedy.h"
#include "support/paths.h"

namespace vrn {
namespace {

std::string readModel(const std::string& name) {
  return test::readFile(test::sourcePath("tests/stt/data/kenlm/binary/" + name));
}

// The span borrows the string's bytes, so the string has to outlive whatever reads the span. The
// callers keep the model in a local declared before the decoder; a temporary string would leave
// the span dangling.
std::span<const uint8_t> spanOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

BeamParameters wide(size_t topN, float alpha, float beta) {
  BeamParameters p;
  // Next to nothing is pruned at these limits: the exhaustive test has at most 4^6 = 4096
  // alignments, far below 100000, and a margin of 1e6 dwarfs its score gaps. What still removes
  // hypotheses is the merge of those with equal recent text.
  p.maxBeamWidth = 100000;
  p.pruneLog = 1e6f;
  p.alpha = alpha;
  p.beta = beta;
  p.topN = topN;
  p.wordLevel = 0;
  return p;
}

// A word-level beam that rewards the spoken forms of a custom vocabulary, and a line that gives it some.
BeamParameters spokenForms(float beta) {
  BeamParameters p = wide(4, 1, beta);
  p.maxBeamWidth = 8;
  p.wordLevel = 1;
  p.cvReward = 2;
  return p;
}
// The form before the comma is what the result shows; the form after it is what the tokens have to
// spell.
constexpr const char* kNewYork = "New York, new york";

uint64_t mainBeam(CtcBeamDecoder& decoder, const BeamParameters& parameters) {
  uint64_t id = 0;
  EXPECT_TRUE(decoder.createBeam("main", parameters, id));
  // The reset leaves the beam with one starting entry for the first frame to extend.
  decoder.resetBeam(id);
  return id;
}

std::string textOf(const BeamEntry& entry) {
  std::string text;
  for (const WordRecord& word : wordsOf(entry)) text += word.text;
  return text;
}

// Every alignment of the frames, scored in double precision: the oracle of the search.
struct Exhaustive {
  // Several alignments can spell one text: over two frames, "a a", "a blank" and "blank a" all
  // give "a", each with its own score.
  std::map<std::string, std::vector<double>> scoresByText;
  std::string bestText;
  double bestScore = -INFINITY;
  std::vector<int> bestPath;
};

// Scores all width^frames paths and collapses them as CTC does: a token counts when it differs
// from the index just before it, so a blank between two equal tokens makes the second count again.
// Without a model each counted token costs 0.8. The number of paths, 27 to 4096 in the test below,
// limits this to short inputs.
Exhaustive searchAll(const std::vector<std::vector<double>>& logProbs, const std::vector<std::string>& tokens,
                     const LmqModel* lm, double alpha, double beta) {
  Exhaustive result;
  const size_t frames = logProbs.size();
  const size_t width = tokens.size() + 1;
  std::vector<int> path(frames, 0);
  for (;;) {
    double acoustic = 0;
    double lmScore = 0;
    std::string text;
    int tokenCount = 0;
    int last = -1;
    LmqState state{};
    if (lm != nullptr) lmqBeginState(*lm, state);
    for (size_t f = 0; f < frames; ++f) {
      const int t = path[f];
      acoustic += logProbs[f][static_cast<size_t>(t)];
      if (t < static_cast<int>(tokens.size()) && t != last) {
        text += tokens[static_cast<size_t>(t)];
        ++tokenCount;
        if (lm != nullptr) {
          LmqState next;
          lmScore += lmqScore(*lm, state, lmqWordIndex(*lm, tokens[static_cast<size_t>(t)]), next);
          state = next;
        } else {
          lmScore += -0.8;
        }
      }
      last = t;
    }
    const double total = alpha * lmScore + acoustic + beta * tokenCount;
    result.scoresByText[text].push_back(total);
    if (total > result.bestScore) {
      result.bestScore = total;
      result.bestText = text;
      result.bestPath = path;
    }
    // Counts the path up like an odometer whose first digit turns fastest: with width 3 and two
    // frames, {2, 0} is followed by {0, 1}. A carry past the last frame means that every path has
    // been scored.
    size_t f = 0;
    while (f < frames && ++path[f] == static_cast<int>(width)) path[f++] = 0;
    if (f == frames) break;
  }
  return result;
}

// The merge keeps one alignment per text and last-token class, so the search is exact only for optima whose tokens
// last at most two frames and never follow themselves.
bool searchable(const std::vector<int>& path, size_t blank) {
  // With 2 as the blank, {0, 0, 1} passes, {0, 0, 0} fails on its run of three, and {0, 2, 0}
  // fails because token 0 follows itself across the blank. Runs of blanks may have any length.
  int run = 0;
  int lastEmitted = -1;
  for (size_t f = 0; f < path.size(); ++f) {
    const int t = path[f];
    run = f > 0 && path[f - 1] == t ? run + 1 : 1;
    if (static_cast<size_t>(t) != blank && run > 2) return false;
    if (static_cast<size_t>(t) != blank && (f == 0 || path[f - 1] != t)) {
      if (t == lastEmitted) return false;
      lastEmitted = t;
    }
  }
  return true;
}

TEST(CtcBeamSearch, FindsTheBestAlignmentOfEveryShortInput) {
  const std::string model = readModel("small-o3-trie.bin");
  std::mt19937 random(20251228);
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Odd trials use the language model, and trial % 4 sets the size: 0 and 1 give two tokens with
    // 3 and 4 frames, 2 and 3 give three tokens with 5 and 6. Both vocabularies therefore run with
    // and without the model.
    const bool withLm = trial % 2 == 1;
    const std::vector<std::string> tokens =
        trial % 4 < 2 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a", "b", "c"};
    const size_t frames = 3 + static_cast<size_t>(trial % 4);
    const float alpha = withLm ? 0.7f : 0.5f;
    const float beta = 0.3f;

    // A frame emits at most one token, so a ring as long as the input holds them all and the merge
    // compares whole texts instead of recent ones.
    CtcBeamDecoder decoder(withLm ? spanOf(model) : std::span<const uint8_t>(), "\u2581", frames);
    std::vector<std::string_view> views(tokens.begin(), tokens.end());
    decoder.setVocabulary(views);
    const uint64_t id = mainBeam(decoder, wide(tokens.size() + 1, alpha, beta));

    std::normal_distribution<double> logit(0, 2);
    std::vector<std::vector<double>> logProbs;
    for (size_t f = 0; f < frames; ++f) {
      std::vector<double> frame(tokens.size() + 1);
      for (double& x : frame) x = logit(random);
      ASSERT_TRUE(decoder.consumeLogit(id, frame, f));
      logProbs.push_back(frame);  // Now log-probabilities.
    }
    // The oracle reads the log-probabilities the decoder itself made, so a difference comes from
    // the search or the scoring, not from the normalisation.
    const Exhaustive oracle = searchAll(logProbs, tokens, decoder.lm(), alpha, beta);

    const BeamPtr beam = decoder.getBeam(id);
    for (const BeamEntry& entry : beam->entries) {
      // Every entry left in the beam, not just the best, has to carry the score of a real
      // alignment of its text. at() throws for a text that no alignment spells, and the tolerance
      // covers float scores against double ones.
      const std::vector<double>& scores = oracle.scoresByText.at(textOf(entry));
      const bool isAlignment =
          std::any_of(scores.begin(), scores.end(), [&](double s) { return std::abs(s - entry.totalScore) < 1e-4; });
      EXPECT_TRUE(isAlignment) << "trial " << trial << ": " << textOf(entry) << " " << entry.totalScore;
    }
    if (!searchable(oracle.bestPath, tokens.size())) continue;
    ++compared;
    float score = 0;
    Vector<CtcBeamDecoder::ResultWord> words;
    ASSERT_EQ(decoder.getBeamResult(id, &score, &words, true, nullptr), kDecoderOk);
    std::string text;
    for (const auto& word : words) text += word.text;
    EXPECT_EQ(text, oracle.bestText) << "trial " << trial;
    EXPECT_NEAR(score, oracle.bestScore, 1e-4) << "trial " << trial;
  }
  // Fails if the filter above skips too much: more than half of the 400 trials must reach the
  // comparison.
  EXPECT_GT(compared, 200);
}

TEST(CtcBeamSearch, MergesHypothesesWhoseRecentTokensSpellTheSameText) {
  const std::vector<std::string_view> tokens = {"a", "b", "ab"};
  for (const uint64_t ring : {1u, 2u}) {
    CtcBeamDecoder decoder({}, "\u2581", ring);
    decoder.setVocabulary(tokens);
    const uint64_t id = mainBeam(decoder, wide(4, 0.5f, 0));
    std::mt19937 random(ring);
    std::normal_distribution<double> logit(0, 1);
    for (uint64_t f = 0; f < 6; ++f) {
      std::vector<double> frame(4);
      for (double& x : frame) x = logit(random);
      ASSERT_TRUE(decoder.consumeLogit(id, frame, f));
    }
    const BeamPtr beam = decoder.getBeam(id);
    std::map<std::string, int> byRecentText;
    for (const BeamEntry& entry : beam->entries) {
      const std::string text = textOf(entry);
      // With a ring of two, "a" then "b" and the one token "ab" spell the same recent text too.
      std::string recent;
      for (const TokenNode* node = entry.tokens.get(); node != nullptr && recent.size() < 4;
           node = node->previous.get()) {
        recent.insert(0, std::string(tokens[static_cast<size_t>(node->token)]));
        if (ring == 1) break;
      }
      // The count passes 1 when a second entry shares a key, which means that the two were not
      // merged. A ring of one is keyed by the newest token's text, a ring of two by the entry's
      // own hash.
      EXPECT_EQ(++byRecentText[ring == 1 ? recent : std::to_string(entry.ringHash())], 1) << text;
    }
    // One slot is empty or holds one of three tokens, which makes 4 texts; two slots make at most
    // 4 * 4 = 16.
    EXPECT_LE(beam->entries.size(), ring == 1 ? 4u : 16u);
  }
}

TEST(CtcBeamSearch, GivesTheGreedyTextWithoutLanguageModelWeights) {
  const std::vector<std::string_view> tokens = {"\u2581set", "ti", "mer", "\u2581a", "\u2581to", "p"};
  std::mt19937 random(7);
  std::normal_distribution<double> logit(0, 3);
  for (int trial = 0; trial < 40; ++trial) {
    CtcBeamDecoder decoder({}, "\u2581", 3);
    decoder.setVocabulary(tokens);
    // With both weights zero only the acoustic score counts. The path of each frame's best token
    // then leads after every frame, so neither the merge nor the width of 16 removes it, and its
    // text is the greedy one.
    BeamParameters p = wide(tokens.size() + 1, 0, 0);
    p.maxBeamWidth = 16;
    p.pruneLog = 50;
    p.wordLevel = 1;
    const uint64_t id = mainBeam(decoder, p);

    const size_t frames = 40;
    const size_t width = tokens.size() + 1;
    std::vector<float> tensor(frames * width);
    for (float& x : tensor) x = static_cast<float>(logit(random));
    tensor[0] = 20;  // The first piece opens a word, as the greedy decoder assumes.
    for (size_t f = 0; f < frames; ++f) {
      std::vector<double> frame(tensor.begin() + static_cast<ptrdiff_t>(f * width),
                                tensor.begin() + static_cast<ptrdiff_t>((f + 1) * width));
      ASSERT_TRUE(decoder.consumeLogit(id, frame, f));
    }
    CtcGreedyBuffer buffer;
    buffer.append(tensor, width, 0, frames, tokens.size());
    const Vector<CtcWord> greedy = ctcGreedyBuildWords(buffer, tokens, "\u2581", {4, 0});

    Vector<CtcBeamDecoder::ResultWord> words;
    ASSERT_EQ(decoder.getBeamResult(id, nullptr, &words, true, nullptr), kDecoderOk);
    ASSERT_EQ(words.size(), greedy.size()) << "trial " << trial;
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i].text, greedy[i].text) << "trial " << trial;
  }
}

// Frames that each make one token almost certain.
void feed(CtcBeamDecoder& decoder, uint64_t id, const std::vector<int>& best, size_t width, uint64_t start = 0) {
  // The other indices lie 12 below the best in log space, about 6e-6 times as likely. An ASSERT in
  // this helper leaves only the helper, so the calling test runs on after a failure.
  for (size_t f = 0; f < best.size(); ++f) {
    std::vector<double> frame(width, -6.0);
    frame[static_cast<size_t>(best[f])] = 6.0;
    ASSERT_TRUE(decoder.consumeLogit(id, frame, start + f));
  }
}

TEST(CtcBeamSearch, CollapsesASpokenFormIntoItsWrittenForm) {
  const std::vector<std::string_view> tokens = {"\u2581new", "\u2581york", "\u2581the"};
  CtcBeamDecoder decoder({}, "\u2581", 3);
  decoder.setVocabulary(tokens);
  const BeamParameters p = spokenForms(0);
  const String line = kNewYork;
  uint64_t id = 0;
  ASSERT_TRUE(decoder.createNewBeamWithCustomVocabOrWakeWords("main", p, {&line, 1}, {}, id));
  decoder.resetBeam(id);
  feed(decoder, id, {0, 1, 3, 2, 3}, 4);

  Vector<CtcBeamDecoder::ResultWord> words;
  ASSERT_EQ(decoder.getBeamResult(id, nullptr, &words, true, nullptr, 40), kDecoderOk);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "New York");
  EXPECT_EQ(words[0].startMs, 0u);
  // The merged word runs from the start of "new" to the end of "york", two frames of 40 ms. Index
  // 3 is the blank, so frame 2 belongs to no word and "the" starts at 3 * 40 = 120.
  EXPECT_EQ(words[0].endMs, 80u);
  EXPECT_EQ(words[1].text, "the");
  EXPECT_EQ(words[1].startMs, 120u);
  EXPECT_EQ(words[1].id, 1u);
}

TEST(CtcBeamSearch, LeavesOutTheWordsBeforeAWakeWord) {
  const std::vector<std::string_view> tokens = {"\u2581um", "\u2581hey", "\u2581there", "\u2581go"};
  CtcBeamDecoder decoder({}, "\u2581", 3);
  decoder.setVocabulary(tokens);
  BeamParameters p = wide(5, 1, 0);
  p.maxBeamWidth = 8;
  p.wordLevel = 1;
  p.wwReward = 7;
  const String line = "hey there";
  uint64_t id = 0;
  ASSERT_TRUE(decoder.createNewBeamWithCustomVocabOrWakeWords("main", p, {}, {&line, 1}, id));
  decoder.resetBeam(id);
  // Frames are numbered from 8 and 4 is the blank, so "um" falls on frame 8, "hey" on 10, "there"
  // on 11 and "go" on 12.
  feed(decoder, id, {0, 4, 1, 2, 3, 4}, 5, 8);

  Vector<CtcBeamDecoder::ResultWord> kept;
  ASSERT_EQ(decoder.getBeamResult(id, nullptr, &kept, true, nullptr), kDecoderOk);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[1].text, "hey");
  Vector<CtcBeamDecoder::ResultWord> words;
  // Passing false drops "um", and the ids count from 0 again at the wake word. No time per frame
  // is given, so the default of 40 ms puts "hey" at 400.
  ASSERT_EQ(decoder.getBeamResult(id, nullptr, &words, false, nullptr), kDecoderOk);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "hey");
  EXPECT_EQ(words[0].startMs, 10u * 40);
  EXPECT_EQ(words[0].id, 0u);
}

// Times in milliseconds come from frames and a geometry that a model gives; out of range they saturate.
TEST(CtcBeamSearch, SaturatesWordTimesOfAnyGeometry) {
  const std::vector<std::string_view> tokens = {"\u2581a", "\u2581b"};
  CtcBeamDecoder decoder({}, "\u2581", 2);
  decoder.setVocabulary(tokens);
  const uint64_t id = mainBeam(decoder, wide(3, 0, 0));
  feed(decoder, id, {0, 2, 1}, 3);
  struct Case {
    double msPerFrame;
    uint64_t startMs;  // Of "b", at frame 2.
    uint64_t firstStartMs;
  };
  // Frame 2 at 1e30 ms is 2e30, beyond the largest uint64_t. With infinity, frame 0 gives 0 *
  // infinity, a NaN that becomes 0, while frame 2 gives infinity and saturates.
  const Case cases[] = {{20, 40, 0}, {1e30, UINT64_MAX, 0}, {INFINITY, UINT64_MAX, 0}, {NAN, 0, 0}};
  for (const Case& c : cases) {
    Vector<CtcBeamDecoder::ResultWord> words;
    ASSERT_EQ(decoder.getBeamResult(id, nullptr, &words, true, nullptr, c.msPerFrame), kDecoderOk);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].startMs, c.firstStartMs) << c.msPerFrame;
    EXPECT_EQ(words[1].startMs, c.startMs) << c.msPerFrame;
  }
}

TEST(CtcBeamSearch, KeepsItsRegistryOfBeamsAndTemplates) {
  CtcBeamDecoder decoder({}, "\u2581", 2);
  const std::string_view tokens[] = {"a"};
  decoder.setVocabulary(tokens);
  uint64_t id = 0;
  EXPECT_TRUE(decoder.createBeam("main", wide(2, 0, 0), id));
  EXPECT_EQ(id, hashBeamId("main"));
  // Starts nonzero to show that a refused creation overwrites the id with 0. Ids are hashes of
  // names, so a name in use cannot be created again.
  uint64_t again = 7;
  EXPECT_FALSE(decoder.createBeam("main", wide(2, 0, 0), again));
  EXPECT_EQ(again, 0u);

  decoder.resetBeam(12345);  // Unknown: nothing happens.
  EXPECT_EQ(decoder.getBeam(12345), nullptr);
  std::vector<double> frame = {0, 0};
  EXPECT_FALSE(decoder.consumeLogit(12345, frame, 0));

  decoder.resetBeam(id);
  EXPECT_EQ(decoder.createBeamFromTemplate("template"), 0u);
  EXPECT_TRUE(decoder.storeBeamTemplate(id, "template"));
  const uint64_t copy = decoder.createBeamFromTemplate("template");
  ASSERT_NE(copy, 0u);
  // The source beam has consumed no frame, so the copy holds just the entry that the reset made.
  EXPECT_EQ(decoder.getBeam(copy)->entries.size(), 1u);
  decoder.removeBeamTemplate("template");
  EXPECT_EQ(decoder.createBeamFromTemplate("template"), 0u);

  const String name = decoder.makeBeamName();
  // The layout of a version 4 UUID: 36 characters, a 4 at index 14 and one of 8, 9, a or b at
  // index 19.
  ASSERT_EQ(name.size(), 36u);
  EXPECT_EQ(name[8], '-');
  EXPECT_EQ(name[14], '4');
  EXPECT_NE(std::string_view("89ab").find(name[19]), std::string_view::npos);
  EXPECT_NE(decoder.makeBeamName(), name);

  // Match ids of a decoder that has run for days stay positive, which the collapse of spoken forms relies on.
  int32_t counter = std::numeric_limits<int32_t>::max() - 1;
  // nextMatchId advances the counter it is given; after the largest int32_t it goes to 1, passing
  // over 0 and the negative values.
  EXPECT_EQ(nextMatchId(counter), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(nextMatchId(counter), 1);

  Vector<CtcBeamDecoder::ResultWord> words;
  EXPECT_EQ(decoder.getBeamResult(12345, nullptr, &words, true, nullptr), kDecoderBeamNotFound);
  EXPECT_EQ(decoder.getBeamResult(id, nullptr, nullptr, true, nullptr), kDecoderMissingOutput);
  EXPECT_STREQ(decoderErrorText(kDecoderNoEntries), "no beam entries");
  EXPECT_STREQ(decoderErrorText(9), "");
}

TEST(CtcBeamSearch, RefusesABrokenLanguageModelWithTheReadersText) {
  const std::string bytes = readModel("small-o3-probing.bin");
  try {
    CtcBeamDecoder decoder(spanOf(bytes), "\u2581", 3);
    FAIL() << "accepted";
  } catch (const LmqException& error) {
    EXPECT_NE(std::string(error.what()).find("lmqAllocModel(): Unsupported model type \"probing hash tables\""),
              std::string::npos);
  }
}

TEST(CtcBeamSearch, NormalisesFramesWhoseProbabilitiesUnderflow) {
  // exp(-2000) is 0 in a double, and multiplying that by its logarithm would put a NaN into an
  // entropy. The other two values share the whole probability, about 0.731 and 0.269.
  std::vector<double> frame = {0, -2000, -1};
  const float confidence = normaliseFrame(frame);
  EXPECT_FALSE(std::isnan(confidence));
  EXPECT_GT(confidence, 0.001f);
  EXPECT_NEAR(std::exp(frame[0]) + std::exp(frame[2]), 1.0, 1e-12);

  Vector<std::pair<double, uint32_t>> ranked;
  const double values[] = {1, 3, 3, 2};
  selectTopTokens(values, 3, ranked);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].second, 1u);  // Equal values by index.
  EXPECT_EQ(ranked[1].second, 2u);
  EXPECT_EQ(ranked[2].second, 3u);
}

TEST(CtcBeamSearch, ScoresTheEndOfTheSentenceOnlyForTheResult) {
  const std::string model = readModel("small-o3-trie.bin");
  CtcBeamDecoder decoder(spanOf(model), "\u2581", 3);
  const std::string_view tokens[] = {"a", "b"};
  decoder.setVocabulary(tokens);
  const uint64_t id = mainBeam(decoder, wide(3, 1, 0));
  feed(decoder, id, {0, 2, 1}, 3);
  float plain = 0;
  float withEnd = 0;
  Vector<CtcBeamDecoder::ResultWord> words;
  ASSERT_EQ(decoder.getBeamResult(id, &plain, &words, true, nullptr), kDecoderOk);
  const size_t entries = decoder.getBeam(id)->entries.size();
  // The beam is read without the sentence end, with it, and without it again. Equal first and last
  // scores show that scoring the end leaves no trace in the beam.
  ASSERT_EQ(decoder.getBeamResult(id, &withEnd, &words, true, nullptr, 40, true), kDecoderOk);
  EXPECT_LT(withEnd, plain);
  EXPECT_EQ(decoder.getBeam(id)->entries.size(), entries);
  ASSERT_EQ(decoder.getBeamResult(id, &withEnd, &words, true, nullptr), kDecoderOk);
  EXPECT_EQ(withEnd, plain);
}

// The second prune keeps an extension only above the best score less the margin: with no margin, none outside a
// match is above its own score.
TEST(CtcBeamSearch, KeepsOnlyExtensionsAboveTheSecondPrunesThreshold) {
  const std::string_view tokens[] = {"a", "b"};
  for (const float margin : {0.0f, 0.001f}) {
    SCOPED_TRACE(margin);
    CtcBeamDecoder decoder({}, "\u2581", 2);
    decoder.setVocabulary(tokens);
    BeamParameters p = wide(3, 0, 0);
    p.pruneLog = margin;
    const uint64_t id = mainBeam(decoder, p);
    // Normalised, these are about -0.41, -1.41 and -2.41. A margin of 0.001 lets only the first
    // pass; with margin 0 the first is compared with its own score, and the strict comparison
    // drops it too, which empties the beam.
    std::vector<double> frame = {1, 0, -1};
    ASSERT_TRUE(decoder.consumeLogit(id, frame, 0));
    EXPECT_EQ(decoder.getBeam(id)->entries.size(), margin > 0 ? 1u : 0u);
  }
}

TEST(CtcBeamSearch, TwoBeamsOfOneDecoderStepOnTwoThreads) {
  // Noisy frames over spoken forms of a custom vocabulary, so that every step makes and drops history nodes and
  // matches; the second beam starts as a copy of the first, so that the two share nodes.
  const std::vector<std::string_view> tokens = {"\u2581new", "\u2581york", "\u2581the", "\u2581a"};
  const auto run = [&](bool threaded) {
    CtcBeamDecoder decoder({}, "\u2581", 3);
    decoder.setVocabulary(tokens);
    const BeamParameters p = spokenForms(0.5f);
    const String line = kNewYork;
    uint64_t first = 0;
    EXPECT_TRUE(decoder.createNewBeamWithCustomVocabOrWakeWords("main", p, {&line, 1}, {}, first));
    decoder.resetBeam(first);
    EXPECT_TRUE(decoder.storeBeamTemplate(first, "template"));
    const uint64_t second = decoder.createBeamFromTemplate("template");
    decoder.removeBeamTemplate("template");
    const auto feedBeam = [&decoder](uint64_t id, unsigned seed) {
      // Each feed seeds its own generator, so its frames do not depend on how the threads take
      // turns.
      std::mt19937 random(seed);
      std::uniform_real_distribution<double> noise(-4, 4);
      for (uint64_t f = 0; f < 400; ++f) {
        std::vector<double> frame(5);
        for (double& value : frame) value = noise(random);
        if (!decoder.consumeLogit(id, frame, f)) ADD_FAILURE() << "no beam " << id;
      }
    };
    if (threaded) {
      std::thread other(feedBeam, second, 2U);
      feedBeam(first, 1U);
      // The join comes before the results are read, because the other thread may still be changing
      // its beam; destroying an unjoined thread would also end the program.
      other.join();
    } else {
      feedBeam(first, 1U);
      feedBeam(second, 2U);
    }
    std::vector<std::string> texts;
    for (const uint64_t id : {first, second}) {
      Vector<CtcBeamDecoder::ResultWord> words;
      EXPECT_EQ(decoder.getBeamResult(id, nullptr, &words, true, nullptr, 40), kDecoderOk);
      std::string text;
      for (const auto& word : words) text += std::string(word.text) + "|";
      texts.push_back(text);
    }
    return texts;
  };
  const std::vector<std::string> alone = run(false);
  // The two feeds must give different texts, or a run that swapped the beams would go unnoticed in
  // the comparison below.
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(run(true), alone);
}

}  // namespace
}  // namespace vrn
