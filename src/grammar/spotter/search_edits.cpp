#include "grammar/spotter/search_edits.h"

#include "core/util/text.h"

namespace vrn {
namespace {

bool isWordArc(const searchfC& model, uint32_t to) {
  return to >= model.stateCount && to - model.stateCount < model.wordCount;
}

void markOutputsOf(const Triphone& phone, const Names& names, Vector<bool>& marked) {
  const auto mark = [&](uint16_t state) {
    const uint16_t output = namesBaseOfExtraState(names, state).value_or(state);
    if (output < marked.size()) marked[output] = true;
  };
  if (phone.ctxStateCount != 0) {
    std::ranges::for_each(ctxStatesOf(phone), mark);
    return;
  }
  std::ranges::for_each(beginStatesOf(phone), mark);
  mark(phone.midState);
  std::ranges::for_each(endStatesOf(phone), mark);
}

}  // namespace

void upgradeToSVSearch(searchfC& model, const Names& names, std::string_view phonemes) {
  Vector<bool> listed(names.stateCount);
  while (!phonemes.empty()) {
    const std::string_view name = takeField(phonemes, " ");
    const auto phone = name.empty() ? std::nullopt : namesFindPhone(names, name);
    if (phone && *phone < phonesOf(names).size()) markOutputsOf(phonesOf(names)[*phone], names, listed);
  }

  model.flags |= kSearchSpeakerVerification;
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    const uint16_t output = modelOfState(model, state).output;
    model.stateWord[state] |= kStateVerifiesSpeaker;
    if (output < listed.size() && listed[output]) model.stateWord[state] &= ~kStateVerifiesSpeaker;
  }
}

void upgradeToTwoSVNets(searchfC& model, uint16_t flags, int16_t svDiff) {
  model.flags = static_cast<uint16_t>((model.flags & ~kSearchTwoSvNets) | (flags & kSearchTwoSvNets));
  model.nnsvThreshold = svDiff;
  searchfCAssignSvOutputs(model);
}

RecordPtr<searchfC> searchfCChangeWordMarkup(const searchfC& model, std::string_view text) {
  RecordPtr<searchfC> copy = searchfCDup(model);
  if (!copy) return nullptr;
  const auto isWord = [&](uint32_t to) { return isWordArc(model, to); };

  Vector<bool> isFinal(model.stateCount);
  for (const uint32_t state : arrayOf(model.finalStates, model.finalCount)) {
    isFinal[state] = true;
    for (const uint32_t to : listedSuccessors(model, state)) {
      if (isWord(to)) copy->labelOffsets[to - model.stateCount] = appendToPool(copy->markup, copy->markupSize, text);
    }
  }
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    if (isFinal[state]) continue;
    const std::span arcs = editableSuccessors(*copy, state);
    const auto removed = arcs.end() - std::remove_if(arcs.begin(), arcs.end(), isWord);
    copy->successorCount[state] = static_cast<uint16_t>(copy->successorCount[state] - removed);
  }
  return copy;
}

void searchfCWordArcsFirst(searchfC& model) {
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    const std::span arcs = editableSuccessors(model, state);
    if (arcs.empty()) continue;
    const auto word = std::find_if(arcs.begin() + 1, arcs.end(), [&](uint32_t to) { return isWordArc(model, to); });
    if (word != arcs.end()) std::iter_swap(word, arcs.begin());
  }
}

}  // namespace vrn
