/*
 * Feeds the same seeded random logits to the decoder and to the literal step, then compares the
 * two beams entry by entry after each frame. The literal side borrows the decoder's language model
 * and its parsed vocabularies, so that even trie node pointers can be compared. It replaces its
 * beam with the result of each step, while the decoder keeps its own under an id. The first
 * difference ends the test, since later frames would only repeat it. A final count of written
 * forms shows that the custom words took part.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "stt/beam/ctc_beam_decoder.h"
#include "stt/beam/literal_step.h"
#include "support/paths.h"

namespace vrn {
namespace {

// One token per line, and the line's position is the token's index in a frame of logits, so the
// order of the file matters.
std::vector<std::string> tokenList() {
  std::istringstream lines(test::readFile(test::sourcePath("tests/stt/data/kenlm/text/tokens.list")));
  std::vector<std::string> tokens;
  for (std::string line; std::getline(lines, line);) tokens.push_back(line);
  return tokens;
}

// The spans of a path, oldest first; the placeholder alone when it has none.
std::vector<VocabSpan> spansOf(const BeamEntry& entry) {
  std::vector<VocabSpan> spans;
  // The nodes link from the newest span back to the oldest, so inserting at the front restores the
  // order of the literal list.
  for (const SpanNode* node = entry.spans.get(); node != nullptr; node = node->previous.get()) {
    spans.insert(spans.begin(), node->span);
  }
  // The decoder keeps no node for a path without spans, while the literal entry starts with a
  // placeholder span. One default span stands in for it, and its fields have to equal -1, 0, 0,
  // -1, -1.
  return spans.empty() ? std::vector<VocabSpan>(1) : spans;
}

// Scores are compared for exact equality, not within a tolerance, so both steps must do their
// float arithmetic in the same order. An ASSERT in here leaves only this function; the caller has
// to look for the failure itself.
void expectSameEntry(const BeamEntry& fast, test::LiteralEntry& literal) {
  EXPECT_EQ(fast.totalScore, literal.totalScore);
  EXPECT_EQ(fast.acousticScore, literal.acousticScore);
  EXPECT_EQ(fast.lmScore, literal.lmScore);
  EXPECT_EQ(fast.tokenCount, literal.tokenCount);
  EXPECT_EQ(fast.lastToken, literal.lastToken);
  EXPECT_EQ(fast.inMatch, literal.inMatch);
  // Compares addresses, which works only because both sides walk the same trie.
  EXPECT_EQ(fast.matchNode, literal.matchNode);
  EXPECT_EQ(std::string_view(fast.matchText), literal.matchText);
  EXPECT_EQ(fast.inWakeWord, literal.inWakeWord);
  EXPECT_EQ(fast.wakeWordBlocked, literal.wakeWordBlocked);
  EXPECT_EQ(fast.wakeWordFrame, literal.wakeWordFrame);
  EXPECT_EQ(fast.ringHash(), literal.tokenRing->hash());
  EXPECT_EQ(lmqStateCompare(fast.lmState, *literal.lmState), 0);

  const std::vector<VocabSpan> spans = spansOf(fast);
  ASSERT_EQ(spans.size(), literal.spans.size());
  // The search decides from the count alone whether a path's first span may still be replaced.
  if (fast.spans) {
    EXPECT_EQ(fast.spans->count, spans.size());
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].entryIndex, literal.spans[i].entryIndex);
    EXPECT_EQ(spans[i].startFrame, literal.spans[i].startFrame);
    EXPECT_EQ(spans[i].endFrame, literal.spans[i].endFrame);
    EXPECT_EQ(spans[i].writtenForm, literal.spans[i].writtenForm);
    EXPECT_EQ(spans[i].matchId, literal.spans[i].matchId);
  }
  const Vector<WordRecord> words = wordsOf(fast);
  ASSERT_EQ(words.size(), literal.words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const test::LiteralWord& word = literal.words[i];
    EXPECT_EQ(std::string_view(words[i].text), word.text);
    EXPECT_EQ(words[i].startFrame, word.startFrame);
    EXPECT_EQ(words[i].endFrame, word.endFrame);
    EXPECT_EQ(words[i].pieces, word.pieces);
    EXPECT_EQ(words[i].confidenceSum, word.confidenceSum);
    EXPECT_EQ(words[i].matchId, word.matchId);
    EXPECT_EQ(words[i].isVocab, word.isVocab);
  }
}

// The decoder's step and the step as described, fed the same frames, hold the same hypotheses after every frame:
// with and without a language model, with custom words and wake words, with pruning and a narrow beam.
TEST(CtcBeamStep, MatchesTheLiteralStepFrameByFrame) {
  const std::vector<std::string> tokens = tokenList();
  const std::vector<std::string_view> views(tokens.begin(), tokens.end());
  // A token that is not in the list gets the index tokens.size(), which is also the index of the
  // blank.
  auto indexOf = [&](const std::string& token) {
    return static_cast<int>(std::find(tokens.begin(), tokens.end(), token) - tokens.begin());
  };
  // Lives outside the loop because the decoder with a language model is given a span into these
  // bytes.
  const std::string model = test::readFile(test::sourcePath("tests/stt/data/kenlm/binary/tokens-o3-trie.bin"));
  const String customLines[] = {"New York, new york", "Nina Simone", "Minutes, minutes", "Ten, ten"};
  const String wakeLines[] = {"wake up", "phone"};
  // "utes" has no word marker, so it continues "min" and the two pieces together spell the spoken
  // form "minutes".
  const std::string sentence[] = {"\u2581wake", "\u2581up",   "\u2581set",    "\u2581a",     "\u2581timer",
                                  "\u2581for",  "\u2581ten",  "\u2581min",    "utes",        "\u2581new",
                                  "\u2581york", "\u2581nina", "\u2581simone", "\u2581phone", "\u2581mom"};

  int collapsed = 0;
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    // Even trials have the language model. Trials 0 to 3 use the wide beam and mild pruning, 4 to
    // 7 the narrow ones, and wordLevel is 0 in trials 2 and 5, so it is tried both with and
    // without the model.
    const bool withLm = trial % 2 == 0;
    const std::span<const uint8_t> lmBytes =
        withLm ? std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(model.data()), model.size())
               : std::span<const uint8_t>();
    CtcBeamDecoder decoder(lmBytes, "\u2581", 3);
    decoder.setVocabulary(views);
    BeamParameters p;
    p.maxBeamWidth = trial < 4 ? 6 : 3;
    p.pruneLog = trial < 4 ? 8.0f : 3.0f;
    p.alpha = 0.5f;
    p.beta = 1.0f;
    p.cvReward = 2.0f;
    p.wwReward = 3.0f;
    p.topN = 6;
    p.wordLevel = trial % 3 == 2 ? 0 : 1;
    uint64_t id = 0;
    ASSERT_TRUE(decoder.createNewBeamWithCustomVocabOrWakeWords("main", p, customLines, wakeLines, id));
    decoder.resetBeam(id);
    // The literal beam below holds raw pointers to the vocabularies of this beam, so it must stay
    // in scope for the whole trial.
    const BeamPtr start = decoder.getBeam(id);

    test::LiteralDecoder literalDecoder{tokens, "\u2581", decoder.lm(), false, 0};
    // The values follow the member order of LiteralBeam. The 3 is the ring capacity and has to
    // match the 3 given to the decoder, or the token hashes could differ.
    test::LiteralBeam literal{-1e9f,
                              p.maxBeamWidth,
                              p.pruneLog,
                              p.alpha,
                              p.beta,
                              p.cvReward,
                              p.wwReward,
                              p.topN,
                              p.wordLevel,
                              3,
                              {},
                              start->customVocab.get(),
                              start->wakeWords.get()};
    // The search starts from a single empty hypothesis. With a language model its state must be
    // the model's begin state.
    literal.addEntry();
    if (decoder.lm() != nullptr) lmqBeginState(*decoder.lm(), *literal.entries[0].lmState);

    // Seeded by the trial number, so that a failing trial can be repeated with the same noise.
    std::mt19937 random(static_cast<unsigned>(trial));
    std::normal_distribution<double> noise(0, 1.5);
    uint64_t frame = 0;
    for (const std::string& target : sentence) {
      // Two frames favour the token and one the blank, which gives 15 x 3 = 45 frames a trial. The
      // repeated token exercises the merging of equal neighbours, the blank the separation of
      // tokens.
      for (const int best : {indexOf(target), indexOf(target), static_cast<int>(tokens.size())}) {
        std::vector<double> logits(tokens.size() + 1);
        for (double& x : logits) x = noise(random);
        // A lead of 4 over noise with a deviation of 1.5 lets the target win often but not in
        // every frame, so that rival paths stay in the beam.
        logits[static_cast<size_t>(best)] += 4;
        // Frame 20 is the blank after "ten" (6 x 3 + 2), so the end of the sentence is announced
        // in the middle of the input, and both sides must learn of it before the same frame.
        if (frame == 20) {
          decoder.setEndOfSentence();
          literalDecoder.endOfSentence = true;
        }
        // The decoder works on a copy, so nothing it does to the buffer can reach the literal
        // step.
        std::vector<double> copy = logits;
        ASSERT_TRUE(decoder.consumeLogit(id, copy, frame));
        literal = test::literalStep(literalDecoder, literal, logits, frame);

        const BeamPtr beam = decoder.getBeam(id);
        ASSERT_EQ(beam->entries.size(), literal.entries.size()) << "frame " << frame;
        for (size_t i = 0; i < literal.entries.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "frame " << frame << " entry " << i);
          expectSameEntry(beam->entries[i], literal.entries[i]);
          if (HasFailure()) return;
        }
        ++frame;
      }
    }
    Vector<CtcBeamDecoder::ResultWord> words;
    ASSERT_EQ(decoder.getBeamResult(id, nullptr, &words, true, nullptr), kDecoderOk);
    // One "New York" and one "Minutes" in each of the 8 trials would make 16. Noise and pruning
    // may lose some of them.
    for (const auto& word : words) collapsed += word.text == "New York" || word.text == "Minutes";
  }
  EXPECT_GT(collapsed, 3);  // The frames make the matches happen.
}

}  // namespace
}  // namespace vrn
