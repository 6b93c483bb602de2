/*
 * Fills in the scores behind the net's own outputs: extra states, then extra outputs, then any
 * further named states. One running state number passes through all three parts, so their order
 * matters.
 */
#include "nn/train/expand_scores.h"

#include <algorithm>

namespace vrn {

void namesExpandScores(std::span<float> scores, const Names& names, std::span<const uint8_t> mask,
                       std::span<const float> fillList, float fillValue) {
  const auto exists = [&](size_t state) { return state < scores.size() && state != kNoState; };
  const auto isWanted = [&](size_t state) { return exists(state) && (mask.empty() || mask[state]); };

  size_t next = names.stateCount;
  for (const uint16_t base : std::span(names.extraStateBase, names.extraStateCount)) {
    if (isWanted(next) && exists(base)) scores[next] = scores[base];
    // Advances for skipped states too. With 100 states and 3 extra ones, the extra outputs start
    // at 103 whatever the mask says.
    ++next;
  }
  for (size_t i = 0; i < names.extraOutputCount; ++i, ++next) {
    if (exists(next)) scores[next] = i < fillList.size() ? fillList[i] : fillValue;
  }
  if (next >= names.stateNameCount) return;
  for (; next < names.stateNameCount && exists(next); ++next) scores[next] = fillValue;

  const auto raiseContextFree = [&](std::span<const uint16_t> states) {
    // Entry phoneCount is the context-free state and those before it are the context-dependent
    // ones: with 40 phones, entry 40 after entries 0 to 39. A shorter list has none.
    if (states.size() <= names.phoneCount || !isWanted(states[names.phoneCount])) return;
    // The maximum starts from the state's present score, so this never lowers it.
    float& best = scores[states[names.phoneCount]];
    for (const uint16_t state : states.first(names.phoneCount)) {
      if (exists(state)) best = std::max(best, scores[state]);
    }
  };
  for (const Triphone& phone : std::span(names.phones, names.phoneCount)) {
    raiseContextFree({phone.beginStates, phone.nBegin});
    raiseContextFree({phone.endStates, phone.nEnd});
  }
}

}  // namespace vrn
