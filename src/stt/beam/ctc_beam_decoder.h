// The CTC prefix beam search: named beams of hypotheses, advanced one frame of token scores at a time.
//
// The decoder keeps a registry of beams under the FNV-1a hash of their names, and one of beam templates. A step
// never changes the beam it reads: it builds the next beam and publishes it under the same key. Scores are natural
// logarithms; the language model's log10 scores are added as they are, weighted by alpha.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/base/memory.h"
#include "core/platform/concurrency.h"
#include "stt/beam/beam.h"
#include "stt/lm/lmq_model.h"

namespace vrn {

// A language model that the decoder cannot attach. The text is the reader's, copied.
class LmqException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum DecoderCode : int {
  kDecoderOk = 0,
  kDecoderBeamNotFound = 1,
  kDecoderLogitError = 2,
  kDecoderNoTimestamps = 3,
  kDecoderMissingOutput = 4,
  kDecoderNoEntries = 5,
};
const char* decoderErrorText(int code);

class CtcBeamDecoder {
 public:
  // Opens the model over `model` (no model when empty), which must outlive the decoder. Throws LmqException when
  // the model is refused.
  CtcBeamDecoder(std::span<const uint8_t> model, std::string_view specialToken, uint64_t ringCapacity);
  ~CtcBeamDecoder();
  CtcBeamDecoder(const CtcBeamDecoder&) = delete;
  CtcBeamDecoder& operator=(const CtcBeamDecoder&) = delete;

  void setVocabulary(std::span<const std::string_view> tokens);
  std::span<const String> vocabulary() const { return vocabulary_; }
  const String& specialToken() const { return specialToken_; }
  uint64_t ringCapacity() const { return ringCapacity_; }
  const LmqModel* lm() const { return lm_.get(); }
  LmqModel* lm() { return lm_.get(); }
  bool timestampsActive() const { return timestampsActive_ != 0; }
  void setEndOfSentence() { endOfSentence_ = 1; }

  BeamPtr getBeam(uint64_t key) const;

  // Registry operations; ids are the keys of the beams.
  bool createBeam(std::string_view name, const BeamParameters& parameters, uint64_t& id);
  bool createNewBeamWithCustomVocabOrWakeWords(std::string_view name, const BeamParameters& parameters,
                                               std::span<const String> customLines,
                                               std::span<const String> wakeWordLines, uint64_t& id);
  // Gives the beam one fresh hypothesis; an unknown id changes nothing.
  void resetBeam(uint64_t id);
  void eraseBeam(uint64_t id);
  // Gives the beam `to` the hypotheses of `from`, in the room it has; false when either id is unknown.
  bool copyBeam(uint64_t from, uint64_t to);
  bool storeBeamTemplate(uint64_t id, std::string_view templateName);
  uint64_t createBeamFromTemplate(std::string_view templateName);
  void removeBeamTemplate(std::string_view templateName);

  // A random name in the text form of a version-4 UUID.
  String makeBeamName();

  // Advances a beam by one frame of `logits` (one per token and the blank), which become log-probabilities.
  // `frame` is the stream's frame index, the unit of word times. False when no beam has the key.
  bool consumeLogit(uint64_t key, std::span<double> logits, uint64_t frame);

  // The words of the best hypothesis. Times are in milliseconds, `msPerFrame` to a frame index; confidences are
  // per piece; ids count from the hypothesis's word-id base. Without `keepTokens`, words before a recognised wake
  // word are left out. With `endOfSentence` and a language model, the best is the one with the highest score once
  // the end of the sentence is scored, and the beam keeps its hypotheses as they are.
  struct ResultWord {
    String text;
    uint64_t startMs;
    uint64_t endMs;
    float confidence;
    uint64_t id;
  };
  int getBeamResult(uint64_t id, float* score, Vector<ResultWord>* words, bool keepTokens, int32_t* wordIdBase,
                    double msPerFrame = 40, bool endOfSentence = false);

 private:
  struct Match;
  struct Scored;

  void extend(const Beam& beam, const BeamEntry& entry, int32_t token, double logProbability, float confidence,
              uint64_t frame, Beam& plain, Beam& vocab, StepScratch& scratch);
  // False when the extension falls below the pruning margin, at once or once the language model has scored it.
  bool scoreExtension(const BeamParameters& p, const BeamEntry& entry, int32_t token, double logProbability,
                      const Beam& plain, Scored& scored) const;
  // Whether a token begins a new word: any does without word-level pieces, else one that holds the word marker or
  // comes after a token that is the marker alone.
  bool isWordStart(const BeamParameters& p, const BeamEntry& entry, int32_t token) const;
  // The language model's change of score for a new token after `from`, with the end of a sentence when that is
  // scored too; `state` is the context after it.
  double languageModelDelta(const LmqState& from, int32_t token, LmqState& state) const;
  void growWords(const BeamEntry& entry, bool beginsWord, bool newToken, bool hasText, float confidence, int64_t frame,
                 BeamEntry& extension) const;
  // Starts, ends and follows the vocabulary matches of an extension by a new token; false when the extension
  // leaves the trie and is dropped.
  bool matchVocabulary(const Beam& beam, const BeamEntry& entry, int32_t token, BeamEntry& extension, bool newWord,
                       double acoustic, uint64_t frame, Beam& plain, Beam& vocab);
  // `words`, when given, are the words that the matches begin at the last of; else the extension's.
  void startMatches(const Match& match, const WordTail* words, const String& matchText, uint8_t wakeWordBlocked);
  void startMatch(const Match& match, const VocabTrieNode* node, const WordTail* words, float lm, float total,
                  const String& matchText, uint8_t inWakeWord, uint8_t blocked, int64_t wakeFrame);
  void completeMatch(const Match& match, const CustomVocabularyParser* parser);
  bool continueMatch(const Match& match, const VocabTrie& trie, const CustomVocabularyParser* parser);
  static void selectEntries(Beam& beam, bool isVocabularyBeam, StepScratch& scratch);
  uint64_t ringHashWith(const BeamEntry& entry, int32_t token, Vector<int32_t>& history) const;
  static BeamPtr takeBeam(const BeamParameters& parameters, StepScratch& scratch);
  static void recycle(BeamPtr beam, StepScratch& scratch);

  using Registry = std::unordered_map<uint64_t, BeamPtr, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                      Allocator<std::pair<const uint64_t, BeamPtr>>>;

  Vector<String> vocabulary_;
  Vector<int32_t> amToLm_;
  String specialToken_;
  uint64_t ringCapacity_;
  Registry beams_;
  Registry templates_;
  RcPtr<CncrMutex> beamsMutex_;
  RcPtr<CncrMutex> templatesMutex_;
  std::atomic<uint8_t> timestampsActive_ = 1;
  Owned<LmqModel> lm_;
  uint32_t endOfSentenceIndex_ = 0;
  std::atomic<uint8_t> endOfSentence_ = 0;

  // Each decoder draws its own names and numbers its own matches, so that sessions share no generator.
  std::mt19937 random_;
  std::atomic<int32_t> matchCounter_ = 0;

  // The history nodes of every beam, which copies of a beam share; it takes a lock of its own.
  std::shared_ptr<NodePool> pool_ = makeShared<NodePool>();
};

// The next match id after `counter`, which it advances. Ids stay positive: after the largest one they start again
// from 1, long after any path that could hold the old one has gone.
inline int32_t nextMatchId(int32_t& counter) {
  counter = counter == std::numeric_limits<int32_t>::max() ? 1 : counter + 1;
  return counter;
}
inline int32_t nextMatchId(std::atomic<int32_t>& counter) {
  int32_t id = counter.load(std::memory_order_relaxed);
  int32_t next = 0;
  do {
    next = id;
    nextMatchId(next);
  } while (!counter.compare_exchange_weak(id, next, std::memory_order_relaxed));
  return next;
}

// The candidate tokens of a frame: the indices of the `topN` highest values, highest first, equal values by index.
void selectTopTokens(std::span<const double> logProbs, size_t topN, Vector<std::pair<double, uint32_t>>& ranked);

// Turns logits into natural-log probabilities in place; returns one minus the frame's entropy in nats, at least
// 0.001.
float normaliseFrame(std::span<double> logits);

uint64_t hashBeamId(std::string_view id);

// Every occurrence of `from` (not empty) replaced by `to`.
String replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Merges the words that spoke a vocabulary entry's spoken form into one word of its written form.
void collapseVocabularyWords(Vector<WordRecord>& words, std::span<const VocabSpan> spans,
                             std::span<const VocabListEntry> list, bool keepLastWord);

}  // namespace vrn
