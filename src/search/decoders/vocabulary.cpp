#include "search/decoders/vocabulary.h"

namespace vrn {
namespace {

// Predecessors have higher numbers, unless they close a loop. stateCount if there is none.
uint32_t nearestPredecessor(const searchfC& model, uint32_t state) {
  uint32_t nearest = model.stateCount;
  forEachPredecessor(model, state, [&](uint32_t from) {
    if (from > state) nearest = std::min(nearest, from);
  });
  return nearest;
}

// The words of one path into a final state, from the last to the first.
Vector<uint16_t> wordsBefore(const searchfC& model, uint32_t finalState) {
  Vector<uint16_t> words;
  for (uint32_t state = finalState; state < model.stateCount; state = nearestPredecessor(model, state)) {
    forEachLabel(model, state, [&](uint16_t label) {
      if (label < model.wordCount && !labelText(model, label).empty()) words.push_back(label);
    });
  }
  return words;
}

}  // namespace

Vector<VocabularyEntry> vocabularyOf(const searchfC& model) {
  Vector<VocabularyEntry> byWord(model.wordCount);
  for (const uint32_t finalState : std::span(model.finalStates, model.finalCount)) {
    const Vector<uint16_t> words = wordsBefore(model, finalState);
    if (words.empty() || !byWord[words.front()].text.empty()) continue;

    VocabularyEntry& entry = byWord[words.front()];
    entry.lastWord = words.front();
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
      if (!entry.text.empty()) entry.text += ' ';
      entry.text += labelText(model, *word);
    }
  }
  std::erase_if(byWord, [](const VocabularyEntry& entry) { return entry.text.empty(); });
  return byWord;
}

}  // namespace vrn
