// The hypotheses of the CTC prefix beam search, and the beams that hold them.
//
// A hypothesis is one path through the frames so far. Its words and its emitted tokens are immutable linked lists
// that the hypotheses grown from it share, so that extending a path costs the same at any length: an extension adds
// a node only where it adds a token or changes its last word.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "stt/beam/node_pool.h"
#include "stt/beam/vocab_trie.h"
#include "stt/lm/lmq_model.h"

namespace vrn {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

constexpr uint64_t fnv1a(std::string_view bytes, uint64_t hash = kFnvOffsetBasis) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

template <typename T, typename... Args>
std::shared_ptr<T> makeShared(Args&&... args) {
  return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
}

// One word of a path. The last word of a hypothesis may end later than its node says: see BeamEntry.
struct WordRecord {
  String text;  // The token texts, the marker included, or a written form after a collapse.
  int64_t startFrame = 0;
  int64_t endFrame = 0;  // One past the last frame of the last token.
  uint64_t pieces = 0;
  float confidenceSum = 0;
  uint64_t id = 0;
  int32_t matchId = -1;  // The vocabulary match that starts at this word.
  uint8_t isVocab = 0;
};

// The end frame and vocabulary flag of a hypothesis's last word change as it grows, so they live in the entry; the
// node of the next word keeps them once that word begins.
struct WordNode {
  std::shared_ptr<const WordNode> previous;
  WordRecord word;
  int64_t previousEnd = 0;
  uint8_t previousVocab = 0;
  size_t count = 1;  // Words up to and including this one.
};
using WordList = std::shared_ptr<const WordNode>;

// The emitted tokens, newest first. `ringHash` is the hash of the texts of the newest tokens, as many as the
// token history holds, oldest first, joined without separators: hypotheses whose recent tokens spell the same text
// merge.
struct TokenNode {
  std::shared_ptr<const TokenNode> previous;
  int32_t token;
  uint64_t ringHash;
};
using TokenList = std::shared_ptr<const TokenNode>;

// A vocabulary match on a path: entry index (-1 until complete), start frame, end frame (exclusive), written-form
// flag of the complete node (-1 until then), match id.
struct VocabSpan {
  int32_t entryIndex = -1;
  int32_t startFrame = 0;
  int32_t endFrame = 0;
  int32_t writtenForm = -1;
  int32_t matchId = -1;
};
// The matches of a path, newest first, shared as the words are.
struct SpanNode {
  std::shared_ptr<const SpanNode> previous;
  VocabSpan span;
  size_t count = 1;  // Spans up to and including this one.
};
using SpanList = std::shared_ptr<const SpanNode>;

// What an extension adds to its path, held back until the selection keeps the extension, so that the many that
// it drops cost no node.
struct PendingGrowth {
  enum Word : uint8_t { kNoWord, kNewWord, kLongerWord };
  int32_t token = -1;  // The token to add to the path's tokens, or -1.
  uint64_t ringHash = 0;
  Word word = kNoWord;  // A new last word, or the token's text added to the last word.
  int32_t mergedMatchId = -1;
  int64_t frame = 0;
  float confidence = 0;
  int64_t previousEnd = 0;
  uint8_t previousVocab = 0;
};

struct BeamEntry {
  float acousticScore = 0;
  float lmScore = 0;  // Language-model deltas and vocabulary rewards, unweighted.
  float totalScore = 0;
  uint32_t tokenCount = 0;
  int32_t lastToken = -1;  // The token of the last frame, the blank included.
  uint64_t wordIdBase = 0;
  uint8_t inMatch = 0;
  const VocabTrieNode* matchNode = nullptr;
  String matchText;
  SpanList spans;  // Null stands for the one placeholder span.
  WordList words;
  int64_t lastWordEnd = 0;    // The last word's end frame, which repeats move without a new node.
  uint8_t lastWordVocab = 0;  // The last word's vocabulary flag.
  LmqState lmState{};
  TokenList tokens;
  uint8_t inWakeWord = 0;
  uint8_t wakeWordBlocked = 0;
  int64_t wakeWordFrame = -1;
  PendingGrowth pending;

  size_t wordCount() const { return words ? words->count : 0; }
  uint64_t ringHash() const {
    if (pending.token >= 0) return pending.ringHash;
    return tokens ? tokens->ringHash : kFnvOffsetBasis;
  }
};

// Makes the nodes of what the entry holds back. `vocabulary` gives the token texts.
void materialise(BeamEntry& entry, std::span<const String> vocabulary, const std::shared_ptr<NodePool>& pool);

// The newest words of a hypothesis with nothing held back, as records to change, and the shared list before them.
// Changing only the tail keeps an edit of the last words as cheap at any length of the path.
struct WordTail {
  WordList before;
  int64_t beforeEnd = 0;  // The end frame and vocabulary flag of the last word of `before`.
  uint8_t beforeVocab = 0;
  Vector<WordRecord> words;  // Oldest first, with the last word's own end and flag.
};
// The last `count` words, or all when there are fewer.
WordTail tailOf(const BeamEntry& entry, size_t count);
// The list before the tail with the tail's words behind it; the last one's end and flag go to the entry.
void setTail(BeamEntry& entry, const WordTail& tail, const std::shared_ptr<NodePool>& pool);
// All words, oldest first.
Vector<WordRecord> wordsOf(const BeamEntry& entry);
// The newest span of a path, the placeholder when it has none of its own.
const VocabSpan& lastSpan(const BeamEntry& entry);

struct BeamParameters {
  int32_t maxBeamWidth = 0;
  float pruneLog = 0;
  float alpha = 0;
  float beta = 0;
  float cvReward = 0;
  float wwReward = 0;
  uint64_t topN = 0;
  uint8_t wordLevel = 0;
  uint64_t ringCapacity = 1;
};

// Below the score of any hypothesis: the best score of a beam that has none yet.
inline constexpr float kNoBestScore = -1e9f;

struct Beam;

// What a step of a beam reuses from the step before. Each beam has its own, so that two beams of one decoder may step
// on two threads at once.
struct StepScratch {
  static constexpr size_t kSpareBeams = 4;
  Vector<std::shared_ptr<Beam>> spareBeams;
  Vector<std::pair<double, uint32_t>> ranked;
  Vector<std::pair<float, uint32_t>> byScore;
  Vector<uint64_t> seen;
  Vector<BeamEntry> selected;
  Vector<int32_t> history;
};

// A beam's scratch, handed on from each step to the beam that it makes. A copy of a beam starts with none of its own.
class ScratchSlot {
 public:
  ScratchSlot() = default;
  ScratchSlot(const ScratchSlot&) {}
  ScratchSlot& operator=(const ScratchSlot&) { return *this; }
  ScratchSlot(ScratchSlot&&) noexcept = default;
  ScratchSlot& operator=(ScratchSlot&&) noexcept = default;
  ~ScratchSlot() = default;

  Owned<StepScratch> take() { return scratch_ ? std::move(scratch_) : makeOwned<StepScratch>(); }
  void put(Owned<StepScratch> scratch) { scratch_ = std::move(scratch); }

 private:
  Owned<StepScratch> scratch_;
};

struct Beam {
  explicit Beam(const BeamParameters& parameters) : parameters(parameters) {}

  BeamEntry& addEntry();
  BeamEntry& copyEntry(const BeamEntry& source) { return entries.emplace_back(source); }
  void setCustomVocab(std::shared_ptr<const CustomVocabularyParser> parser) { customVocab = std::move(parser); }
  void setWakeWords(std::shared_ptr<const CustomVocabularyParser> parser) { wakeWords = std::move(parser); }

  float bestScore = kNoBestScore;
  BeamParameters parameters;
  Vector<BeamEntry> entries;
  std::shared_ptr<const CustomVocabularyParser> customVocab;
  std::shared_ptr<const CustomVocabularyParser> wakeWords;
  ScratchSlot scratch;
};
using BeamPtr = std::shared_ptr<Beam>;

}  // namespace vrn
