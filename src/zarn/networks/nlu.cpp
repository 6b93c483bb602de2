#include "zarn/networks/nlu.h"

#include <charconv>
#include <cinttypes>
#include <cmath>

#include "core/base/format.h"
#include "core/collections/int_hash.h"
#include "zarn/base/symbol_table.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

constexpr std::string_view kAnyWord = ".";
constexpr std::string_view kEscapedDot = "\\.";
// A run of arcs that read no word may be this long before it must stop coming back to a state that it left.
constexpr uint32_t kLongestFreeEpsilonRun = 4;

// The chain of the words: each may be read as itself or as any word; sentence marks may be left out, pauses are.
RcPtr<dynatrans> wordChain(std::span<const std::string_view> words, zarn_symtab& nluInputs) {
  RcPtr<dynatrans> chain = zarn_dynatrans_new(nullptr, &nluInputs);
  zarn_symtab& inputs = *chain->inputSymbols();
  const uint32_t anyWord = nluInputs.search(kAnyWord);
  uint32_t from = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "<wp>") continue;
    const uint32_t input = inputs.add(format("%zu %.*s", i, static_cast<int>(word.size()), word.data()));
    // A word the grammar does not know can only be any word; it is not added to the grammar's table.
    const uint32_t known = nluInputs.search(word == kAnyWord ? kEscapedDot : word);
    if (word == "<s>" || word == "</s>") {
      if (known != kNoSymbol) chain->addArcIds(from, from + 1, input, known, 0);
      chain->addArcIds(from, from + 1, 0, 0, 0);
    } else {
      if (known != kNoSymbol) chain->addArcIds(from, from + 1, input, known, 0);
      if (anyWord != kNoSymbol) chain->addArcIds(from, from + 1, input, anyWord, 0);
    }
    ++from;
  }
  chain->addFinal(from);
  return chain;
}

// Arcs of the acceptor that the parse minimizes: input and output joined by a mark that no word holds, so that
// minimizing merges paths only where they read and write the same, and never moves an output away from the word that
// it was written for. An arc that reads and writes nothing stays empty. An arc without the mark is read as it stands.
constexpr char kPairMark = '\x1F';

struct ArcText {
  std::string_view input;
  std::string_view output;
};
ArcText arcTextOf(const zarn_trans& t, uint32_t arc) {
  const std::string_view label = zarn_arc_ilabel_text(t, arc);
  const size_t mark = label.find(kPairMark);
  if (mark == std::string_view::npos) return {label, zarn_arc_olabel_text(t, arc)};
  return {label.substr(0, mark), label.substr(mark + 1)};
}

RcPtr<dynatrans> pairAcceptor(const zarn_trans& composed) {
  RcPtr<dynatrans> copy = zarn_dynatrans_new();
  zarn_visit_arcs(composed, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
    const char* input = zarn_arc_ilabel_text(t, arc);
    const char* output = zarn_arc_olabel_text(t, arc);
    const String label = beginsWithEpsilon(input) && beginsWithEpsilon(output)
                             ? String(input)
                             : format("%s%c%s", input, kPairMark, output);
    copy->addArc(from, to, label.c_str(), kEpsilonText.data(), zarn_arc_weight(t, arc));
  });
  // Every reachable state has been expanded by now, so its finality is known.
  const Vector<uint32_t> states = zarn_reachable_states(composed);
  copy->removeStart(0);
  for (const uint32_t state : states) {
    if (zarn_is_start(composed, state)) copy->addStart(state);
    if (!zarn_is_final(composed, state)) continue;
    copy->addFinal(state);
    if (const float weight = zarn_final_weight(composed, state); weight != 0) copy->setFinalWeight(state, weight);
    if (const char* text = zarn_final_output(composed, state)) copy->setFinalOutput(state, text);
  }
  return copy;
}

// The input word of an arc: its number and the word itself.
struct InputWord {
  int64_t position = -1;
  std::string_view word;
};
InputWord inputWordOf(std::string_view input) {
  if (beginsWithEpsilon(input)) return {};
  InputWord parsed{0, {}};
  std::from_chars(input.data(), input.data() + input.size(), parsed.position);
  const size_t blank = input.find(' ');
  if (blank != std::string_view::npos) parsed.word = input.substr(blank + 1);
  return parsed;
}

// Tokens at blanks; the blank right after an opening "{" belongs to its token, so "{ city" is one.
void addTokens(zarn_nlu_candidate& candidate, std::string_view text, int64_t position) {
  size_t start = 0;
  size_t at = 0;
  while (true) {
    if (at == start + 1 && text[start] == '{' && at < text.size() && text[at] == ' ') {
      ++at;
      continue;
    }
    if (at < text.size() && text[at] != ' ') {
      ++at;
      continue;
    }
    candidate.tokens.emplace_back(text.substr(start, at - start));
    candidate.positions.push_back(position);
    if (at >= text.size()) return;
    start = ++at;
  }
}

// The tokens that an arc adds to a candidate.
void addArcTokens(const zarn_trans& t, uint32_t arc, zarn_nlu_candidate& candidate) {
  const ArcText text = arcTextOf(t, arc);
  const InputWord word = inputWordOf(text.input);
  if (beginsWithEpsilon(text.output)) {
    if (!beginsWithEpsilon(text.input)) addTokens(candidate, "", word.position);
  } else {
    addTokens(candidate, text.output == kAnyWord ? word.word : text.output, word.position);
  }
}

bool countsInScore(std::string_view token, int64_t position) {
  return position != -1 || token.starts_with('{') || token.starts_with('}');
}

// A score is 10^-cost times the sum, over the tokens that count, of the slot depth at each (1 outside every slot).
double scoreOf(const zarn_nlu_candidate& candidate, double cost) {
  int64_t depth = 1;
  int64_t sum = 0;
  for (size_t i = 0; i < candidate.tokens.size(); ++i) {
    const std::string_view token = candidate.tokens[i];
    if (!countsInScore(token, candidate.positions[i])) continue;
    sum += depth;
    if (token.starts_with('{')) ++depth;
    if (token.starts_with('}')) --depth;
  }
  return std::pow(10.0, -cost) * static_cast<double>(sum);
}

// What a stretch of tokens does to the sum and the depth of a score, entered at depth d: the sum grows by
// counted × d + offsets and the depth by change.
struct TokenEffect {
  int64_t counted = 0;
  int64_t offsets = 0;
  int64_t change = 0;
};
TokenEffect effectOf(const zarn_nlu_candidate& tokens) {
  TokenEffect effect;
  for (size_t i = 0; i < tokens.tokens.size(); ++i) {
    const std::string_view token = tokens.tokens[i];
    if (!countsInScore(token, tokens.positions[i])) continue;
    ++effect.counted;
    effect.offsets += effect.change;
    if (token.starts_with('{')) ++effect.change;
    if (token.starts_with('}')) --effect.change;
  }
  return effect;
}

// The score that a finished path reaches from a state, bounded from above. One way on to the end, entered with sum s
// and depth d, scores exactly 10^-cost × (a s + b d + e) beyond the cost so far; a state keeps the (a, b, e) of the
// ways that no other beats in all three, and their largest parts alone once there are too many of them. For s and d
// of 0 or more the largest of them is thus never below the score of any way on.
class ScoreBound {
 public:
  static constexpr size_t kMostWays = 64;

  explicit ScoreBound(const zarn_trans& t) : t_(t) {
    const Vector<uint32_t> states = zarn_reachable_states(t);
    for (const uint32_t state : states) indexOf(state, true);
    ways_.resize(states.size());
    onStack_.assign(states.size(), 0);
    order_.assign(states.size(), kUnseen);
    low_.assign(states.size(), 0);
    for (const uint32_t state : states) {
      if (order_[indexOf(state)] == kUnseen) components(state);
    }
  }

  // Negative for a state from which no path ends.
  double at(uint32_t state, int64_t sum, int64_t depth) const {
    const Ways& ways = ways_[indexOf(state)];
    if (ways.empty()) return -1;
    if (sum < 0 || depth < 0) return HUGE_VAL;
    double best = 0;
    for (const Way& way : ways) {
      best = std::max(best, way.a * static_cast<double>(sum) + way.b * static_cast<double>(depth) + way.e);
    }
    return best;
  }

 private:
  static constexpr uint32_t kUnseen = UINT32_MAX;

  struct Way {
    double a, b, e;
  };
  using Ways = Vector<Way>;

  uint32_t indexOf(uint32_t state, bool add = false) const {
    size_t slot = 0;
    const uint32_t found = index_.find(state, slot);
    if (found != i32hash::kNone || !add) return found;
    const auto index = static_cast<uint32_t>(index_.size());
    index_.insert(state, index, slot);
    return index;
  }

  static void add(Ways& ways, Way way) {
    for (const Way& kept : ways) {
      if (kept.a >= way.a && kept.b >= way.b && kept.e >= way.e) return;
    }
    std::erase_if(ways, [&](const Way& kept) { return way.a >= kept.a && way.b >= kept.b && way.e >= kept.e; });
    ways.push_back(way);
    if (ways.size() <= kMostWays) return;
    Way top = ways.front();
    for (const Way& kept : ways) top = {std::max(top.a, kept.a), std::max(top.b, kept.b), std::max(top.e, kept.e)};
    ways.assign(1, top);
  }

  // The ways on through an arc of the given weight and tokens, into ways that start after it.
  static void addThrough(Ways& into, const Ways& after, double weight, const TokenEffect& effect) {
    const double factor = std::pow(10.0, -weight);
    const auto counted = static_cast<double>(effect.counted);
    const auto offsets = static_cast<double>(effect.offsets);
    const auto change = static_cast<double>(effect.change);
    for (const Way& way : after) {
      add(into,
          {factor * way.a, factor * (way.a * counted + way.b), factor * (way.a * offsets + way.b * change + way.e)});
    }
  }

  TokenEffect arcEffect(uint32_t arc) const {
    zarn_nlu_candidate tokens;
    addArcTokens(t_, arc, tokens);
    return effectOf(tokens);
  }

  // Ending in the state, and leaving it for a state outside its component.
  Ways waysOut(uint32_t state, const Vector<uint32_t>& component) const {
    Ways ways;
    if (zarn_is_final(t_, state)) {
      zarn_nlu_candidate tokens;
      if (const char* text = zarn_final_output(t_, state)) addTokens(tokens, text, -1);
      addThrough(ways, Ways{{1, 0, 0}}, zarn_final_weight(t_, state), effectOf(tokens));
    }
    for (const uint32_t arc : zarn_arcs_out(t_, state)) {
      const uint32_t next = zarn_arc_next_state(t_, arc);
      if (std::find(component.begin(), component.end(), next) != component.end()) continue;
      addThrough(ways, ways_[indexOf(next)], zarn_arc_weight(t_, arc), arcEffect(arc));
    }
    return ways;
  }

  // Strongly connected components, each finished after every component that it reaches (Tarjan's order).
  void components(uint32_t root) {
    struct Frame {
      uint32_t state;
      ArcIter arcs;
    };
    Vector<Frame> frames;
    const auto enter = [&](uint32_t state) {
      const uint32_t index = indexOf(state);
      order_[index] = low_[index] = counter_++;
      onStack_[index] = 1;
      stack_.push_back(state);
      frames.push_back({state, zarn_arcs_out(t_, state)});
    };
    enter(root);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const uint32_t index = indexOf(frame.state);
      if (!frame.arcs.done()) {
        const uint32_t arc = frame.arcs.value();
        frame.arcs.next();
        const uint32_t next = indexOf(zarn_arc_next_state(t_, arc));
        if (order_[next] == kUnseen) {
          enter(zarn_arc_next_state(t_, arc));
        } else if (onStack_[next]) {
          low_[index] = std::min(low_[index], order_[next]);
        }
        continue;
      }
      const uint32_t state = frame.state;
      frames.pop_back();
      if (!frames.empty()) {
        const uint32_t parent = indexOf(frames.back().state);
        low_[parent] = std::min(low_[parent], low_[index]);
      }
      if (low_[index] != order_[index]) continue;
      Vector<uint32_t> component;
      uint32_t member = 0;
      do {
        member = stack_.back();
        stack_.pop_back();
        onStack_[indexOf(member)] = 0;
        component.push_back(member);
      } while (member != state);
      settle(component);
    }
  }

  // A cycle reads no word, so a walk keeps to a component for at most as many arcs as a run of empty inputs may have:
  // four, then one more from each state that no arc of the run has left yet. The first four leave one state at least,
  // and two where no arc comes back to where it leaves.
  void settle(const Vector<uint32_t>& component) {
    Vector<Ways> out(component.size());
    for (size_t i = 0; i < component.size(); ++i) out[i] = waysOut(component[i], component);
    for (size_t i = 0; i < component.size(); ++i) ways_[indexOf(component[i])] = out[i];
    bool selfLoop = false;
    for (const uint32_t state : component) {
      for (const uint32_t arc : zarn_arcs_out(t_, state)) selfLoop |= zarn_arc_next_state(t_, arc) == state;
    }
    if (component.size() == 1 && !selfLoop) return;
    const size_t longestStay = kLongestFreeEpsilonRun + component.size() - (selfLoop ? 1 : 2);
    for (size_t round = 0; round < longestStay; ++round) {
      Vector<Ways> next = out;
      for (size_t i = 0; i < component.size(); ++i) {
        for (const uint32_t arc : zarn_arcs_out(t_, component[i])) {
          const uint32_t target = zarn_arc_next_state(t_, arc);
          if (std::find(component.begin(), component.end(), target) == component.end()) continue;
          addThrough(next[i], ways_[indexOf(target)], zarn_arc_weight(t_, arc), arcEffect(arc));
        }
      }
      for (size_t i = 0; i < component.size(); ++i) ways_[indexOf(component[i])] = std::move(next[i]);
    }
  }

  const zarn_trans& t_;
  mutable i32hash index_ = new_i32hash(1024);
  Vector<Ways> ways_;
  Vector<uint8_t> onStack_;
  Vector<uint32_t> order_;
  Vector<uint32_t> low_;
  Vector<uint32_t> stack_;
  uint32_t counter_ = 0;
};

// A step of a path: the path to its arc's source, the arc, and what the path has reached so far.
struct PathNode {
  uint32_t parent;
  uint32_t arc;
  uint32_t epsilonRun;  // Arcs of empty input that end here, this one included.
  int64_t sum;
  int64_t depth;
  double cost;
};
constexpr uint32_t kNoParent = UINT32_MAX;

// Paths best first: a path waits with the best score that it could still reach, a finished one with its own, so the
// finished ones come out in the order of their scores and the walk ends once the result is full and nothing waiting
// can still enter it.
class PathWalk {
 public:
  PathWalk(const zarn_trans& t, zarn_nlu_result& result, size_t mostSteps)
      : t_(t), result_(result), bound_(t), mostSteps_(mostSteps) {}

  ZarnStatus walk() {
    const Vector<uint32_t> starts(zarn_start_states(t_).begin(), zarn_start_states(t_).end());
    for (const uint32_t start : starts) {
      for (const uint32_t arc : zarn_arcs_out(t_, start)) {
        const uint32_t run = beginsWithEpsilon(arcTextOf(t_, arc).input) ? 1 : 0;
        if (ZarnStatus pushed = push(kNoParent, arc, run); !pushed.ok()) return pushed;
      }
    }
    while (!waiting_.empty()) {
      const Waiting top = waiting_.front();
      if (!roomFor(top.bound)) break;
      std::pop_heap(waiting_.begin(), waiting_.end(), later);
      waiting_.pop_back();
      if (top.finished) {
        result_.insert(candidateOf(top.node));
        continue;
      }
      if (ZarnStatus expanded = expand(top.node); !expanded.ok()) return expanded;
    }
    return {};
  }

 private:
  // Bounds and scores sum their terms in different orders; scores closer than this are taken as equal, and a candidate
  // that only equals the last kept one is not looked for.
  static constexpr double kRounding = 1e-9;

  // Bounds and scores are ranked by their logarithm in steps of a billionth, so that sums that differ only by their
  // rounding rank as equal.
  struct Waiting {
    double bound;
    int64_t rank;
    uint32_t node;
    bool finished;
  };
  static int64_t rankOf(double bound) {
    if (bound == HUGE_VAL) return INT64_MAX;
    if (!(bound > 0)) return INT64_MIN;
    return std::llround(std::log10(bound) / kRounding);
  }
  static bool later(const Waiting& x, const Waiting& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.finished != y.finished) return y.finished;
    // Among equals the newest goes first, so that ties are walked depth first rather than all side by side.
    return x.node < y.node;
  }

  bool roomFor(double bound) const {
    const std::span<const zarn_nlu_candidate> kept = result_.candidates();
    if (kept.size() < result_.capacity()) return result_.capacity() > 0;
    return bound > kept.back().score * (1 + kRounding);
  }

  void wait(double bound, uint32_t node, bool finished) {
    waiting_.push_back({bound, rankOf(bound), node, finished});
    std::push_heap(waiting_.begin(), waiting_.end(), later);
  }

  ZarnStatus push(uint32_t parent, uint32_t arc, uint32_t run) {
    if (nodes_.size() >= mostSteps_) {
      return ZarnStatus(zarnError(ZarnKind::OutOfMemory), "NLU parse: too many paths to weigh");
    }
    const PathNode* from = parent == kNoParent ? nullptr : &nodes_[parent];
    zarn_nlu_candidate tokens;
    addArcTokens(t_, arc, tokens);
    const TokenEffect effect = effectOf(tokens);
    const int64_t depth = from ? from->depth : 1;
    PathNode node{parent,
                  arc,
                  run,
                  (from ? from->sum : 0) + effect.counted * depth + effect.offsets,
                  depth + effect.change,
                  (from ? from->cost : 0) + zarn_arc_weight(t_, arc)};
    const uint32_t state = zarn_arc_next_state(t_, arc);
    const double reach = bound_.at(state, node.sum, node.depth);
    if (reach < 0) return {};
    const double bound = reach == HUGE_VAL ? HUGE_VAL : std::pow(10.0, -node.cost) * reach;
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(node);
    wait(bound, index, false);
    // Asking the state itself makes a lazy target, whose finality an arc does not know before.
    if (zarn_is_final(t_, state)) {
      zarn_nlu_candidate ending;
      if (const char* text = zarn_final_output(t_, state)) addTokens(ending, text, -1);
      const TokenEffect last = effectOf(ending);
      const double score = std::pow(10.0, -(node.cost + zarn_final_weight(t_, state))) *
                           static_cast<double>(node.sum + last.counted * node.depth + last.offsets);
      wait(score, index, true);
    }
    return {};
  }

  // Whether the state leaves an arc of the run of empty inputs that ends at the node.
  bool inRun(uint32_t node, uint32_t state) const {
    for (; node != kNoParent && nodes_[node].epsilonRun > 0; node = nodes_[node].parent) {
      if (zarn_arc_prev_state(t_, nodes_[node].arc) == state) return true;
    }
    return false;
  }

  ZarnStatus expand(uint32_t node) {
    const uint32_t state = zarn_arc_next_state(t_, nodes_[node].arc);
    for (const uint32_t arc : zarn_arcs_out(t_, state)) {
      const uint32_t run = beginsWithEpsilon(arcTextOf(t_, arc).input) ? nodes_[node].epsilonRun + 1 : 0;
      if (run > kLongestFreeEpsilonRun && inRun(node, state)) continue;
      if (ZarnStatus pushed = push(node, arc, run); !pushed.ok()) return pushed;
    }
    return {};
  }

  zarn_nlu_candidate candidateOf(uint32_t last) const {
    Vector<uint32_t> path;
    for (uint32_t node = last; node != kNoParent; node = nodes_[node].parent) path.push_back(nodes_[node].arc);
    const uint32_t end = zarn_arc_next_state(t_, nodes_[last].arc);
    double cost = zarn_final_weight(t_, end);
    zarn_nlu_candidate candidate;
    for (auto arc = path.rbegin(); arc != path.rend(); ++arc) {
      cost += zarn_arc_weight(t_, *arc);
      addArcTokens(t_, *arc, candidate);
    }
    if (const char* text = zarn_final_output(t_, end)) addTokens(candidate, text, -1);
    for (const String& token : candidate.tokens) {
      if (token.empty()) continue;
      if (!candidate.text.empty()) candidate.text += ' ';
      candidate.text += token;
    }
    candidate.score = scoreOf(candidate, cost);
    return candidate;
  }

  const zarn_trans& t_;
  zarn_nlu_result& result_;
  ScoreBound bound_;
  size_t mostSteps_;
  Vector<PathNode> nodes_;
  Vector<Waiting> waiting_;
};

}  // namespace

void zarn_nlu_result::insert(zarn_nlu_candidate candidate) {
  size_t place = 0;
  while (place < candidates_.size() && candidates_[place].score > candidate.score) ++place;
  if (place == candidates_.size()) {
    if (candidates_.size() >= capacity_) return;
  } else {
    for (size_t i = place; i < candidates_.size() && candidates_[i].score == candidate.score; ++i) {
      if (candidates_[i].text == candidate.text) return;
    }
    if (candidates_.size() >= capacity_) candidates_.pop_back();
  }
  largestTokens_ = std::max<uint64_t>(largestTokens_, candidate.tokens.size());
  candidates_.insert(candidates_.begin() + static_cast<ptrdiff_t>(place), std::move(candidate));
}

ZarnStatus zarn_nlu_paths(const zarn_trans& t, zarn_nlu_result& result, uint64_t mostSteps) {
  return PathWalk(t, result, mostSteps).walk();
}

ZarnOr<RcPtr<zarn_nlu_result>> parseNlu(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity) {
  // A transducer without tables, such as a class transducer that has no main network yet, has nothing to read with.
  zarn_symtab* inputs = zarn_input_symbols(nlu);
  if (!inputs) return zarnError(ZarnKind::BadParameters);
  RcPtr<zarn_nlu_result> parsed = makeRc<zarn_nlu_result>(capacity);
  const RcPtr<dynatrans> chain = wordChain(words, *inputs);
  ZarnOr<TransPtr> composed = composeTrans(*chain, nlu);
  if (!composed.ok()) return composed.takeStatus();
  // A composing callback of the caller's may answer success without a transducer.
  if (!*composed) {
    return ZarnStatus(zarnError(ZarnKind::NullTarget, ZarnComponent::Comptrans),
                      "NLU parse: the composition gave none");
  }
  const RcPtr<dynatrans> pairs = pairAcceptor(**composed);
  const TransPtr minimized = zarn_minimize(*pairs);
  ZarnStatus walked = zarn_nlu_paths(*minimized, *parsed);
  // A determinization that stopped at its bounds left the walk a part of the paths.
  if (ZarnStatus stopped = zarn_determinize_status(*minimized); !stopped.ok()) return stopped;
  if (!walked.ok()) return walked;
  return parsed;
}

ZarnCode zarn_nlu_parse(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity,
                        RcPtr<zarn_nlu_result>& result) {
  ZarnOr<RcPtr<zarn_nlu_result>> parsed = parseNlu(words, nlu, capacity);
  if (parsed.ok()) result = std::move(*parsed);
  return zarnCode(parsed);
}

}  // namespace vrn
