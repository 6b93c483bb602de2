#include <cstring>

#include "core/collections/int_hash.h"
#include "zarn/base/memory_guard.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

constexpr size_t kKeepMap = 500;

// Which arcs go: those that read and write nothing, or all that read nothing.
enum class Removed { Silent, AnyOutput };

bool removable(const zarn_trans& t, uint32_t arc, Removed removed) {
  return isEpsilonLabel(zarn_arc_ilabel_text(t, arc)) &&
         (removed == Removed::AnyOutput || isEpsilonLabel(zarn_arc_olabel_text(t, arc)));
}

bool hasRemovable(const zarn_trans& t, Removed removed) {
  bool found = false;
  zarn_visit_arcs(
      t, [&](const zarn_trans&, uint32_t arc, uint32_t, uint32_t) { found = found || removable(t, arc, removed); });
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

// The state ends a path at this cost, and with this output where silent arcs led it to the final state, if that is
// cheaper than how it ends now. Where any output may have been crossed, the final output stays as it is.
void endCheaper(zarn_trans& t, uint32_t state, uint32_t from, float cost, Removed removed) {
  if (zarn_is_final(t, state) && !(cost < zarn_final_weight(t, state))) return;
  const bool wasFinal = zarn_is_final(t, state);
  if (!wasFinal) zarn_add_final(t, state);
  zarn_set_final_weight(t, state, cost);
  if (removed != Removed::Silent) return;
  const char* output = zarn_final_output(t, from);
  if (output) {
    zarn_set_final_output(t, state, String(output).c_str());
  } else if (wasFinal && zarn_final_output(t, state)) {
    zarn_set_final_output(t, state, kEpsilonText.data());
  }
}

// Replaces the removable arcs of a kept state by direct arcs to everything its closure over them reads next.
void bypassEpsilons(zarn_trans& t, uint32_t state, Removed removed) {
  const detrans_subset start{{state, String(kEpsilonText), 0}};
  const detrans_subset closure =
      removed == Removed::Silent ? zarn_silent_closure(t, start) : zarn_eps_closure(t, start);
  Vector<uint32_t> epsilons;
  for (const uint32_t arc : zarn_arcs_out(t, state)) {
    if (removable(t, arc, removed)) epsilons.push_back(arc);
  }
  for (const uint32_t arc : epsilons) zarn_delete_arc(t, arc);

  i32hash met = new_i32hash(kKeepMap);
  for (const SubsetElement& element : closure) {
    if (element.state == state) continue;
    Vector<uint32_t> arcs;
    for (const uint32_t arc : zarn_arcs_out(t, element.state)) arcs.push_back(arc);
    for (const uint32_t arc : arcs) {
      if (removable(t, arc, removed)) continue;
      const uint32_t target = zarn_arc_next_state(t, arc);
      const String output = zarn_join_outputs(element.output, zarn_arc_olabel_text(t, arc));
      const float weight = zarn_arc_weight(t, arc) + element.weight;
      const String input(zarn_arc_ilabel_text(t, arc));
      size_t slot = 0;
      if (met.find(target, slot) == i32hash::kNone) {
        met.insert(target, 1, slot);
        zarn_add_arc(t, state, target, input.c_str(), output.c_str(), weight);
      } else {
        zarn_add_or_lower_arc(t, state, target, input.c_str(), output.c_str(), weight);
      }
    }
    if (zarn_is_final(t, element.state)) {
      endCheaper(t, state, element.state, zarn_final_weight(t, element.state) + element.weight, removed);
    }
  }
}

// States are taken backwards from the final states. A state that some arc that stays enters (or a start state) is
// kept and gets direct arcs in place of its removable ones; one that only removable arcs enter is needed by no path
// once its predecessors bypass it, and goes.
void removeArcs(zarn_trans& t, Removed removed) {
  if (!hasRemovable(t, removed)) return;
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
      kept = kept || !removable(t, arc, removed);
      work.push_back(zarn_arc_prev_state(t, arc));
    }
    keep.insert(state, kept ? 1 : 0, slot);
    if (kept) bypassEpsilons(t, state, removed);
  }
  for (const uint32_t state : seen) {
    size_t slot = 0;
    if (keep.find(state, slot) != 0) continue;
    zarn_delete_state(t, state);
    if (zarn_is_final(t, state)) zarn_remove_final(t, state);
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

ZarnCode zarn_remove_epsilons(zarn_trans& t) {
  return zarnCode(zarnGuarded(ZarnComponent::Dynatrans, [&] {
    removeArcs(t, Removed::Silent);
    return ZarnStatus();
  }));
}

ZarnCode zarn_remove_epsilon_inputs(zarn_trans& t) {
  return zarnCode(zarnGuarded(ZarnComponent::Dynatrans, [&] {
    removeArcs(t, Removed::AnyOutput);
    return ZarnStatus();
  }));
}

}  // namespace vrn
