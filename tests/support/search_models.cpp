/*
 * Builds name sets and search models from short phrase descriptions. addPhrase appends states in
 * path order, with successors as indexes into that list. build then gives the states their final
 * numbers through numbering(), collects labels and arcs under those numbers, and leaves it to
 * storeArcs to flatten the arcs into one array.
 */
#include "support/search_models.h"

#include <algorithm>
#include <stdexcept>

namespace vrn::test {
namespace {

// The arcs of one state, as the record numbers them.
struct Arcs {
  std::vector<uint32_t> predecessors;
  std::vector<uint32_t> successors;
};

// Each state's predecessors are followed by its successors in the shared array. The offset of the
// first is ORed into stateWord beside the flags, so build() must have stored the flags before, and
// the two must not share bits.
void storeArcs(searchfC& model, const std::vector<Arcs>& byState) {
  std::vector<uint32_t> arcs;
  const auto store = [&](const std::vector<uint32_t>& list, uint32_t implied) {
    // A lone arc to the expected neighbour takes no space. In a loop-free chain of three, state 1
    // has predecessor 2, which is state + 1 and so implied. For state 0, state - 1 wraps to a huge
    // number, which the range test rejects.
    if (list == std::vector{implied} && implied < model.stateCount) return kImplicitArc;
    arcs.insert(arcs.end(), list.begin(), list.end());
    return static_cast<uint16_t>(list.size());
  };
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    model.stateWord[state] |= arcs.size();
    model.predecessorCount[state] = store(byState[state].predecessors, state + 1);
    model.successorCount[state] = store(byState[state].successors, state - 1);
  }
  setArray(model.arcs, model.arcCount, arcs);
}

}  // namespace

// The position in `all` becomes the phone index, the state index and the net output alike. For "g"
// and "o", silence is 0, g is 1, o is 2 and the special names start at 3. Those must stay last, as
// stateCount is cut off before them.
RecordPtr<Names> makeNames(const std::vector<std::string>& phones) {
  std::vector<std::string_view> all{kSilencePhoneName};
  all.insert(all.end(), phones.begin(), phones.end());
  all.insert(all.end(), {".garbage", ".any", ".nota"});

  RecordPtr<Names> names = newRecord<Names>();
  allocateArray(names->phones, names->phoneCount, all.size());
  allocateArray(names->stateNameOffset, names->stateNameCount, all.size());
  for (uint16_t index = 0; index < all.size(); ++index) {
    names->phones[index] = {.midState = index, .minDur = 20, .maxDur = 200};
    namesSetPhoneName(*names, index, all[index]);
    names->stateNameOffset[index] = appendToPool(names->statePool, names->statePoolSize, all[index]);
  }
  names->extraOutputCount = kSpecialOutputCount;
  names->stateCount = names->stateNameCount - kSpecialOutputCount;
  return names;
}

void fillFrame(std::span<int16_t> scores, uint16_t output) {
  std::ranges::fill(scores, kAcousticFloor);
  scores[output] = 0;
}

// Each word needs at least one phone, since its text goes to the state of its last phone. "go" (g,
// o) and "on" (o, n) give four states, with "go" on the second and "on" on the fourth.
void SearchBuilder::addPhrase(const std::vector<WordSpec>& words, const PhraseSpec& spec) {
  const size_t first = states.size();
  for (const WordSpec& word : words) {
    for (const std::string& phone : word.phones) {
      // Comparing with `first` keeps a phrase from being linked to the end of the one before it.
      if (states.size() > first) states.back().successors.push_back(static_cast<int>(states.size()));
      const uint16_t output = namesFindState(names_, phone).value();
      states.push_back({.model = {spec.minDur, spec.maxDur, output, output, spec.scoreOffset}, .phones = {phone}});
    }
    states.back().words.push_back(word.text);
  }
  states[first].entryScore = spec.entryScore;
  states.back().isFinal = true;
}

std::vector<bool> SearchBuilder::loopHeads() const {
  std::vector<bool> heads(states.size());
  for (size_t from = 0; from < states.size(); ++from) {
    // A state that is its own successor counts as a head too.
    for (const size_t to : states[from].successors) heads[to] = heads[to] || to <= from;
  }
  return heads;
}

// Heads count up from 0 and the others down from the top, so the two ranges meet without
// overlapping. With four states in a chain and an arc from the last back to index 1, the numbers
// are 3, 0, 2, 1.
std::vector<uint32_t> SearchBuilder::numbering() const {
  std::vector<uint32_t> numbers;
  uint32_t low = 0;
  auto high = static_cast<uint32_t>(states.size());
  for (const bool isHead : loopHeads()) numbers.push_back(isHead ? low++ : --high);
  return numbers;
}

RecordPtr<searchfC> SearchBuilder::build() const {
  RecordPtr<searchfC> model = newRecord<searchfC>();
  model->outputCount = names_.stateCount + names_.extraOutputCount;
  model->netCount = 1;
  model->stateCount = model->modelCount = static_cast<uint16_t>(states.size());
  // Heads have the lowest numbers, so this count also marks where they end.
  model->doubleBufferedCount = static_cast<uint32_t>(std::ranges::count(loopHeads(), true));
  model->frameMs = frameMs;
  model->flags = flags;
  if (!allocateArrays(*model).ok()) throw std::logic_error("the model's sizes do not fit its layout");
  model->namesCrcs[0] = namesCrc(names_);

  const std::vector<uint32_t> numbers = numbering();
  std::vector<Arcs> arcs(states.size());
  std::vector<uint32_t> labelOffsets;
  // Labels are arc targets numbered on from the states. With two states, one word and two phones,
  // the word is 2 and the phones are 3 and 4. Words must be added first, as wordCount is read
  // between the two calls.
  const auto addLabels = [&](std::vector<std::string> State::*texts) {
    for (size_t index = 0; index < states.size(); ++index) {
      for (const std::string& text : states[index].*texts) {
        arcs[numbers[index]].successors.push_back(static_cast<uint32_t>(states.size() + labelOffsets.size()));
        labelOffsets.push_back(appendToPool(model->markup, model->markupSize, text));
      }
    }
  };
  addLabels(&State::words);
  model->wordCount = static_cast<uint16_t>(labelOffsets.size());
  addLabels(&State::phones);
  setArray(model->labelOffsets, model->labelCount, labelOffsets);

  std::vector<uint32_t> initials;
  std::vector<int16_t> entryScores;
  std::vector<uint32_t> finals;
  for (size_t index = 0; index < states.size(); ++index) {
    const State& state = states[index];
    const uint32_t number = numbers[index];
    model->models[index] = state.model;
    // Models keep the order of `states`, so this table leads from a state's number back to its
    // model.
    model->stateModel[number] = static_cast<uint16_t>(index);
    model->stateWord[number] = state.flags;
    for (const int to : state.successors) {
      arcs[number].successors.push_back(numbers[to]);
      arcs[numbers[to]].predecessors.push_back(number);
    }
    // This tests for presence, so an entry score of 0 still makes an initial state. Unless
    // anchored, the scores run parallel to the initial states.
    if (state.entryScore) initials.push_back(number);
    if (state.entryScore && !anchored) entryScores.push_back(*state.entryScore);
    if (state.isFinal) finals.push_back(number);
  }
  storeArcs(*model, arcs);
  setArray(model->initialStates, model->initialCount, initials);
  setArray(model->entryScores, model->entryScoreCount, entryScores);
  setArray(model->finalStates, model->finalCount, finals);
  return model;
}

}  // namespace vrn::test
