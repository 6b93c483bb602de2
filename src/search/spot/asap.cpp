// The bonus table for reporting as soon as possible.
//
// A path starts with a negative entry score and earns it back along the phrase. The bonus of a state is the part that
// is still to come, judged by how far through its phrase the state lies. A hit waits while some other path, with its
// bonus, could still beat it.
#include "core/base/arithmetic.h"
#include "search/spot/paths.h"

namespace vrn {
namespace {

// Means over the ways into and out of a state. Both depths count the state itself.
struct Outlook {
  float depthFromStart = 0;
  float depthToEnd = 0;
  float entryScore = 0;
};

float mean(float sum, int count) { return count != 0 ? sum / static_cast<float>(count) : 0; }

void lookBack(const SpotState& search, std::span<Outlook> outlooks) {
  const searchfC& model = *search.model;
  for (uint32_t state = model.stateCount; state-- > 0;) {
    const uint16_t position = search.initialPosition[state];
    const bool initial = position != SpotState::kNotInitial;
    int ways = initial;
    float depth = 0;
    float score = initial && model.entryScoreCount ? model.entryScores[position] : 0;
    forEachPredecessor(model, state, [&](uint32_t from) {
      ++ways;
      depth += outlooks[from].depthFromStart;
      score += outlooks[from].entryScore;
    });
    outlooks[state].depthFromStart = mean(depth, ways) + 1;
    outlooks[state].entryScore = mean(score, ways);
  }
}

void lookAhead(const searchfC& model, std::span<Outlook> outlooks) {
  Vector<bool> isFinal(model.stateCount);
  for (const uint32_t state : std::span(model.finalStates, model.finalCount)) isFinal[state] = true;

  for (uint32_t state = 0; state < model.stateCount; ++state) {
    int ways = isFinal[state];
    float depth = 0;
    forEachSuccessor(model, state, [&](uint32_t to) {
      ++ways;
      depth += outlooks[to].depthToEnd;
    });
    outlooks[state].depthToEnd = mean(depth, ways) + 1;
  }
}

int16_t bonusOf(const Outlook& outlook, const AsapSettings& settings) {
  const float behind = outlook.depthFromStart - 1;
  const float ahead = outlook.depthToEnd - 1;
  if (ahead == 0) return 0;
  return wrap16(wrap16(saturate32(outlook.entryScore * -settings.slope * ahead / (ahead + behind))) + settings.offset);
}

}  // namespace

bool searchSetupAsap(SpotState& search, const AsapSettings& settings) {
  const searchfC& model = *search.model;
  if (!stateNumbersFitLabels(model)) return false;
  search.resultFlags |= ResultFlag::StateTrace | ResultFlag::States | ResultFlag::Asap;
  search.trace.widen();
  search.asapMaxExtension = static_cast<uint16_t>(saturate32(settings.maxExtensionMs / model.frameMs + 0.5));

  Vector<Outlook> outlooks(model.stateCount);
  lookBack(search, outlooks);
  lookAhead(model, outlooks);
  search.asapBonus.resize(model.stateCount);
  for (uint32_t state = 0; state < model.stateCount; ++state)
    search.asapBonus[state] = bonusOf(outlooks[state], settings);
  return true;
}

}  // namespace vrn
