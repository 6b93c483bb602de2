#include "zarn/optimize/minimize.h"

#include <cmath>

#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

// Final weights on arcs: each final state with a weight leads by a free "ε":"ε" arc carrying it to one new final
// state, and is final no longer. A machine without final weights is left as it is.
void finalWeightsOnArcs(dynatrans& t) {
  Vector<uint32_t> weighted;
  for (const uint32_t final : zarn_final_states(t)) {
    const float weight = zarn_final_weight(t, final);
    if (weight != 0 || std::isnan(weight)) weighted.push_back(final);
  }
  if (weighted.empty()) return;
  const auto end = static_cast<uint32_t>(zarn_num_states(t));
  for (const uint32_t state : weighted) {
    zarn_add_arc_ids(t, state, end, 0, 0, zarn_final_weight(t, state));
    zarn_set_final_weight(t, state, 0);
    zarn_remove_final(t, state);
  }
  zarn_add_final(t, end);
}

TransPtr minimizeEncoded(zarn_trans& t, float quantum, zarn_symtab* inputs, zarn_symtab* outputs) {
  const RcPtr<dynatrans> encoded = zarn_encode_arcs(t);
  zarn_reverse(*encoded);
  TransPtr backwards = zarn_determinize(*encoded, quantum);
  const RcPtr<dynatrans> decoded = zarn_decode_arcs(*backwards);
  backwards = nullptr;
  zarn_reverse(*decoded);
  return zarn_determinize_with_symbols(*decoded, quantum, inputs, outputs);
}

}  // namespace

TransPtr zarn_minimize(zarn_trans& t) {
  if (zarn_has_final_outputs(t)) return TransPtr(&t);
  // Class transducers pack large state ids; a renumbered copy keeps the arrays small.
  const RcPtr<dynatrans> copy = t.kind() == TransKind::Class ? zarn_copy_renumbered(t) : zarn_copy_shared_symbols(t);
  finalWeightsOnArcs(*copy);
  zarn_push_weights(*copy);
  // A nano transducer's weights are steps of its own; residuals finer than ten of them are noise.
  const float quantum = t.kind() == TransKind::Nano
                            ? 10.0F / std::ldexp(1.0F, static_cast<int>(static_cast<const nanotrans&>(t).shape().wbits))
                            : kDefaultQuantum;
  return minimizeEncoded(*copy, quantum, zarn_input_symbols(t), zarn_output_symbols(t));
}

TransPtr zarn_minimize_quantum(zarn_trans& t, float quantum) {
  if (zarn_has_final_outputs(t)) return TransPtr(&t);
  return minimizeEncoded(t, quantum, zarn_input_symbols(t), zarn_output_symbols(t));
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
