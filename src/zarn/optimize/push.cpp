#include "zarn/optimize/push.h"

#include <cmath>
#include <utility>

#include "core/base/console.h"
#include "zarn/base/memory_guard.h"

namespace vrn {
namespace {

constexpr uint32_t kBadState = 0xFFFFFFFF;
constexpr double kRelaxTolerance = 1e-10;
constexpr size_t kKeptFront = 1024;

void sayBadStateId() { printOut("ERROR: something is wrong in state-id in push\n"); }

}  // namespace

float zarn_cost_times(float a, float b) {
  if (a >= kInfiniteCost || b >= kInfiniteCost || a + b >= kInfiniteCost) return kInfiniteCost;
  return a + b;
}

float zarn_cost_plus(float a, float b, int semiring) {
  if (semiring != 0) {
    printOut("ERROR: Semiring add type is not recognized\n");
    return -1.0F;
  }
  if (a <= 0 || b <= 0) return 0;
  return a < b ? a : b;
}

StateQueue::StateQueue(uint64_t states)
    : distance(states, kInfiniteCost), residual(states, kInfiniteCost), queued_(states, 0) {}

uint32_t StateQueue::push(uint32_t state) {
  if (state >= capacity()) {
    sayBadStateId();
    return kBadState;
  }
  if (queued_[state] != 0) return 1;
  queued_[state] = 1;
  // The consumed front is dropped once it is most of the buffer, so pops stay constant time.
  if (head_ > kKeptFront && head_ * 2 > ids_.size()) {
    ids_.erase(ids_.begin(), ids_.begin() + static_cast<ptrdiff_t>(head_));
    head_ = 0;
  }
  ids_.push_back(state);
  return 1;
}

uint32_t StateQueue::pop() {
  if (empty()) {
    printOut("ERROR: No state left in queue\n");
    return kBadState;
  }
  const uint32_t state = ids_[head_++];
  if (state >= capacity()) {
    sayBadStateId();
    return kBadState;
  }
  queued_[state] = 0;
  return state;
}

uint32_t zarn_queue_push(StateQueue& queue, uint32_t state) { return queue.push(state); }
uint32_t zarn_queue_pop(StateQueue& queue) { return queue.pop(); }

namespace {

// Every final state at the distance of its final weight, queued.
void seedFinals(const zarn_trans& t, StateQueue& queue) {
  for (const uint32_t final : zarn_final_states(t)) {
    if (final >= queue.capacity()) {
      sayBadStateId();
      continue;
    }
    const float weight = zarn_cost_times(zarn_final_weight(t, final), 0);
    if (weight >= queue.distance[final]) continue;
    queue.distance[final] = weight;
    queue.residual[final] = weight;
    queue.push(final);
  }
}

// Shortest distances to a final state, relaxed backwards along incoming arcs; false at a state id out of range.
bool relaxTowardsFinals(const zarn_trans& t, StateQueue& queue) {
  const uint64_t states = queue.capacity();
  while (!queue.empty()) {
    const uint32_t q = queue.pop();
    if (q >= states) {
      printOut("ERROR: problematic state id : %i\n", static_cast<int>(q));
      return false;
    }
    const float r = std::exchange(queue.residual[q], kInfiniteCost);
    for (const uint32_t arc : zarn_arcs_in(t, q)) {
      const uint32_t p = zarn_arc_prev_state(t, arc);
      if (p == q) continue;
      if (p >= states) {
        printOut("ERROR: problematic state id in push: %i\n", static_cast<int>(p));
        return false;
      }
      const float c = zarn_cost_times(r, zarn_arc_weight(t, arc));
      const float nd = zarn_cost_plus(queue.distance[p], c, 0);
      if (std::fabs(static_cast<double>(queue.distance[p]) - nd) > kRelaxTolerance) {
        queue.residual[p] = zarn_cost_plus(queue.residual[p], c, 0);
        queue.distance[p] = nd;
        queue.push(p);
      }
    }
  }
  return true;
}

// w - d(source) + d(target) telescopes along a path to its cost less the distance of where it began, and a final
// weight f - d(state) pays what is left at its end. A start state is where a path may begin and also a place it may
// pass through: its arcs and final weight keep its distance (they leave out the subtraction), and arcs into it leave
// out the addition, so every path keeps its cost. An arc that leads to no final state, or an impossible one, has
// nothing to move and keeps its weight; so does an impossible final weight.
void reweight(zarn_trans& t, const StateQueue& queue) {
  const uint64_t states = queue.capacity();
  const auto potential = [&](uint32_t state) { return zarn_is_start(t, state) ? 0.0F : queue.distance[state]; };
  const auto infinite = [](float cost) { return !(cost < kInfiniteCost); };
  for (uint32_t state = 0; state < states; ++state) {
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      const uint32_t target = zarn_arc_next_state(t, arc);
      if (target == state || target >= states) continue;
      const float weight = zarn_arc_weight(t, arc);
      if (infinite(weight) || infinite(queue.distance[target]) || infinite(queue.distance[state])) continue;
      zarn_arc_set_weight(t, arc, weight - potential(state) + potential(target));
    }
  }
  for (const uint32_t final : zarn_final_states(t)) {
    const float weight = zarn_final_weight(t, final);
    if (final >= states || zarn_is_start(t, final) || infinite(weight)) continue;
    zarn_set_final_weight(t, final, weight - queue.distance[final]);
  }
}

}  // namespace

ZarnStatus pushWeights(zarn_trans& t) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnStatus {
    StateQueue queue(zarn_num_states(t));
    seedFinals(t, queue);
    if (!relaxTowardsFinals(t, queue)) return zarnError(ZarnKind::BadData);
    reweight(t, queue);
    return {};
  });
}

zarn_trans* zarn_push_weights(zarn_trans& t) { return pushWeights(t).ok() ? &t : nullptr; }

}  // namespace vrn
