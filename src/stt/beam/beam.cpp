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

void setWords(BeamEntry& entry, std::span<const WordRecord> words) {
  WordList list;
  for (size_t i = 0; i < words.size(); ++i) {
    const size_t count = list ? list->count + 1 : 1;
    const int64_t previousEnd = i > 0 ? words[i - 1].endFrame : 0;
    const uint8_t previousVocab = i > 0 ? words[i - 1].isVocab : 0;
    list = makeShared<WordNode>(WordNode{std::move(list), words[i], previousEnd, previousVocab, count});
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
