// Breadth-first walks over what can be reached from a transducer's start states. Every copy, test and writer of the
// library is built on them, so their order is the order of what those write.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/base/function_ref.h"
#include "core/base/memory.h"
#include "core/collections/int_hash.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The states that a walk has entered. Ids of some kinds are sparse: those below a bound are kept as bits, which grow
// with the largest id met, and any others are hashed.
class StateMarks {
 public:
  // True when the state was not yet marked.
  bool mark(uint32_t state) {
    if (state < kMostBits) {
      const size_t word = state / 64;
      if (word >= bits_.size()) bits_.resize(std::max<size_t>(word + 1, 2 * bits_.size()), 0);
      const uint64_t bit = uint64_t{1} << (state % 64);
      if ((bits_[word] & bit) != 0) return false;
      bits_[word] |= bit;
      return true;
    }
    size_t slot = 0;
    if (marks_.find(state, slot) != i32hash::kNone) return false;
    marks_.insert(state, 1, slot);
    return true;
  }

 private:
  static constexpr size_t kFirstRoom = 1024;
  // 8 MB of bits at most.
  static constexpr uint32_t kMostBits = uint32_t{1} << 26;
  Vector<uint64_t> bits_;
  i32hash marks_ = new_i32hash(kFirstRoom);
};

using ArcVisitor = FunctionRef<void(const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target)>;
using StateVisitor = FunctionRef<void(const zarn_trans& t, uint32_t state)>;

// Every arc of every reachable state, states in the order they are first met (start states first, ascending), arcs in
// the order of each state's walk.
void zarn_visit_arcs(const zarn_trans& t, ArcVisitor visit);

// Every reachable state once: the start states in ascending order, then the others as the walk meets them.
void zarn_visit_states(const zarn_trans& t, StateVisitor visit);

// The arcs of zarn_visit_arcs, ordered by source, then target, then arc id.
void zarn_visit_arcs_sorted(const zarn_trans& t, ArcVisitor visit);

// The states of zarn_visit_states, in that order.
Vector<uint32_t> zarn_reachable_states(const zarn_trans& t);

// Walks outgoing arcs from the given states, entering each state once; a lazy kind thus expands all that they reach.
void zarn_expand_from(const zarn_trans& t, std::span<const uint32_t> states);

uint64_t zarn_count_reachable_states(const zarn_trans& t);
uint64_t zarn_count_reachable_arcs(const zarn_trans& t);

}  // namespace vrn
