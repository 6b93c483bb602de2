#include "stt/beam/beam.h"

namespace vrn {

Vector<WordRecord> wordsOf(const BeamEntry& entry) {
  Vector<WordRecord> words(entry.wordCount());
  size_t i = words.size();
  int64_t end = entry.lastWordEnd;
  uint8_t vocab = entry.lastWordVocab;
  for (const WordNode* node = entry.words.get(); node != nullptr; node = node->previous.get()) {
    WordRecord& word = words[--i];
    word = node->word;
    word.endFrame = end;
    word.isVocab = vocab;
    end = node->previousEnd;
    vocab = node->previousVocab;
  }
  return words;
}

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
    WordNode longer = *entry.words;
    longer.word.text += text;
    longer.word.confidenceSum += pending.confidence;
    longer.word.pieces += 1;
    entry.words = makePooled<WordNode>(pool, std::move(longer));
  }
  entry.tokens = makePooled<TokenNode>(pool, TokenNode{std::move(entry.tokens), pending.token, pending.ringHash});
  pending = PendingGrowth{};
}

void setWords(BeamEntry& entry, std::span<const WordRecord> words, const std::shared_ptr<NodePool>& pool) {
  WordList list;
  for (size_t i = 0; i < words.size(); ++i) {
    const size_t count = list ? list->count + 1 : 1;
    const int64_t previousEnd = i > 0 ? words[i - 1].endFrame : 0;
    const uint8_t previousVocab = i > 0 ? words[i - 1].isVocab : 0;
    list = makePooled<WordNode>(pool, WordNode{std::move(list), words[i], previousEnd, previousVocab, count});
  }
  entry.words = std::move(list);
  if (!words.empty()) {
    entry.lastWordEnd = words.back().endFrame;
    entry.lastWordVocab = words.back().isVocab;
  }
}

std::span<const VocabSpan> spansOf(const BeamEntry& entry) {
  static constexpr VocabSpan kPlaceholder[1] = {VocabSpan{}};
  if (!entry.spans) return kPlaceholder;
  return *entry.spans;
}

BeamEntry& Beam::addEntry() { return entries.emplace_back(); }

}  // namespace vrn
