// The beam search step as its description reads, with every copy made: each extension copies all of its words, its
// spans and its ring of token texts. Slow, but plain to check against the description; the decoder's step must give
// the same beams frame by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stt/beam/vocab_trie.h"
#include "stt/lm/lmq_model.h"

namespace vrn::test {

struct LiteralWord {
  std::string text;
  int64_t startFrame;
  int64_t endFrame;
  uint64_t pieces;
  float confidenceSum;
  int32_t matchId;
  uint8_t isVocab;
};

struct LiteralRing {
  explicit LiteralRing(uint64_t capacity) : capacity(capacity), slots(capacity) {}
  void push(const std::string& text);
  const std::string& newest() const { return slots[(writeIndex + capacity - 1) % capacity]; }
  uint64_t hash();

  uint64_t capacity;
  std::vector<std::string> slots;
  uint64_t writeIndex = 0;
  uint64_t oldestIndex = 0;
  uint64_t hashCache = 0;
  bool full = false;
};

struct LiteralSpan {
  int32_t entryIndex;
  int32_t startFrame;
  int32_t endFrame;
  int32_t writtenForm;
  int32_t matchId;
};

struct LiteralEntry {
  float acousticScore = 0;
  float lmScore = 0;
  float totalScore = 0;
  uint32_t tokenCount = 0;
  int32_t lastToken = -1;
  uint8_t inMatch = 0;
  const VocabTrieNode* matchNode = nullptr;
  std::string matchText;
  std::vector<LiteralSpan> spans{{-1, 0, 0, -1, -1}};
  std::vector<LiteralWord> words;
  std::shared_ptr<LmqState> lmState = std::make_shared<LmqState>();
  std::shared_ptr<LiteralRing> tokenRing;
  uint8_t inWakeWord = 0;
  uint8_t wakeWordBlocked = 0;
  int64_t wakeWordFrame = -1;
};

struct LiteralBeam {
  float bestScore = -1e9f;
  int32_t maxBeamWidth;
  float pruneLog, alpha, beta, cvReward, wwReward;
  uint64_t topN;
  uint8_t wordLevel;
  uint64_t ringCapacity;
  std::vector<LiteralEntry> entries;
  const CustomVocabularyParser* customVocab = nullptr;
  const CustomVocabularyParser* wakeWords = nullptr;

  LiteralEntry& addEntry();
};

struct LiteralDecoder {
  std::vector<std::string> vocabulary;
  std::string specialToken;
  const LmqModel* lm = nullptr;
  bool endOfSentence = false;
  int32_t matchCounter = 0;  // Match ids as the decoder numbers them, so that the two agree.
};

// One frame: `logits` holds one value per token and the blank.
LiteralBeam literalStep(LiteralDecoder& decoder, const LiteralBeam& beam, std::vector<double> logits, uint64_t frame);

}  // namespace vrn::test
