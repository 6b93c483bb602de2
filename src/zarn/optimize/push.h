// Tropical costs, and pushing the weights of a transducer towards its start.
//
// Costs are negative logarithms: smaller is better, they add along a path, and 10000000 stands for an impossible path.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "zarn/graph/trans.h"

namespace vrn {

inline constexpr float kInfiniteCost = 10000000.0F;

// The cost of two steps in a row; anything that reaches infinity is infinity.
float zarn_cost_times(float a, float b);
// The better of two alternatives for semiring 0. A cost of 0 or below absorbs the other and gives 0 (stored networks
// rely on that). Another semiring is reported on standard output and answers -1.
float zarn_cost_plus(float a, float b, int semiring);

// A first-in first-out queue of state ids below a fixed count, each queued at most once at a time, with a distance
// and a residual cost for every state.
class StateQueue {
 public:
  explicit StateQueue(uint64_t states);

  uint64_t capacity() const { return queued_.size(); }
  bool empty() const { return head_ == ids_.size(); }
  // 1, or 0xFFFFFFFF with a message for an id not below the capacity. A queued state is not queued again.
  uint32_t push(uint32_t state);
  // The front id, or 0xFFFFFFFF with a message when the queue is empty.
  uint32_t pop();

  Vector<float> distance;
  Vector<float> residual;

 private:
  Vector<uint32_t> ids_;
  size_t head_ = 0;
  Vector<uint8_t> queued_;
};

uint32_t zarn_queue_push(StateQueue& queue, uint32_t state);
uint32_t zarn_queue_pop(StateQueue& queue);

// Moves every path's cost as far towards a start state as it goes, in place: afterwards the cheapest way to the end of
// a path (its final weight included) from any state that is not a start state costs 0, and every path costs what it
// did. Weights that lead to no final state, and impossible ones, stay as they are. The kind must walk incoming arcs and
// store arc and final weights. Null, with a message, when a walk gives a state id beyond the state count, and when
// memory runs out, which leaves the weights part way.
zarn_trans* zarn_push_weights(zarn_trans& t);
// The same as a failure: BadData for the state id beyond the count, OutOfMemory (0x05000008) for memory.
ZarnStatus pushWeights(zarn_trans& t);

}  // namespace vrn
