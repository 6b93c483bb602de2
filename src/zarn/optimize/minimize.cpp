#include "zarn/optimize/minimize.h"

#include <cmath>

#include "zarn/base/memory_guard.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

// Final weights and outputs on arcs: each final state with a weight or an output leads by an "ε" input arc carrying
// them to one new final state, and is final no longer. A machine without either is left as it is.
void finalWeightsOnArcs(dynatrans& t) {
  Vector<uint32_t> weighted;
  for (const uint32_t final : zarn_final_states(t)) {
    const float weight = zarn_final_weight(t, final);
    if (weight != 0 || std::isnan(weight) || zarn_final_output(t, final)) weighted.push_back(final);
  }
  if (weighted.empty()) return;
  const auto end = static_cast<uint32_t>(zarn_num_states(t));
  for (const uint32_t state : weighted) {
    const char* output = zarn_final_output(t, state);
    const String text(output ? output : kEpsilonText.data());
    zarn_add_arc(t, state, end, kEpsilonText.data(), text.c_str(), zarn_final_weight(t, state));
    zarn_set_final_weight(t, state, 0);
    zarn_remove_final(t, state);
  }
  zarn_add_final(t, end);
}

// A start state that paths also pass through keeps what it owes (pushing can move it nowhere), so two states with one
// future could differ by it. A new start, that no arc enters, leads to the old ones by free "ε":"ε" arcs instead.
void startEnteredByNoArc(dynatrans& t) {
  const std::span<const uint32_t> starts = zarn_start_states(t);
  if (starts.size() == 1 && zarn_arcs_in(t, starts[0]).done()) return;
  const Vector<uint32_t> old(starts.begin(), starts.end());
  const auto start = static_cast<uint32_t>(zarn_num_states(t));
  for (const uint32_t state : old) {
    zarn_add_arc_ids(t, start, state, 0, 0, 0);
    zarn_remove_start(t, state);
  }
  zarn_add_start(t, start);
}

// Brzozowski's minimization of the acceptor whose labels are t's arcs, encoded: the determinization of the reversal
// merges the states with one future, and that of its reversal again gives the smallest deterministic acceptor. Decoded,
// the arcs that carry final weights are taken away by a last determinization. With weights pushed on a deterministic
// machine, equal futures have equal labels, so this is the smallest deterministic machine with t's paths.
TransPtr minimizeEncoded(zarn_trans& t, float quantum, zarn_symtab* inputs, zarn_symtab* outputs,
                         const DeterminizeLimits& limits) {
  // Each stage is let go as soon as the next one is copied out of it: a lazy determinization holds its operand and
  // all the states that it made, so keeping them would hold every stage of a large machine at once.
  RcPtr<dynatrans> encoded = zarn_encode_arcs(t);
  zarn_reverse(*encoded);
  TransPtr backwards = zarn_determinize(*encoded, quantum, limits);
  encoded = nullptr;
  const RcPtr<dynatrans> merged = zarn_copy_shared_symbols(*backwards);
  // What the backward pass could not finish, the answer cannot either.
  if (ZarnStatus stopped = zarn_determinize_status(*backwards); !stopped.ok()) {
    return zarn_stopped_determinization(t, std::move(stopped));
  }
  backwards = nullptr;
  zarn_reverse(*merged);
  TransPtr forwards = zarn_determinize(*merged, quantum, limits);
  const RcPtr<dynatrans> decoded = zarn_decode_arcs(*forwards);
  if (ZarnStatus stopped = zarn_determinize_status(*forwards); !stopped.ok()) {
    return zarn_stopped_determinization(t, std::move(stopped));
  }
  forwards = nullptr;
  return zarn_determinize_with_symbols(*decoded, quantum, inputs, outputs, limits);
}

TransPtr minimizeWhole(zarn_trans& t, const DeterminizeLimits& limits) {
  // Class transducers pack large state ids; a renumbered copy keeps the arrays small. Other kinds are read through a
  // copy of the editable kind, which an editable machine is already.
  TransPtr copy = t.kind() == TransKind::Dynamic ? TransPtr(&t)
                  : t.kind() == TransKind::Class ? TransPtr(zarn_copy_renumbered(t))
                                                 : TransPtr(zarn_copy_shared_symbols(t));
  // A nano transducer's weights are steps of its own; residuals finer than ten of them are noise.
  const float quantum = t.kind() == TransKind::Nano
                            ? 10.0F / std::ldexp(1.0F, static_cast<int>(static_cast<const nanotrans&>(t).shape().wbits))
                            : kDefaultQuantum;
  TransPtr deterministic = zarn_determinize(*copy, quantum, limits);
  copy = nullptr;  // The determinization holds it for as long as it is needed.
  const RcPtr<dynatrans> pushed = zarn_copy_shared_symbols(*deterministic);
  if (ZarnStatus stopped = zarn_determinize_status(*deterministic); !stopped.ok()) {
    return zarn_stopped_determinization(t, std::move(stopped));
  }
  deterministic = nullptr;
  startEnteredByNoArc(*pushed);
  zarn_push_weights(*pushed);
  finalWeightsOnArcs(*pushed);
  return minimizeEncoded(*pushed, quantum, zarn_input_symbols(t), zarn_output_symbols(t), limits);
}

// Running out of memory on the way answers a view that has stopped with it, as a determinization that cannot go on. The
// view is made once the work has let go of its memory; where even that fails, an operation around this one answers.
template <typename Minimize>
TransPtr minimizedOrStopped(zarn_trans& t, Minimize minimize) {
  TransPtr minimized;
  ZarnStatus done = zarnGuarded(ZarnComponent::Detrans, [&] {
    minimized = minimize();
    return ZarnStatus();
  });
  return done.ok() ? minimized : zarn_stopped_determinization(t, std::move(done));
}

}  // namespace

TransPtr zarn_minimize(zarn_trans& t, const DeterminizeLimits& limits) {
  if (zarn_has_final_outputs(t)) return TransPtr(&t);
  return minimizedOrStopped(t, [&] { return minimizeWhole(t, limits); });
}

TransPtr zarn_minimize_quantum(zarn_trans& t, float quantum, const DeterminizeLimits& limits) {
  if (zarn_has_final_outputs(t)) return TransPtr(&t);
  return minimizedOrStopped(
      t, [&] { return minimizeEncoded(t, quantum, zarn_input_symbols(t), zarn_output_symbols(t), limits); });
}

TransPtr zarn_minimized_input_projection(const zarn_trans& t) {
  zarn_symtab* inputs = zarn_input_symbols(t);
  const RcPtr<dynatrans> copy = zarn_dynatrans_new(inputs, inputs);
  zarn_remove_start(*copy, 0);
  auto marks = [&](uint32_t state) {
    if (zarn_is_start(t, state)) zarn_add_start(*copy, state);
    if (zarn_is_final(t, state)) zarn_add_final(*copy, state);
  };
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    const char* input = zarn_arc_ilabel_text(t, arc);
    const char* text = std::string_view(input).starts_with(kEpsilonText) ? kEpsilonText.data() : input;
    zarn_add_arc(*copy, source, target, text, text, zarn_arc_weight(t, arc));
    marks(source);
    marks(target);
  });
  for (const uint32_t start : zarn_start_states(t)) marks(start);
  return zarn_minimize(*copy);
}

}  // namespace vrn
