// The word network of a transducer, for the tools that count n-grams on networks.
#include "grammar/network/graph.h"
#include "lm/models/lm_builder.h"

namespace vrn {
namespace {

// For every state, the arcs that emit a word and can come next from it: its own, and those behind any run of arcs that
// emit nothing; and whether such a run reaches a final state.
class WordClosure {
 public:
  explicit WordClosure(const zarn_trans& fst)
      : fst_(fst), done_(fst.numStates()), ends_(fst.numStates()), seen_(fst.numStates()), words_(fst.numStates()) {}

  const Vector<uint32_t>& words(uint32_t state) {
    fill(state);
    return words_[state];
  }
  bool ends(uint32_t state) {
    fill(state);
    return ends_[state] != 0;
  }

 private:
  void fill(uint32_t state) {
    if (done_[state]) return;
    done_[state] = 1;
    // Each walk marks the states it has seen with its own number, so no walk has to clear the marks of the last.
    ++walk_;
    Vector<uint32_t>& stack = stack_;
    stack.assign(1, state);
    seen_[state] = walk_;
    while (!stack.empty()) {
      const uint32_t s = stack.back();
      stack.pop_back();
      if (zarn_is_final(fst_, s)) ends_[state] = 1;
      for (ArcIter it = zarn_arcs_out(fst_, s); !it.done(); it.next()) {
        const uint32_t arc = it.value();
        if (zarn_arc_olabel(fst_, arc) != 0) {
          words_[state].push_back(arc);
          continue;
        }
        const uint32_t next = zarn_arc_next_state(fst_, arc);
        if (next < seen_.size() && seen_[next] != walk_) {
          seen_[next] = walk_;
          stack.push_back(next);
        }
      }
    }
  }

  const zarn_trans& fst_;
  Vector<uint8_t> done_;
  Vector<uint8_t> ends_;
  Vector<uint32_t> seen_;
  uint32_t walk_ = 0;
  Vector<uint32_t> stack_;
  Vector<Vector<uint32_t>> words_;
};

}  // namespace

Owned<grammarGraph> zarn_fst_to_grammar_graph(const zarn_trans& fst) {
  const uint64_t states = zarn_num_states(fst);
  if (states == 0) return nullptr;
  Owned<grammarGraph> graph = makeOwned<grammarGraph>();

  // One label node per word arc, numbered in the order of their states and of their arcs.
  HashMap<uint32_t, uint32_t> nodeOfArc;
  Vector<uint32_t> arcOfNode;
  for (uint32_t s = 0; s < states; ++s) {
    for (ArcIter it = zarn_arcs_out(fst, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      if (zarn_arc_olabel(fst, arc) == 0) continue;
      const char* label = zarn_arc_ilabel_text(fst, arc);
      NodeFields fields;
      fields.name = graph->pool.append(label ? label : "");
      fields.flags = GRM_NODE_LABEL;
      fields.weight = {1.0, 1.0, 1.0};
      nodeOfArc[arc] = graph->addNode(fields);
      arcOfNode.push_back(arc);
    }
  }

  WordClosure closure(fst);
  for (const uint32_t start : zarn_start_states(fst))
    for (const uint32_t arc : closure.words(start)) graphAddLink(*graph, GRM_ENTRY, nodeOfArc[arc]);
  for (uint32_t node = 0; node < arcOfNode.size(); ++node) {
    const uint32_t target = zarn_arc_next_state(fst, arcOfNode[node]);
    if (target >= states) continue;
    for (const uint32_t arc : closure.words(target)) graphAddLink(*graph, node, nodeOfArc[arc]);
    if (closure.ends(target)) graphAddLink(*graph, node, GRM_EXIT);
  }
  return graph;
}

}  // namespace vrn
