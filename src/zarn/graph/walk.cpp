/*
 * Runs one breadth-first walk that all the public visitors, lists and counts share. The walk
 * follows the generic functions, so a reversed transducer is walked backwards from its final
 * states. It reports states and arcs through two callbacks, and each public function passes an
 * empty one for what it does not need. Marks and queue belong to a single call, so nothing carries
 * over between walks.
 */
#include "zarn/graph/walk.h"

#include <algorithm>
#include <tuple>

namespace vrn {
namespace {

// Walks outgoing arcs breadth-first from `from`; `onState` hears of each state when it is first marked, `onArc` of
// every arc of every entered state.
template <typename OnState, typename OnArc>
void walk(const zarn_trans& t, std::span<const uint32_t> from, OnState onState, OnArc onArc) {
  StateMarks marks;
  Vector<uint32_t> queue;
  queue.reserve(std::max<size_t>(1024, from.size()));
  // A state listed twice in `from` is queued and reported once.
  for (const uint32_t state : from) {
    if (!marks.mark(state)) continue;
    queue.push_back(state);
    onState(state);
  }
  // Goes by index because the loop body appends to the queue, which may move its storage. Entries
  // are never removed, so the queue ends up holding every state entered.
  for (size_t next = 0; next < queue.size(); ++next) {
    const uint32_t source = queue[next];
    for (const uint32_t arc : zarn_arcs_out(t, source)) {
      const uint32_t target = zarn_arc_next_state(t, arc);
      // Comes before the mark test, so loops and arcs into states already entered are reported
      // too. With arcs 0 to 0 and 0 to 1, the order is state 0, both arcs, with state 1 reported
      // after the arc that reaches it.
      onArc(arc, source, target);
      if (marks.mark(target)) {
        queue.push_back(target);
        onState(target);
      }
    }
  }
}

}  // namespace

void zarn_visit_arcs(const zarn_trans& t, ArcVisitor visit) {
  walk(
      t, zarn_start_states(t), [](uint32_t) {},
      [&](uint32_t arc, uint32_t source, uint32_t target) { visit(t, arc, source, target); });
}

void zarn_visit_states(const zarn_trans& t, StateVisitor visit) {
  walk(
      t, zarn_start_states(t), [&](uint32_t state) { visit(t, state); }, [](uint32_t, uint32_t, uint32_t) {});
}

void zarn_visit_arcs_sorted(const zarn_trans& t, ArcVisitor visit) {
  // The walk finishes before the first call to `visit`, at the cost of one record per arc. The arc
  // id breaks ties between parallel arcs, which makes the order fully determined.
  struct Visit {
    uint32_t arc;
    uint32_t source;
    uint32_t target;
  };
  Vector<Visit> visits;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    visits.push_back({arc, source, target});
  });
  std::sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) {
    return std::tie(a.source, a.target, a.arc) < std::tie(b.source, b.target, b.arc);
  });
  for (const Visit& v : visits) visit(t, v.arc, v.source, v.target);
}

Vector<uint32_t> zarn_reachable_states(const zarn_trans& t) {
  Vector<uint32_t> states;
  zarn_visit_states(t, [&](const zarn_trans&, uint32_t state) { states.push_back(state); });
  return states;
}

void zarn_expand_from(const zarn_trans& t, std::span<const uint32_t> states) {
  // The callbacks are empty because asking for each state's arcs is the whole effect.
  walk(
      t, states, [](uint32_t) {}, [](uint32_t, uint32_t, uint32_t) {});
}

uint64_t zarn_count_reachable_states(const zarn_trans& t) {
  uint64_t count = 0;
  zarn_visit_states(t, [&](const zarn_trans&, uint32_t) { ++count; });
  return count;
}

uint64_t zarn_count_reachable_arcs(const zarn_trans& t) {
  uint64_t count = 0;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t, uint32_t, uint32_t) { ++count; });
  return count;
}

}  // namespace vrn
