/*
 * Finds a path through the search whose states' outputs match the ids of a segmentation, and
 * returns a copy of it with those states as ids. The forward pass collects, for each segment,
 * every state reachable by a matching path, together with a link to its predecessor. The backward
 * pass picks one final state and follows the links to the first segment, so it can run only after
 * every step has found a state.
 */
#include "enroll/state_seglist.h"

#include <algorithm>

#include "speech/search_model.h"

namespace vrn {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

// The states of one step of the path, each with its place among the states of the step before.
struct Step {
  Vector<uint32_t> states;
  Vector<uint32_t> from;
};

}  // namespace

AdaptRC createStateSeglist(adaptObject* adapt, const searchfC* search, const AdaptSeg* models,
                           RecordPtr<AdaptSeg>& states) {
  states.reset();
  if (!search || !models) return Adapt_fail(adapt, kAdaptMissing, "called createStateSeglist() with NULL pointer(s)");
  if (!searchfCIsValid(*search) || !arrayHolds(models->id, models->count, models->count) ||
      !arrayHolds(models->begin, models->count, models->count) ||
      !arrayHolds(models->end, models->count, models->count)) {
    return Adapt_fail(adapt, kAdaptInternal, "createStateSeglist(): damaged search or segmentation");
  }
  const std::span ids(models->id, models->count);
  // A negative id matches no state; without the sign test, -1 would be compared as output 65535.
  const auto spells = [&](uint32_t state, size_t step) {
    return ids[step] >= 0 && modelOfState(*search, state).output == static_cast<uint16_t>(ids[step]);
  };

  Vector<Step> steps(ids.size());
  Vector<uint32_t> stamp(search->stateCount, kNone);  // The last step that took the state.
  for (size_t step = 0; step < ids.size(); ++step) {
    Step& here = steps[step];
    const auto take = [&](uint32_t state, uint32_t from) {
      // The first arrival wins: a state reached again in the same step keeps its earlier
      // predecessor. This bounds a step by the number of states, however many paths lead there.
      if (stamp[state] == step || !spells(state, step)) return;
      stamp[state] = static_cast<uint32_t>(step);
      here.states.push_back(state);
      here.from.push_back(from);
    };
    if (step == 0) {
      for (const uint32_t state : arrayOf(search->initialStates, search->initialCount)) take(state, kNone);
    } else {
      const Step& before = steps[step - 1];
      for (uint32_t k = 0; k < before.states.size(); ++k) {
        forEachSuccessor(*search, before.states[k], [&](uint32_t next) { take(next, k); });
      }
    }
    if (here.states.empty()) {
      return Adapt_fail(adapt, kAdaptInternal, "createStateSeglist(): no path of the search spells segment %zu", step);
    }
  }

  states = cloneRecord(*models);
  if (!states) return Adapt_fail(adapt, kAdaptInternal, "createStateSeglist(): can't copy the segmentation");
  if (ids.empty()) return kAdaptOk;
  const Step& last = steps.back();
  uint32_t k = static_cast<uint32_t>(std::ranges::min_element(last.states) - last.states.begin());
  for (size_t step = ids.size(); step-- > 0;) {
    states->id[step] = static_cast<int16_t>(steps[step].states[k]);
    // The link is an index into the previous step's states, not a state number. At step 0 it is
    // kNone, but the loop ends before that is used.
    k = steps[step].from[k];
  }
  return kAdaptOk;
}

}  // namespace vrn
