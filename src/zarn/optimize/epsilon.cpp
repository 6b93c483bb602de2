#include <cstring>

#include "core/collections/int_hash.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

constexpr size_t kKeepMap = 500;

bool hasEpsilonInput(const zarn_trans& t) {
  bool found = false;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t, uint32_t) {
    found = found || isEpsilonLabel(zarn_arc_ilabel_text(t, arc));
  });
  return found;
}

std::optional<uint32_t> arcWithTexts(const zarn_trans& t, uint32_t from, uint32_t to, const char* input,
                                     const char* output) {
  for (const uint32_t arc : zarn_arcs_out(t, from)) {
    if (zarn_arc_next_state(t, arc) == to && std::strcmp(zarn_arc_ilabel_text(t, arc), input) == 0 &&
        std::strcmp(zarn_arc_olabel_text(t, arc), output) == 0) {
      return arc;
    }
  }
  return std::nullopt;
}

// Replaces the ε arcs of a kept state by direct arcs to everything its ε-closure reads next.
void bypassEpsilons(zarn_trans& t, uint32_t state) {
  const detrans_subset closure = zarn_eps_closure(t, {{state, String(kEpsilonText), 0}});
  Vector<uint32_t> epsilons;
  for (const uint32_t arc : zarn_arcs_out(t, state)) {
    if (isEpsilonLabel(zarn_arc_ilabel_text(t, arc))) epsilons.push_back(arc);
  }
  for (const uint32_t arc : epsilons) zarn_delete_arc(t, arc);

  i32hash met = new_i32hash(kKeepMap);
  for (const SubsetElement& element : closure) {
    if (element.state == state) continue;
    Vector<uint32_t> arcs;
    for (const uint32_t arc : zarn_arcs_out(t, element.state)) arcs.push_back(arc);
    for (const uint32_t arc : arcs) {
      const char* input = zarn_arc_ilabel_text(t, arc);
      if (isEpsilonLabel(input)) continue;
      const uint32_t target = zarn_arc_next_state(t, arc);
      const String output = zarn_join_outputs(element.output, zarn_arc_olabel_text(t, arc));
      const float weight = zarn_arc_weight(t, arc) + element.weight;
      size_t slot = 0;
      if (met.find(target, slot) == i32hash::kNone) {
        met.insert(target, 1, slot);
        zarn_add_arc(t, state, target, input, output.c_str(), weight);
      } else {
        zarn_add_or_lower_arc(t, state, target, input, output.c_str(), weight);
      }
    }
    if (zarn_is_final(t, element.state)) {
      const float cost = zarn_final_weight(t, element.state) + element.weight;
      if (!zarn_is_final(t, state)) {
        zarn_add_final(t, state);
        zarn_set_final_weight(t, state, cost);
      } else if (cost < zarn_final_weight(t, state)) {
        zarn_set_final_weight(t, state, cost);
      }
    }
  }
}

}  // namespace

void zarn_add_or_lower_arc(zarn_trans& t, uint32_t from, uint32_t to, const char* input, const char* output, float w) {
  if (const std::optional<uint32_t> arc = arcWithTexts(t, from, to, input, output)) {
    if (w < zarn_arc_weight(t, *arc)) zarn_arc_set_weight(t, *arc, w);
    return;
  }
  zarn_add_arc(t, from, to, input, output, w);
}

// States are taken backwards from the final states. A state that some non-ε arc enters (or a start state) is kept and
// gets direct arcs in place of its ε arcs; one that only ε arcs enter is needed by no path once its predecessors
// bypass it, and goes.
uint32_t zarn_remove_epsilons(zarn_trans& t) {
  if (!hasEpsilonInput(t)) return 0;
  i32hash keep = new_i32hash(kKeepMap);
  Vector<uint32_t> seen;
  Vector<uint32_t> work;
  for (const uint32_t final : zarn_final_states(t)) work.push_back(final);
  for (size_t next = 0; next < work.size(); ++next) {
    const uint32_t state = work[next];
    size_t slot = 0;
    if (keep.find(state, slot) != i32hash::kNone) continue;
    seen.push_back(state);
    bool kept = zarn_is_start(t, state);
    for (const uint32_t arc : zarn_arcs_in(t, state)) {
      kept = kept || !isEpsilonLabel(zarn_arc_ilabel_text(t, arc));
      work.push_back(zarn_arc_prev_state(t, arc));
    }
    keep.insert(state, kept ? 1 : 0, slot);
    if (kept) bypassEpsilons(t, state);
  }
  for (const uint32_t state : seen) {
    size_t slot = 0;
    if (keep.find(state, slot) != 0) continue;
    zarn_delete_state(t, state);
    if (zarn_is_final(t, state)) zarn_remove_final(t, state);
  }
  return 0;
}

}  // namespace vrn
