/*
 * Gathers the distinct labels on a transducer's arcs, and builds from the input labels a machine
 * whose state numbers are positions in that list. The two list functions differ only in the side
 * whose text they hand to distinctLabels.
 */
#include "zarn/networks/label_lists.h"

#include "core/collections/byte_hash.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

template <typename Text>
Vector<String> distinctLabels(const zarn_trans& t, Text text) {
  Vector<String> labels;
  uhash seen;
  zarn_visit_arcs(t, [&](const zarn_trans& source, uint32_t arc, uint32_t, uint32_t) {
    const std::string_view label = text(source, arc);
    if (seen.lookup(label)) return;
    seen.insert(label, labels.size());
    labels.emplace_back(label);
  });
  return labels;
}

}  // namespace

Vector<String> zarn_input_label_list(const zarn_trans& t) {
  return distinctLabels(t, [](const zarn_trans& s, uint32_t arc) { return zarn_arc_ilabel_text(s, arc); });
}

Vector<String> zarn_output_label_list(const zarn_trans& t) {
  return distinctLabels(t, [](const zarn_trans& s, uint32_t arc) { return zarn_arc_olabel_text(s, arc); });
}

RcPtr<dynatrans> zarn_repeat_collapse(const zarn_trans& t) {
  const Vector<String> labels = zarn_input_label_list(t);
  RcPtr<dynatrans> result = zarn_dynatrans_new(zarn_input_symbols(t), zarn_input_symbols(t));
  const auto start = static_cast<uint32_t>(labels.size());
  zarn_symtab& table = *result->inputSymbols();
  Vector<uint32_t> ids;
  for (const String& label : labels) ids.push_back(table.add(label));
  for (uint32_t i = 0; i < start; ++i) {
    result->addArcIds(start, i, ids[i], ids[i], 0);
    result->addFinal(i);
    // State i remembers that label i was read last, so reading it again writes ε (id 0). With
    // labels a and b, "a a b" runs 2, 0, 0, 1 and writes "a ε b".
    for (uint32_t j = 0; j < start; ++j) result->addArcIds(i, j, ids[j], i == j ? 0 : ids[j], 0);
  }
  // Without labels, state 0 stays the start and nothing is final.
  if (start != 0) {
    result->removeStart(0);
    result->addStart(start);
  }
  return result;
}

}  // namespace vrn
