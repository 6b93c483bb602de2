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
#include "zarn/graph/mutrans.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Without a lattice the writer answers the bare "Unknown component." number, 18, as the composition operations do for
// a transducer of another kind.
constexpr ZarnError kNoLattice = zarnError(ZarnComponent::Unknown);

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
      const bool endingPass = std::cmp_greater(d, search_.nframes);
      indexFrame(previous, endingPass);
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

  void indexFrame(const zarn_token_list* previous, bool endingPass) {
    index_ = i32hash(previous ? 2 * previous->count + 100 : 16);
    members_ = i64hash(endingPass && previous ? 2 * previous->count + 100 : 16);
    if (!previous) return;
    for (uint64_t i = 0; i < previous->count; ++i) {
      size_t slot = 0;
      const auto node = static_cast<uint32_t>(previous->entries[i]->latticeNode);
      if (index_.find(node, slot) == i32hash::kNone) (void)index_.insert(node, static_cast<uint32_t>(i), slot);
      // An ending pass carries tokens that stand in final states over unchanged: they are known by address.
      if (endingPass && members_.find(addressOf(previous->entries[i]), slot) == i64hash::kNone) {
        (void)members_.insert(addressOf(previous->entries[i]), 1, slot);
      }
    }
  }

  static int64_t addressOf(const zarn_token* token) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(token)); }

  const zarn_token* heldIn(const zarn_token_list* previous, int32_t node) const {
    if (!previous) return nullptr;
    size_t slot = 0;
    const uint32_t at = index_.find(static_cast<uint32_t>(node), slot);
    return at == i32hash::kNone ? nullptr : previous->entries[at];
  }

  bool inPrevious(const zarn_token& token, const zarn_token_list* previous) const {
    if (!previous) return false;
    size_t slot = 0;
    return members_.find(addressOf(&token), slot) != i64hash::kNone;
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
  i32hash index_;    // Node to its first token in the previous list.
  i64hash members_;  // The previous list's tokens, for a list of an ending pass.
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

// Gives every end of the transducer one way on to a new final state after all others, which is then the only end.
void addSuperFinal(zarn_trans& t, const char* input, const char* output) {
  const auto superFinal = static_cast<uint32_t>(zarn_num_states(t));
  const std::span<const uint32_t> current = zarn_final_states(t);
  const Vector<uint32_t> finals(current.begin(), current.end());
  for (const uint32_t q : finals) {
    zarn_add_arc(t, q, superFinal, input, output, zarn_final_weight(t, q));
    zarn_set_final_weight(t, q, 0);
    zarn_remove_final(t, q);
  }
  zarn_add_final(t, superFinal);
}

// The one final state after all others: "</s>" leads to it, or, with silences shown, which keeps "</s>" in the texts,
// a word end that reads as "ε".
void addSearchEnd(zarn_trans& t, bool showSilence) {
  if (showSilence) {
    addSuperFinal(t, "\xCE\xB5#0", kEpsilonText.data());
  } else {
    addSuperFinal(t, "</s>", "</s>");
  }
}

// The output side of a renumbered lattice, ended in one final state. With silences shown it is a view, which keeps
// every output as it is; a view shows no change made through it, so the ends are added to the copy under it.
TransPtr endedOutputSide(const RcPtr<dynatrans>& renumbered, bool showSilence) {
  if (!showSilence) {
    RcPtr<dynatrans> projected = zarn_project_output(*renumbered);
    addSearchEnd(*projected, false);
    return projected;
  }
  addSearchEnd(*renumbered, true);
  return zarn_project_output_view(*renumbered);
}

// One entry of the path search: a path through the determinized lattice, as the arc it ends with and the entry
// before; its cost is the sum of its arc weights.
struct PathEntry {
  uint32_t before;  // kNoEntry for the first arc.
  uint32_t arc;
  float cost;
};
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// A complete path: its last entry (none for the empty path), the state it ends in, and its cost with the final weight
// of that state.
struct FoundPath {
  uint32_t entry;
  uint32_t end;
  float cost;
};

// Best first through a transducer, ordered by the cost so far and an estimate of the cost still to come that never
// exceeds it, so that complete paths come out in the order of their costs. The estimate of a state is its cost in
// `costs`; over a determinized view (`subsets`), the least over its subset of each state's cost and its residual.
class NbestSearch {
 public:
  NbestSearch(const zarn_trans& d, const Vector<float>& costs, bool subsets)
      : d_(d), costs_(costs), subsets_(subsets) {}

  // At most n, best first.
  Vector<FoundPath> run(uint64_t n) {
    Vector<FoundPath> results;
    for (const uint32_t start : zarn_start_states(d_)) {
      heuristic(start);
      for (const uint32_t arc : zarn_arcs_out(d_, start)) add(kNoEntry, arc, zarn_arc_weight(d_, arc));
      // A start that is an end is the empty path, as when every arc to the end is "ε".
      if (zarn_is_final(d_, start)) agenda_.push({zarn_final_weight(d_, start), order_++, kNoEntry, start, true});
    }
    while (!agenda_.empty()) {
      const Queued top = agenda_.top();
      agenda_.pop();
      if (top.ended) {
        if (results.size() >= n) break;
        results.push_back({top.entry, top.end, top.key});
        continue;
      }
      const uint32_t e = top.entry;
      const uint32_t q = zarn_arc_next_state(d_, entries_[e].arc);
      for (const uint32_t arc : zarn_arcs_out(d_, q)) add(e, arc, entries_[e].cost + zarn_arc_weight(d_, arc));
      if (!zarn_is_final(d_, q)) continue;
      // An end that costs more waits its turn; the others are in turn now.
      if (const float end = zarn_final_weight(d_, q); end != 0) {
        agenda_.push({entries_[e].cost + end, order_++, e, q, true});
        continue;
      }
      if (results.size() >= n) break;
      results.push_back({e, q, entries_[e].cost});
    }
    return results;
  }

  const PathEntry& entry(uint32_t index) const { return entries_[index]; }

 private:
  struct Queued {
    float key;
    uint64_t order;  // Newer entries first among equal keys.
    uint32_t entry;
    uint32_t end;  // Of a complete path.
    bool ended;    // A complete path whose final weight is counted in.
    bool operator<(const Queued& other) const { return key != other.key ? key > other.key : order < other.order; }
  };

  float costOf(uint32_t state) const {
    return state < costs_.size() && costs_[state] != kUnreachableCost ? costs_[state] : kInfinity;
  }

  // Computed once for each state, when it is first reached.
  float heuristic(uint32_t state) {
    if (state >= known_.size()) {
      known_.resize(state + 1, 0);
      estimates_.resize(state + 1, kInfinity);
    }
    if (known_[state]) return estimates_[state];
    float best = kInfinity;
    if (!subsets_) {
      best = costOf(state);
    } else if (const SubsetView subset = zarn_determinized_subset(d_, state); subset.count != 0xFFFFFFFF) {
      best = zarn_subset_distance(costs_, subset.states, subset.weights);
    } else {
      best = 0;  // A state whose subset is gone: no estimate, which still finds paths in the order of their costs.
    }
    known_[state] = 1;
    estimates_[state] = best;
    return best;
  }

  void add(uint32_t before, uint32_t arc, float cost) {
    const float h = heuristic(zarn_arc_next_state(d_, arc));
    if (h == kInfinity) return;  // No way to an end.
    entries_.push_back({before, arc, cost});
    agenda_.push({h + cost, order_++, static_cast<uint32_t>(entries_.size() - 1), 0, false});
  }

  const zarn_trans& d_;
  const Vector<float>& costs_;
  const bool subsets_;
  Vector<PathEntry> entries_;
  std::priority_queue<Queued, Vector<Queued>> agenda_;
  Vector<uint8_t> known_;
  Vector<float> estimates_;
  uint64_t order_ = 0;
};

String pathLabels(const zarn_trans& d, const NbestSearch& search, const FoundPath& path) {
  Vector<uint32_t> arcs;  // Newest first.
  for (uint32_t e = path.entry; e != kNoEntry; e = search.entry(e).before) {
    const uint32_t arc = search.entry(e).arc;
    if (!arcs.empty() && arcs.back() == arc) continue;
    arcs.push_back(arc);
  }
  String text;
  for (auto it = arcs.rbegin(); it != arcs.rend(); ++it) {
    text += zarn_arc_olabel_text(d, *it);
    text += ' ';
  }
  if (const char* final = zarn_final_output(d, path.end)) {
    text += final;
    text += ' ';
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
  zarn_lattice_finish_prebuilt(search);
}

void zarn_lattice_finish_prebuilt(zarn_search& search) {
  zarn_lattice& lattice = *search.lattice;
  // The nodes of the last list end the paths; a lattice that leaves its start nowhere is none.
  if (search.active->count != 0 && !lattice.frames.empty() && hasArcs(lattice.graph.get()) &&
      zarn_arcs_out(*lattice.graph, 0).count() > 0) {
    for (const zarn_token* token : lattice.frames.back()->tokens()) {
      zarn_add_final(*lattice.graph, static_cast<uint32_t>(token->latticeNode));
    }
  } else {
    lattice.graph.reset();
  }
  clearStack(search);
}

namespace {

// The texts and scores of the paths, with ".nota" before the first that lies below the none-of-the-above level.
uint64_t nbestTexts(const zarn_trans& d, const zarn_search& search, const NbestSearch& paths,
                    std::span<const FoundPath> found, Vector<String>& texts, Vector<float>& scores) {
  texts.clear();
  scores.clear();
  const bool showSilence = search.show_silence != 0;
  const float nota = static_cast<float>(search.nframes) * search.nota_frame_likelihood;
  bool notaPlaced = false;
  for (const FoundPath& path : found) {
    const float score = -path.cost;
    if (!notaPlaced && nota > score) {
      texts.emplace_back(kNota);
      scores.push_back(nota);
      notaPlaced = true;
    }
    texts.push_back(pathText(pathLabels(d, paths, path), showSilence));
    scores.push_back(score);
  }
  if (search.nbest != 0 && texts.size() > search.nbest) {
    texts.resize(search.nbest);
    scores.resize(search.nbest);
  }
  return texts.size();
}

}  // namespace

uint64_t zarn_lattice_nbest(zarn_search& search) {
  if (search.nbest <= 1 || !search.lattice) return 0;
  zarn_lattice& lattice = *search.lattice;
  lattice.resultsMade = true;
  lattice.texts.clear();
  lattice.scores.clear();
  zarn_lattice_finish(search);
  if (!lattice.graph) return 0;

  const TransPtr s = endedOutputSide(zarn_copy_renumbered(*lattice.graph), search.show_silence != 0);
  Vector<float> costs;
  zarn_distances_to_final(*s, zarn_num_states(*s), costs, false);
  const TransPtr d = zarn_determinize(*s, kDefaultQuantum);
  NbestSearch paths(*d, costs, true);
  const Vector<FoundPath> found = paths.run(search.nbest);
  return nbestTexts(*d, search, paths, found, lattice.texts, lattice.scores);
}

uint64_t zarn_trans_nbest(const zarn_trans& t, const zarn_search& search, Vector<String>& texts,
                          Vector<float>& scores) {
  const RcPtr<dynatrans> projected = zarn_project_output(*zarn_copy_renumbered(t));
  const TransPtr d = zarn_determinize(*projected, kDefaultQuantum);
  zarn_sort_arcs(*d);
  addSearchEnd(*d, search.show_silence != 0);
  Vector<float> costs;
  zarn_distances_to_final(*d, zarn_num_states(*d), costs, false);
  NbestSearch paths(*d, costs, false);
  const Vector<FoundPath> found = paths.run(search.nbest);
  return nbestTexts(*d, search, paths, found, texts, scores);
}

ZarnStatus writeLatticeAtt(zarn_search& search, const char* directory, const char* name, int view) {
  if (!search.lattice) return ZarnStatus(kNoLattice, "LVCSR search: no lattice without an n-best list");
  if (!search.lattice->resultsMade) zarn_lattice_nbest(search);
  if (!search.lattice->graph) return ZarnStatus(kNoLattice, "LVCSR search: no lattice of this utterance");
  zarn_trans& lattice = *search.lattice->graph;
  // The view keeps every output as it is; the copy reads markers and fillers as "ε".
  const TransPtr projected =
      view ? TransPtr(zarn_project_output_view(lattice)) : TransPtr(zarn_project_output(lattice));
  const TransPtr minimal = zarn_minimize(*projected);
  return writeAttBeside(minimal ? *minimal : *projected, directory, name);
}

ZarnCode zarn_lattice_write_att(zarn_search& search, const char* directory, const char* name, int view) {
  return zarnCode(writeLatticeAtt(search, directory, name, view));
}

String zarn_nbest_format(std::span<const String> texts, std::span<const float> scores, uint64_t n) {
  String text = format("N = %" PRIu64 "\nnbest = ", n);
  for (size_t i = 0; i < texts.size(); ++i)
    appendFormat(text, "{{%s} %f} ", texts[i].c_str(), static_cast<double>(scores[i]));
  return text;
}

}  // namespace vrn
