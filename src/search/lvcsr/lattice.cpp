// The word lattice of an utterance and the n best distinct word strings through it.
//
// Lattice recombination keeps, for every frame, each token that reached a graph state, the best first; a later token
// on a state shares the node of the first. Walking every kept token back to the emitting token before it gives one
// lattice arc per move, whose weight is the score that the move lost, and a chain of arcs for the words between. Costs
// that no path reaches are infinite; the tables that callers see show 10000 for them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

#include "core/base/format.h"
#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"
#include "search/lvcsr/support/graph_routines.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr ZarnCode kNoLattice = 18;
constexpr const char* kNota = ".nota";

bool endsSentence(const zarn_trans& graph, uint32_t arc) {
  const char* text = zarn_arc_olabel_text(graph, arc);
  return text && std::strstr(text, "/s>");
}

// Gathers the word tokens between one token and the emitting token before it.
class LatticeBuilder {
 public:
  LatticeBuilder(zarn_search& search, dynatrans& lattice, Vector<float>& backward)
      : search_(search), graph_(*search.graph), lattice_(lattice), backward_(backward) {}

  void run() {
    zarn_lattice& stack = *search_.lattice;
    const auto n = stack.frames.size();
    const zarn_token_list& last = *stack.frames.back();
    threshold_ = search_.lattice_beam - last.entries[0]->score;
    for (const zarn_token* token : last.tokens()) cost(token->latticeNode) = 0;
    for (size_t d = n; d >= 1; --d) {
      const zarn_token_list& current = *stack.frames[d - 1];
      const zarn_token_list* previous = d > 1 ? stack.frames[d - 2].get() : nullptr;
      indexFrame(previous);
      const bool endingPass = std::cmp_greater(d, search_.nframes);
      for (zarn_token* token : current.tokens()) {
        if (endingPass && inPrevious(*token, previous)) continue;
        if (cost(token->latticeNode) == kInfinity) continue;
        addMove(*token, endingPass, previous);
      }
    }
  }

 private:
  float& cost(int64_t node) {
    if (std::cmp_greater_equal(node, backward_.size())) backward_.resize(static_cast<size_t>(node) + 1, kInfinity);
    return backward_[static_cast<size_t>(node)];
  }

  void indexFrame(const zarn_token_list* previous) {
    index_ = i32hash(previous ? 2 * previous->count + 100 : 16);
    if (!previous) return;
    for (uint64_t i = 0; i < previous->count; ++i) {
      size_t slot = 0;
      const auto node = static_cast<uint32_t>(previous->entries[i]->latticeNode);
      if (index_.find(node, slot) == i32hash::kNone) (void)index_.insert(node, static_cast<uint32_t>(i), slot);
    }
  }

  const zarn_token* heldIn(const zarn_token_list* previous, int32_t node) const {
    if (!previous) return nullptr;
    size_t slot = 0;
    const uint32_t at = index_.find(static_cast<uint32_t>(node), slot);
    return at == i32hash::kNone ? nullptr : previous->entries[at];
  }

  bool inPrevious(const zarn_token& token, const zarn_token_list* previous) const {
    if (!previous) return false;
    return std::ranges::find(previous->tokens(), &token) != previous->tokens().end();
  }

  uint32_t outputOf(const zarn_token& token) const {
    return token.duration <= 1 ? zarn_arc_olabel(graph_, token.arc) : 0;
  }

  void addMove(zarn_token& t, bool endingPass, const zarn_token_list* previous) {
    Vector<zarn_token*> words;  // Newest first.
    float e = -t.score;
    int32_t from = 0;
    const zarn_token* stop = nullptr;
    for (zarn_token* u = t.parent; u; u = u->parent) {
      const bool emitting = lvcsrIsEmitting(search_, zarn_arc_ilabel(graph_, u->arc));
      const uint32_t output = zarn_arc_olabel(graph_, u->arc);
      const bool stopsHere = emitting || (endingPass && output != 0 && !endsSentence(graph_, u->arc));
      if (stopsHere) {
        stop = u;
        from = u->latticeNode;
        e = u->score - t.score;
        break;
      }
      if (output != 0 && u->duration == 1) {
        words.push_back(u);
      } else {
        t.graphScore += u->graphScore;
      }
    }
    const zarn_token* before = heldIn(previous, from);
    const float g = !previous ? 0 : before ? -before->score : kInfinity;
    const float after = cost(t.latticeNode);
    if (!(threshold_ > e + g + after)) return;
    float& start = cost(from);
    start = std::min(start, after + e);

    auto to = static_cast<uint32_t>(t.latticeNode);
    const zarn_token* x = &t;
    for (const zarn_token* word : words) {
      const auto node = static_cast<uint32_t>(search_.lattice->nextNode++);
      lattice_.addArcIds(node, to, zarn_arc_ilabel(graph_, x->arc), outputOf(*x), word->score - x->score);
      to = node;
      x = word;
    }
    const float weight = words.empty() ? e : -x->score + (stop ? stop->score : 0);
    lattice_.addArcIds(static_cast<uint32_t>(from), to, zarn_arc_ilabel(graph_, x->arc), outputOf(*x), weight);
  }

  zarn_search& search_;
  const zarn_trans& graph_;
  dynatrans& lattice_;
  Vector<float>& backward_;
  i32hash index_;
  float threshold_ = 0;
};

void clearStack(zarn_search& search) {
  zarn_lattice& lattice = *search.lattice;
  while (!lattice.frames.empty()) {
    zarn_token_list_free(search, lattice.frames.back());
    lattice.frames.pop_back();
  }
  lattice.nextNode = 1;
}

bool hasArcs(const zarn_trans* t) { return t && zarn_num_arcs(*t) > 0; }

// Both sides are the output side. With silences shown, markers and fillers stay.
RcPtr<dynatrans> outputSide(const zarn_trans& t, bool showSilence) {
  if (!showSilence) return zarn_project_output(t);
  RcPtr<dynatrans> copy = zarn_dynatrans_new(zarn_output_symbols(t), zarn_output_symbols(t));
  for (uint32_t s = 0; s < zarn_num_states(t); ++s) {
    for (const uint32_t arc : zarn_arcs_out(t, s)) {
      const uint32_t output = zarn_arc_olabel(t, arc);
      copy->addArcIds(s, zarn_arc_next_state(t, arc), output, output, zarn_arc_weight(t, arc));
    }
    if (zarn_is_final(t, s)) {
      copy->addFinal(s);
      copy->setFinalWeight(s, zarn_final_weight(t, s));
    }
  }
  return copy;
}

// One entry of the path search: a path through the determinized lattice, as the arc it ends with and the entry
// before; its cost is the sum of its arc weights.
struct PathEntry {
  uint32_t before;  // kNoEntry for the first arc.
  uint32_t arc;
  float cost;
};
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

class NbestSearch {
 public:
  NbestSearch(const zarn_trans& d, const Vector<float>& costs) : d_(d), costs_(costs) {}

  // The entries that end complete paths, best first, at most n.
  Vector<uint32_t> run(uint64_t n) {
    Vector<uint32_t> results;
    for (const uint32_t start : zarn_start_states(d_)) {
      heuristic(start);
      for (const uint32_t arc : zarn_arcs_out(d_, start)) add(kNoEntry, arc, zarn_arc_weight(d_, arc));
    }
    while (!agenda_.empty()) {
      const uint32_t e = agenda_.top().entry;
      agenda_.pop();
      const uint32_t q = zarn_arc_next_state(d_, entries_[e].arc);
      for (const uint32_t arc : zarn_arcs_out(d_, q)) add(e, arc, entries_[e].cost + zarn_arc_weight(d_, arc));
      if (zarn_is_final(d_, q)) {
        if (results.size() >= n) break;
        results.push_back(e);
      }
    }
    return results;
  }

  const PathEntry& entry(uint32_t index) const { return entries_[index]; }

 private:
  struct Queued {
    float key;
    uint64_t order;  // Newer entries first among equal keys.
    uint32_t entry;
    bool operator<(const Queued& other) const { return key != other.key ? key > other.key : order < other.order; }
  };

  // The cost still to come from a state, from the subset it stands for; computed once, before its arcs are made.
  float heuristic(uint32_t state) {
    if (state >= known_.size()) {
      known_.resize(state + 1, 0);
      estimates_.resize(state + 1, kInfinity);
    }
    if (known_[state]) return estimates_[state];
    const SubsetView subset = zarn_determinized_subset(d_, state);
    float best = kInfinity;
    if (subset.count != 0xFFFFFFFF) {
      for (uint32_t i = 0; i < subset.count; ++i) {
        const uint32_t under = subset.states[i];
        const float cost = under < costs_.size() && costs_[under] != kUnreachableCost ? costs_[under] : kInfinity;
        best = std::min(best, cost + subset.weights[i]);
      }
    } else {
      best = 0;  // Already expanded elsewhere: no estimate, which still finds paths in order of their cost.
    }
    known_[state] = 1;
    estimates_[state] = best;
    return best;
  }

  void add(uint32_t before, uint32_t arc, float cost) {
    const float h = heuristic(zarn_arc_next_state(d_, arc));
    if (h == kInfinity) return;  // No way to an end.
    entries_.push_back({before, arc, cost});
    agenda_.push({h + cost, order_++, static_cast<uint32_t>(entries_.size() - 1)});
  }

  const zarn_trans& d_;
  const Vector<float>& costs_;
  Vector<PathEntry> entries_;
  std::priority_queue<Queued, Vector<Queued>> agenda_;
  Vector<uint8_t> known_;
  Vector<float> estimates_;
  uint64_t order_ = 0;
};

String pathLabels(const zarn_trans& d, const NbestSearch& search, uint32_t last) {
  Vector<uint32_t> arcs;  // Newest first.
  for (uint32_t e = last; e != kNoEntry; e = search.entry(e).before) {
    const uint32_t arc = search.entry(e).arc;
    if (!arcs.empty() && arcs.back() == arc) continue;
    arcs.push_back(arc);
  }
  String text;
  for (auto it = arcs.rbegin(); it != arcs.rend(); ++it) {
    text += zarn_arc_olabel_text(d, *it);
    text += ' ';
  }
  const uint32_t end = zarn_arc_next_state(d, search.entry(last).arc);
  if (zarn_is_final(d, end)) {
    if (const char* final = zarn_final_output(d, end)) {
      text += final;
      text += ' ';
    }
  }
  if (!text.empty()) text.pop_back();
  return text;
}

String pathText(std::string_view labels, bool showSilence) {
  String text;
  size_t at = 0;
  while (at < labels.size()) {
    const size_t end = std::min(labels.find(' ', at), labels.size());
    const std::string_view word = labels.substr(at, end - at);
    at = end + 1;
    if (word.empty() || word.starts_with(kEpsilonText) || (!showSilence && zarn_is_filler_word(word))) continue;
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

bool zarn_is_filler_word(std::string_view word) {
  return word.starts_with('<') || (word.starts_with('.') && word != kNota);
}

TransPtr zarn_lattice_graph_new(const zarn_trans& graph) {
  return zarn_dynatrans_new(zarn_output_symbols(graph), zarn_output_symbols(graph));
}

void zarn_lattice_build(zarn_search& search, Vector<float>& backward) {
  zarn_lattice& lattice = *search.lattice;
  if (lattice.frames.empty() || lattice.frames.back()->count == 0) return;
  if (!hasArcs(lattice.graph.get())) {
    lattice.graph = zarn_dynatrans_new(zarn_input_symbols(*search.graph), zarn_output_symbols(*search.graph));
  }
  auto& graph = static_cast<dynatrans&>(*lattice.graph);
  LatticeBuilder(search, graph, backward).run();
}

void zarn_lattice_finish(zarn_search& search) {
  zarn_lattice& lattice = *search.lattice;
  // A lattice graph without arcs, such as the one made with a language model, is not built yet.
  if (search.active->count == 0 || hasArcs(lattice.graph.get()) || lattice.frames.empty()) {
    if (search.active->count == 0) lattice.graph.reset();
    clearStack(search);
    return;
  }
  Vector<float> backward(lattice.nextNode, kInfinity);
  zarn_lattice_build(search, backward);
  if (hasArcs(lattice.graph.get()) && zarn_arcs_out(*lattice.graph, 0).count() > 0) {
    for (const zarn_token* token : lattice.frames.back()->tokens()) {
      zarn_add_final(*lattice.graph, static_cast<uint32_t>(token->latticeNode));
    }
  } else {
    lattice.graph.reset();
  }
  clearStack(search);
}

uint64_t zarn_lattice_nbest(zarn_search& search) {
  if (search.nbest <= 1 || !search.lattice) return 0;
  zarn_lattice& lattice = *search.lattice;
  lattice.resultsMade = true;
  lattice.texts.clear();
  lattice.scores.clear();
  zarn_lattice_finish(search);
  if (!lattice.graph) return 0;

  const bool showSilence = search.show_silence != 0;
  const RcPtr<dynatrans> renumbered = zarn_copy_renumbered(*lattice.graph);
  RcPtr<dynatrans> s = outputSide(*renumbered, showSilence);
  // One final state after all others, through "</s>".
  const auto superFinal = static_cast<uint32_t>(zarn_num_states(*s));
  const std::span<const uint32_t> finalsView = s->finalStates();
  const Vector<uint32_t> finals(finalsView.begin(), finalsView.end());
  const char* input = showSilence ? "\xCE\xB5#0" : "</s>";
  const char* output = showSilence ? "\xCE\xB5" : "</s>";
  for (const uint32_t q : finals) {
    s->addArc(q, superFinal, input, output, s->finalWeight(q));
    s->setFinalWeight(q, 0);
    s->removeFinal(q);
  }
  s->addFinal(superFinal);

  Vector<float> costs;
  zarn_distances_to_final(*s, zarn_num_states(*s), costs, false);
  const TransPtr d = zarn_determinize(*s, kDefaultQuantum);
  NbestSearch paths(*d, costs);
  const Vector<uint32_t> found = paths.run(search.nbest);

  const float nota = static_cast<float>(search.nframes) * search.nota_frame_likelihood;
  bool notaPlaced = false;
  for (const uint32_t e : found) {
    const float score = -paths.entry(e).cost;
    if (!notaPlaced && nota > score) {
      lattice.texts.emplace_back(kNota);
      lattice.scores.push_back(nota);
      notaPlaced = true;
    }
    lattice.texts.push_back(pathText(pathLabels(*d, paths, e), showSilence));
    lattice.scores.push_back(score);
  }
  if (lattice.texts.size() > search.nbest) {
    lattice.texts.resize(search.nbest);
    lattice.scores.resize(search.nbest);
  }
  return lattice.texts.size();
}

ZarnCode zarn_lattice_write_att(zarn_search& search, const char* directory, const char* name, int /*view*/) {
  if (!search.lattice) return kNoLattice;
  if (!search.lattice->resultsMade) zarn_lattice_nbest(search);
  if (!search.lattice->graph) return kNoLattice;
  RcPtr<dynatrans> projected = outputSide(*search.lattice->graph, search.show_silence != 0);
  const TransPtr minimal = zarn_minimize(*projected);
  return zarn_write_att_beside(minimal ? *minimal : *projected, directory, name);
}

String zarn_nbest_format(std::span<const String> texts, std::span<const float> scores, uint64_t n) {
  String text = format("N = %" PRIu64 "\nnbest = ", n);
  for (size_t i = 0; i < texts.size(); ++i)
    appendFormat(text, "{{%s} %f} ", texts[i].c_str(), static_cast<double>(scores[i]));
  return text;
}

}  // namespace vrn
