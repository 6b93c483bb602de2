#include "zarn/optimize/reverse.h"

#include <cstring>

#include "zarn/base/memory_guard.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/word_order.h"

namespace vrn {
namespace {

uint32_t reversedOutput(const zarn_trans& t, zarn_symtab& outputs, uint32_t arc) {
  const uint32_t output = zarn_arc_olabel(t, arc);
  const char* text = zarn_arc_olabel_text(t, arc);
  if (std::strchr(text, ' ') == nullptr) return output;
  String words(text);
  zarn_reverse_word_order(words);
  return outputs.add(words);
}

// What a path of t pays and writes when it ends at the final state: the first thing its reversal pays and writes.
uint32_t finalOutputLabel(const zarn_trans& t, zarn_symtab& outputs, uint32_t state) {
  const char* text = zarn_final_output(t, state);
  if (text == nullptr || isEpsilonLabel(text)) return 0;
  String words(text);
  zarn_reverse_word_order(words);
  return outputs.add(words);
}

RcPtr<dynatrans> reversed(const zarn_trans& t) {
  RcPtr<dynatrans> result = zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  zarn_remove_start(*result, 0);
  zarn_symtab& outputs = *zarn_output_symbols(*result);

  // Start states are visited from the outset, so that one that an arc re-enters is not walked twice.
  StateMarks visited;
  StateMarks listed;
  Vector<uint32_t> queue;
  Vector<uint32_t> finals;
  for (const uint32_t start : zarn_start_states(t)) {
    if (visited.mark(start)) queue.push_back(start);
  }
  auto listFinal = [&](uint32_t state) {
    if (zarn_is_final(t, state) && listed.mark(state)) finals.push_back(state);
  };
  for (size_t next = 0; next < queue.size(); ++next) {
    const uint32_t p = queue[next];
    for (const uint32_t arc : zarn_arcs_out(t, p)) {
      const uint32_t q = zarn_arc_next_state(t, arc);
      listFinal(q);
      listFinal(p);
      if (visited.mark(q)) queue.push_back(q);
      zarn_add_arc_ids(*result, q, p, zarn_arc_ilabel(t, arc), reversedOutput(t, outputs, arc),
                       zarn_arc_weight(t, arc));
    }
  }
  // A start state without arcs is met by no arc, yet may be final.
  for (const uint32_t start : zarn_start_states(t)) listFinal(start);

  if (finals.empty()) return zarn_dynatrans_new();
  const auto start = static_cast<uint32_t>(zarn_num_states(*result));
  for (const uint32_t final : finals) {
    zarn_add_arc_ids(*result, start, final, 0, finalOutputLabel(t, outputs, final), zarn_final_weight(t, final));
  }
  zarn_add_start(*result, start);
  for (const uint32_t old : zarn_start_states(t)) zarn_add_final(*result, old);
  return result;
}

}  // namespace

ZarnOr<RcPtr<dynatrans>> reversedCopy(const zarn_trans& t) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnOr<RcPtr<dynatrans>> { return reversed(t); });
}

RcPtr<dynatrans> zarn_reversed_copy(const zarn_trans& t) { return reversedCopy(t).valueOr(nullptr); }

}  // namespace vrn
