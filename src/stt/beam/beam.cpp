/*
 * Converts a hypothesis between its shared word list and plain records, and builds the nodes that
 * an extension has held back. Nodes are never edited, as other hypotheses may share them: a change
 * makes new nodes in front of the untouched older ones.
 */
#include "stt/beam/beam.h"

#include <algorithm>

namespace vrn {

WordTail tailOf(const BeamEntry& entry, size_t count) {
  WordTail tail;
  tail.words.resize(std::min(count, entry.wordCount()));
  int64_t end = entry.lastWordEnd;
  uint8_t vocab = entry.lastWordVocab;
  const WordList* link = &entry.words;
  // A word's end and flag lie one step newer than its node, in the entry or the next word's node,
  // so they are carried along. For words ending at 5 and 9, the entry holds 9 and the second node
  // 5.
  for (size_t i = tail.words.size(); i-- > 0; link = &(*link)->previous) {
    const WordNode& node = **link;
    WordRecord& word = tail.words[i];
    word = node.word;
    word.endFrame = end;
    word.isVocab = vocab;
    end = node.previousEnd;
    vocab = node.previousVocab;
  }
  tail.before = *link;
  tail.beforeEnd = end;
  tail.beforeVocab = vocab;
  return tail;
}

void setTail(BeamEntry& entry, const WordTail& tail, const std::shared_ptr<NodePool>& pool) {
  WordList list = tail.before;
  int64_t previousEnd = tail.beforeEnd;
  uint8_t previousVocab = tail.beforeVocab;
  for (const WordRecord& word : tail.words) {
    // Read before `list` is moved into the node, which leaves it null.
    const size_t count = list ? list->count + 1 : 1;
    list = makePooled<WordNode>(pool, WordNode{std::move(list), word, previousEnd, previousVocab, count});
    previousEnd = word.endFrame;
    previousVocab = word.isVocab;
  }
  entry.words = std::move(list);
  entry.lastWordEnd = previousEnd;
  entry.lastWordVocab = previousVocab;
}

Vector<WordRecord> wordsOf(const BeamEntry& entry) { return tailOf(entry, entry.wordCount()).words; }

void materialise(BeamEntry& entry, std::span<const String> vocabulary, const std::shared_ptr<NodePool>& pool) {
  PendingGrowth& pending = entry.pending;
  if (pending.token < 0) return;
  const String& text = vocabulary[static_cast<size_t>(pending.token)];
  if (pending.word == PendingGrowth::kNewWord) {
    const size_t count = entry.words ? entry.words->count + 1 : 1;
    WordRecord word{text, pending.frame, pending.frame + 1, 1, pending.confidence, 0, pending.mergedMatchId, 0};
    entry.words = makePooled<WordNode>(
        pool, WordNode{std::move(entry.words), std::move(word), pending.previousEnd, pending.previousVocab, count});
  } else if (pending.word == PendingGrowth::kLongerWord) {
    // Copies the node and keeps its count and links, so the longer word replaces the old one in
    // this path only.
    WordNode longer = *entry.words;
    longer.word.text += text;
    longer.word.confidenceSum += pending.confidence;
    longer.word.pieces += 1;
    entry.words = makePooled<WordNode>(pool, std::move(longer));
  }
  entry.tokens = makePooled<TokenNode>(pool, TokenNode{std::move(entry.tokens), pending.token, pending.ringHash});
  // Makes a second call do nothing; ringHash() now finds the same hash in the new token node.
  pending = PendingGrowth{};
}

const VocabSpan& lastSpan(const BeamEntry& entry) {
  static constexpr VocabSpan kPlaceholder{};
  return entry.spans ? entry.spans->span : kPlaceholder;
}

BeamEntry& Beam::addEntry() { return entries.emplace_back(); }

}  // namespace vrn
