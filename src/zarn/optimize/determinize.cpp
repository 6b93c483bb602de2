#include "zarn/optimize/determinize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "core/base/format.h"
#include "core/base/maps.h"
#include "zarn/base/memory_guard.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/push.h"
#include "zarn/optimize/weight_drift.h"

namespace vrn {
namespace {

constexpr float kDoneResidual = 100000.0F;
// A residual beyond this makes the view look for loops that drift, among so many pairs of states.
constexpr float kSuspectResidual = 16;
constexpr size_t kLeastPairs = 4096;
constexpr size_t kPairsPerState = 8;
constexpr float kDriftTolerance = 1e-4F;
constexpr ZarnError kNotDeterminizable = zarnError(ZarnKind::NotSupported, ZarnComponent::Detrans);
constexpr uint64_t kSubsetPointerBytes = 8;
constexpr uint32_t kViewBytes = 96;
constexpr uint32_t kNoParent = UINT32_MAX;
// How many steps back a new subset looks for one with its states, and how many runs along those steps it follows.
constexpr size_t kLookBack = 8;
constexpr size_t kMostRuns = 64;
constexpr size_t kMostCompared = 64;

void putWord(String& key, uint32_t word) {
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  key.append(bytes, sizeof bytes);
}
void putFloat(String& key, float value) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  putWord(key, word);
}

// The bytes under which a subset is indexed: its elements by state, weight and output, each as the state, the weight
// rounded to the quantum, and the output.
String subsetKey(const detrans_subset& subset, float quantum) {
  const auto before = [](const SubsetElement& x, const SubsetElement& y) {
    if (x.state != y.state) return x.state < y.state;
    if (x.weight != y.weight) return x.weight < y.weight;
    return x.output < y.output;
  };
  size_t bytes = 0;
  bool ordered = true;
  for (size_t i = 0; i < subset.size(); ++i) {
    bytes += 2 * sizeof(uint32_t) + subset[i].output.size();
    ordered = ordered && (i == 0 || !before(subset[i], subset[i - 1]));
  }
  String key;
  key.reserve(bytes);
  const auto put = [&](const SubsetElement& element) {
    putWord(key, element.state);
    putFloat(key, std::floor(element.weight / quantum + 0.5F) * quantum);
    key += element.output;
  };
  // Elements that come in order, as the moves of one label mostly do, need no sorting.
  if (ordered) {
    for (const SubsetElement& element : subset) put(element);
    return key;
  }
  Vector<uint32_t> order(subset.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](uint32_t x, uint32_t y) { return before(subset[x], subset[y]); });
  for (const uint32_t i : order) put(subset[i]);
  return key;
}

uint64_t mixed(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}
uint64_t hashOf(uint64_t a, uint64_t b) { return mixed(a * 0x9E3779B97F4A7C15ULL + b); }
uint64_t hashOf(uint64_t a, uint32_t b, std::string_view text) {
  return hashOf(hashOf(a, b), std::hash<std::string_view>{}(text));
}

// What join(a, b) gives, without a new string unless both have words.
std::string_view joined(std::string_view a, std::string_view b, String& buffer) {
  if (a == kEpsilonText) return b;
  if (b == kEpsilonText) return a;
  buffer.assign(a);
  buffer += ' ';
  buffer += b;
  return buffer;
}

// The words of an output, as joining counts them: "ε" has none, and each space parts two.
uint32_t wordsOf(std::string_view output) {
  return output == kEpsilonText ? 0 : 1 + static_cast<uint32_t>(std::ranges::count(output, ' '));
}

// Whether every word of a is the word in its place in b.
bool wordPrefix(std::string_view a, std::string_view b) {
  return a == kEpsilonText || a == b || (b.size() > a.size() && b.starts_with(a) && b[a.size()] == ' ');
}

// Open addressing over hashes that the caller makes, with values whose keys the caller compares; emptied at once for
// each new use, so that one table serves every expansion of a view.
class ScratchIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  void clear() {
    if (++stamp_ == 0) {
      for (Slot& slot : slots_) slot.stamp = 0;
      stamp_ = 1;
    }
    count_ = 0;
  }

  // The first value under the hash that `same` accepts, or kNone.
  template <typename Same>
  uint32_t find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return kNone;
    for (size_t at = hash & mask_; slots_[at].stamp == stamp_; at = (at + 1) & mask_) {
      if (slots_[at].hash == hash && same(slots_[at].value)) return slots_[at].value;
    }
    return kNone;
  }

  void insert(uint64_t hash, uint32_t value) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(hash, value);
    ++count_;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t value = 0;
    uint32_t stamp = 0;
  };

  void place(uint64_t hash, uint32_t value) {
    size_t at = hash & mask_;
    while (slots_[at].stamp == stamp_) at = (at + 1) & mask_;
    slots_[at] = {hash, value, stamp_};
  }

  void grow() {
    Vector<Slot> old = std::exchange(slots_, Vector<Slot>(slots_.empty() ? 64 : 2 * slots_.size()));
    mask_ = slots_.size() - 1;
    const uint32_t live = stamp_;
    stamp_ = 1;
    for (const Slot& slot : old) {
      if (slot.stamp == live) place(slot.hash, slot.value);
    }
  }

  Vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  uint32_t stamp_ = 1;
};

// The words that every output of the group starts with, taken off them; "ε" when they share none.
String takeSharedWords(detrans_subset& group) {
  const String& first = group.front().output;
  const bool allSame =
      std::ranges::all_of(group, [&](const SubsetElement& element) { return element.output == first; });
  if (allSame) {
    String shared = first;
    for (SubsetElement& element : group) element.output = String(kEpsilonText);
    return shared;
  }
  if (first.find(' ') == String::npos) return String(kEpsilonText);
  const auto [low, high] = std::ranges::minmax_element(
      group, [](const SubsetElement& a, const SubsetElement& b) { return a.output < b.output; });
  const std::string_view lo = low->output;
  const std::string_view hi = high->output;
  // Every output lies between the two in byte order, so what both begin with, all begin with.
  size_t common = 0;
  while (common < lo.size() && common < hi.size() && lo[common] == hi[common]) ++common;
  size_t end = common;
  while (end > 0 && !(end < lo.size() && end < hi.size() && lo[end] == ' ' && hi[end] == ' ')) --end;
  if (end == 0) return String(kEpsilonText);
  String shared(lo.substr(0, end));
  for (SubsetElement& element : group) {
    element.output.erase(0, end + 1);
    if (element.output.empty()) element.output = String(kEpsilonText);
  }
  return shared;
}

// The strongly connected components of a transducer's reachable part, numbered as they close. Tarjan's walk, on a
// stack of its own so that a long chain of states cannot overflow the call stack.
class LoopComponents {
 public:
  explicit LoopComponents(const zarn_trans& t) : t_(t) {
    for (const uint32_t start : zarn_start_states(t)) {
      if (!order.contains(start)) walkFrom(start);
    }
  }

  HashMap<uint32_t, uint32_t> order;  // State to the order of its discovery.
  Vector<uint32_t> states;            // By order.
  Vector<uint32_t> component;         // By order.
  uint32_t count = 0;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Frame {
    uint32_t at;
    Vector<uint32_t> targets;
    size_t next = 0;
  };

  void walkFrom(uint32_t start) {
    visit(start);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next < top.targets.size()) {
        const uint32_t at = top.at;
        follow(at, top.targets[top.next++]);
      } else {
        close();
      }
    }
  }

  void visit(uint32_t state) {
    const auto at = static_cast<uint32_t>(states.size());
    order.emplace(state, at);
    states.push_back(state);
    low_.push_back(at);
    component.push_back(kNone);
    onStack_.push_back(1);
    stack_.push_back(at);
    Frame frame{at, {}};
    for (const uint32_t arc : zarn_arcs_out(t_, state)) frame.targets.push_back(zarn_arc_next_state(t_, arc));
    frames_.push_back(std::move(frame));
  }

  void follow(uint32_t from, uint32_t target) {
    const auto known = order.find(target);
    if (known == order.end()) {
      visit(target);
    } else if (onStack_[known->second] != 0) {
      low_[from] = std::min(low_[from], known->second);
    }
  }

  // The walk is done with the state on top: a state that reaches nothing discovered before it roots a component.
  void close() {
    const uint32_t at = frames_.back().at;
    frames_.pop_back();
    if (low_[at] == at) {
      uint32_t member = kNone;
      do {
        member = stack_.back();
        stack_.pop_back();
        onStack_[member] = 0;
        component[member] = count;
      } while (member != at);
      ++count;
    }
    if (!frames_.empty()) low_[frames_.back().at] = std::min(low_[frames_.back().at], low_[at]);
  }

  const zarn_trans& t_;
  Vector<uint32_t> low_;
  Vector<uint8_t> onStack_;
  Vector<uint32_t> stack_;
  Vector<Frame> frames_;
};

// The states of every component that holds an arc writing a word between two of its states.
Set<uint32_t> statesOnWritingLoops(const zarn_trans& t) {
  const LoopComponents loops(t);
  Vector<uint8_t> writes(loops.count, 0);
  for (uint32_t at = 0; at < loops.states.size(); ++at) {
    for (const uint32_t arc : zarn_arcs_out(t, loops.states[at])) {
      if (isEpsilonLabel(zarn_arc_olabel_text(t, arc))) continue;
      const auto target = loops.order.find(zarn_arc_next_state(t, arc));
      if (target != loops.order.end() && loops.component[target->second] == loops.component[at]) {
        writes[loops.component[at]] = 1;
      }
    }
  }
  Set<uint32_t> states;
  for (uint32_t at = 0; at < loops.states.size(); ++at) {
    if (writes[loops.component[at]] != 0) states.insert(loops.states[at]);
  }
  return states;
}

}  // namespace

String zarn_join_outputs(std::string_view a, std::string_view b) {
  if (a == kEpsilonText) return String(b);
  if (b == kEpsilonText) return String(a);
  String joined(a);
  joined += ' ';
  joined += b;
  return joined;
}

namespace {

// What a closure reuses from one call to the next.
struct ClosureScratch {
  ScratchIndex where;
  Vector<float> residual;
  Vector<uint32_t> requeued;
  Vector<uint8_t> waiting;
};

// A closure in the making: the elements found, each indexed by its state, with the weight it has still to pass on
// along its ε arcs, whether it waits in the queue, and how often it has gone back there.
class ClosureBuilder {
 public:
  ClosureBuilder(const detrans_subset& subset, ClosureScratch& scratch)
      : elements(subset),
        where_(scratch.where),
        residual_(scratch.residual),
        requeued_(scratch.requeued),
        waiting_(scratch.waiting) {
    where_.clear();
    // A state listed twice is indexed, and passes its weight on, by its first element.
    for (uint32_t i = 0; i < elements.size(); ++i) {
      if (position(elements[i].state) == ScratchIndex::kNone) where_.insert(mixed(elements[i].state), i);
    }
    residual_.assign(elements.size(), 0);
    requeued_.assign(elements.size(), 0);
    waiting_.assign(elements.size(), 0);
    for (const SubsetElement& element : elements) {
      const uint32_t at = position(element.state);
      residual_[at] = elements[at].weight;
      waiting_[at] = 1;
    }
  }

  // The weight that the state passes on now; it leaves the queue.
  float takeResidual(uint32_t state) {
    const uint32_t at = position(state);
    waiting_[at] = 0;
    return std::exchange(residual_[at], kDoneResidual);
  }

  // A path to next.state: a new element, or a cheaper way to a known one, queued again unless it waits already.
  void reach(SubsetElement&& next, detrans_subset& queue) {
    const uint32_t known = position(next.state);
    if (known == ScratchIndex::kNone) {
      where_.insert(mixed(next.state), static_cast<uint32_t>(elements.size()));
      elements.push_back(next);
      residual_.push_back(next.weight);
      requeued_.push_back(0);
      waiting_.push_back(1);
      queue.push_back(std::move(next));
      return;
    }
    SubsetElement& recorded = elements[known];
    if (recorded.weight <= next.weight) return;
    recorded.weight = next.weight;
    residual_[known] = std::min(residual_[known], next.weight);
    // A negative cycle would lower its weights for ever; each state gets as many second chances as there are states.
    if (waiting_[known] == 0 && requeued_[known] < elements.size()) {
      ++requeued_[known];
      waiting_[known] = 1;
      queue.push_back(std::move(next));
    }
  }

  detrans_subset elements;

 private:
  uint32_t position(uint32_t state) const {
    return where_.find(mixed(state), [&](uint32_t at) { return elements[at].state == state; });
  }

  ScratchIndex& where_;
  Vector<float>& residual_;
  Vector<uint32_t>& requeued_;
  Vector<uint8_t>& waiting_;
};

// The ε-closure, with `epsilonArcs(state, fn)` calling fn(target, output, weight) for each "ε" input arc of the state
// in walk order.
template <typename EpsilonArcs>
detrans_subset closureOf(const detrans_subset& subset, EpsilonArcs&& epsilonArcs, ClosureScratch& scratch) {
  ClosureBuilder closure(subset, scratch);
  detrans_subset queue = subset;
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t state = queue[head].state;
    // A copy: reaching a state may move the queue.
    const String output = queue[head].output;
    const float base = closure.takeResidual(state);
    epsilonArcs(state, [&](uint32_t target, const char* arcOutput, float arcWeight) {
      closure.reach({target, zarn_join_outputs(output, arcOutput), arcWeight + base}, queue);
    });
  }
  return std::move(closure.elements);
}

}  // namespace

detrans_subset zarn_eps_closure(const zarn_trans& t, const detrans_subset& subset) {
  ClosureScratch scratch;
  return closureOf(
      subset,
      [&](uint32_t state, auto&& fn) {
        for (const uint32_t arc : zarn_arcs_out(t, state)) {
          if (isEpsilonLabel(zarn_arc_ilabel_text(t, arc))) {
            fn(zarn_arc_next_state(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
          }
        }
      },
      scratch);
}

detrans_subset zarn_silent_closure(const zarn_trans& t, const detrans_subset& subset) {
  ClosureScratch scratch;
  return closureOf(
      subset,
      [&](uint32_t state, auto&& fn) {
        for (const uint32_t arc : zarn_arcs_out(t, state)) {
          if (isEpsilonLabel(zarn_arc_ilabel_text(t, arc)) && isEpsilonLabel(zarn_arc_olabel_text(t, arc))) {
            fn(zarn_arc_next_state(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
          }
        }
      },
      scratch);
}

detrans_subset zarn_eps_closure_paths(const zarn_trans& t, const detrans_subset& subset) {
  detrans_subset result;
  detrans_subset stack = subset;
  Set<uint32_t> followed;
  while (!stack.empty()) {
    SubsetElement top = std::move(stack.back());
    stack.pop_back();
    for (const uint32_t arc : zarn_arcs_out(t, top.state)) {
      if (!isEpsilonLabel(zarn_arc_ilabel_text(t, arc)) || !followed.insert(arc).second) continue;
      stack.push_back({zarn_arc_next_state(t, arc), zarn_join_outputs(top.output, zarn_arc_olabel_text(t, arc)),
                       top.weight + zarn_arc_weight(t, arc)});
    }
    result.push_back(std::move(top));
  }
  return result;
}

// ---- The view ----

detrans::detrans(zarn_trans& operand, float quantum, zarn_symtab* inputs, zarn_symtab* outputs, bool pairs,
                 const DeterminizeLimits& limits)
    : operand_(&operand),
      result_(zarn_dynatrans_new(inputs ? inputs : zarn_input_symbols(operand),
                                 outputs ? outputs : zarn_output_symbols(operand))),
      pairs_(pairs),
      quantum_(quantum),
      limits_(limits) {
  detrans_subset start;
  for (const uint32_t state : zarn_start_states(operand)) start.push_back({state, String(kEpsilonText), 0});
  stateOf(std::move(start), kNoParent, 0);
}

uint32_t detrans::stateOf(detrans_subset&& subset, uint32_t parent, uint32_t label) const {
  const String key = subsetKey(subset, quantum_);
  const uint64_t known = index_.find(key);
  if (known != uhash::kMissing) return static_cast<uint32_t>(known);
  const auto state = static_cast<uint32_t>(subsets_.size());
  index_.insert(key, state);
  // Outputs can only part where two elements owe something.
  uint32_t states = 0;
  uint32_t bytes = 0;
  if (!pairs_ && subset.size() >= 2) {
    for (const SubsetElement& element : subset) {
      states += static_cast<uint32_t>(mixed(element.state));
      bytes += static_cast<uint32_t>(element.output.size());
    }
    states |= 1;
  }
  // A view read back from its stored form knows no origins for the states it was given.
  if (origins_.size() < state) origins_.resize(state, {kNoParent, 0, 0, 0});
  origins_.push_back({parent, label, states, bytes});
  subsets_.push_back(makeOwned<detrans_subset>(std::move(subset)));
  ++discovered_;
  while (kSubsetPointerBytes * discovered_ > tableBytes_) tableBytes_ *= 2;
  if (states != 0 && !grewApart_) grewApart_ = grewApart(state);
  if (driftSuspected_ && pendingStop_.ok()) countReturn(*subsets_.back());
  if (pendingStop_.ok()) checkBounds(*subsets_.back());
  return state;
}

void detrans::countReturn(const detrans_subset& subset) const {
  Vector<const SubsetElement*> order;
  order.reserve(subset.size());
  for (const SubsetElement& element : subset) order.push_back(&element);
  std::ranges::sort(order, [](const SubsetElement* x, const SubsetElement* y) {
    return x->state != y->state ? x->state < y->state : x->output < y->output;
  });
  String key;
  for (const SubsetElement* element : order) {
    putWord(key, element->state);
    putWord(key, static_cast<uint32_t>(element->output.size()));
    key += element->output;
  }
  // Only a subset never made before gets here, so each count is one more set of residuals for these states.
  const uint32_t returns = ++returns_[key];
  if (returns > limits_.mostReturns) {
    pendingStop_ = ZarnStatus::describe(kNotDeterminizable, "Detrans",
                                        "the transducer is not determinizable: the weights of paths that read the same "
                                        "input drift apart around a loop (one set of states came back with new "
                                        "residual weights %u times)",
                                        returns);
  }
}

void detrans::checkBounds(const detrans_subset& subset) const {
  if (subsets_.size() > limits_.mostStates) {
    pendingStop_ =
        ZarnStatus::describe(kNotDeterminizable, "Detrans",
                             "the transducer is not determinizable within %" PRIu64 " states", limits_.mostStates);
    return;
  }
  float most = 0;
  for (const SubsetElement& element : subset) {
    // An impossible weight is no drift: every impossible residual is the same.
    if (element.weight < kInfiniteCost) most = std::max(most, element.weight);
  }
  // A residual that has grown this far is reason to look at the machine's loops. The look costs no more than the
  // states made so far; when that is too little, it is tried again once they have doubled. A machine that it clears is
  // not looked at again, and one that it finds a drifting loop in is watched from then on.
  if (most > kSuspectResidual && !driftCleared_ && subsets_.size() >= driftNextCheck_) {
    const size_t pairs = std::max(kLeastPairs, kPairsPerState * subsets_.size());
    const std::optional<bool> drifts = zarn_weights_drift(*operand_, pairs, kDriftTolerance);
    driftCleared_ = drifts == false;
    driftSuspected_ = !driftCleared_;
    driftNextCheck_ = drifts == true ? SIZE_MAX : 2 * subsets_.size();
    if (driftCleared_) returns_ = {};
  }
  if (most > limits_.mostResidual) {
    pendingStop_ = ZarnStatus::describe(kNotDeterminizable, "Detrans",
                                        "the transducer is not determinizable: the weights of paths that read the same "
                                        "input drift apart around a loop (a residual weight passed %g)",
                                        static_cast<double>(limits_.mostResidual));
  }
}

bool detrans::grewApart(uint32_t state) const {
  const Origin& made = origins_[state];
  uint32_t labels[kLookBack];
  size_t steps = 0;
  for (uint32_t at = state; steps < kLookBack;) {
    const Origin& origin = origins_[at];
    if (origin.parent == kNoParent) return false;
    labels[kLookBack - 1 - steps++] = origin.label;
    at = origin.parent;
    // Outputs that part for ever have grown since the forebear, if not by the first turn then by a later one.
    if (origins_[at].states == made.states && origins_[at].bytes < made.bytes &&
        partsOnEveryTurn(*subsets_[state], std::span(labels + kLookBack - steps, steps))) {
      return true;
    }
  }
  return false;
}

// Reading the labels once more from the subset, along operand runs that come back to the state they left, each element
// meets its own element again with the words of the run added; so after n turns an element owes its output now and n
// times the words of its run, and nothing is ever dropped. Two elements whose runs write different numbers of words
// drift apart in length without end; two whose outputs already differ in a word keep every word after it, so a run
// that writes anything makes theirs longer on every turn. Either way the subsets never repeat.
bool detrans::partsOnEveryTurn(const detrans_subset& subset, std::span<const uint32_t> labels) const {
  struct Run {
    uint32_t state;
    uint32_t words;
    bool operator==(const Run&) const = default;
  };
  const size_t compared = std::min(subset.size(), kMostCompared);
  // By element: the word counts of the runs back to its state, or none.
  Vector<Vector<uint32_t>> loops(compared);
  Vector<Run> runs;
  Vector<Run> next;
  for (size_t i = 0; i < compared; ++i) {
    const uint32_t from = subset[i].state;
    const auto same = std::ranges::find_if(subset.begin(), subset.begin() + static_cast<std::ptrdiff_t>(i),
                                           [&](const SubsetElement& element) { return element.state == from; });
    if (same != subset.begin() + static_cast<std::ptrdiff_t>(i)) {
      loops[i] = loops[static_cast<size_t>(same - subset.begin())];
      continue;
    }
    runs.assign(1, {from, 0});
    for (const uint32_t label : labels) {
      next.clear();
      for (const Run& run : runs) {
        forArcs(run.state, [&](uint32_t input, bool epsilon, uint32_t target, float, const char* output) {
          const Run step{target, run.words + wordsOf(output)};
          if (!epsilon && input == label && next.size() < kMostRuns && std::ranges::find(next, step) == next.end()) {
            next.push_back(step);
          }
        });
      }
      std::swap(runs, next);
    }
    for (const Run& run : runs) {
      if (run.state == from && std::ranges::find(loops[i], run.words) == loops[i].end()) loops[i].push_back(run.words);
    }
  }
  for (size_t i = 0; i < compared; ++i) {
    for (size_t j = i + 1; j < compared; ++j) {
      if (loops[i].empty() || loops[j].empty()) continue;
      if (loops[i].size() > 1 || loops[j].size() > 1 || loops[i][0] != loops[j][0]) return true;
      const std::string_view a = subset[i].output;
      const std::string_view b = subset[j].output;
      if (loops[i][0] > 0 && !wordPrefix(a, b) && !wordPrefix(b, a)) return true;
    }
  }
  return false;
}

const detrans_subset* detrans::pendingSubset(uint32_t state) const {
  return state < subsets_.size() ? subsets_[state].get() : nullptr;
}

// What the expansions of a view reuse: the arcs of operand states with many, read once, and scratch tables.
struct detrans::Scratch {
  struct Arc {
    uint32_t input;
    uint32_t target;
    float weight;
    const char* output;  // Owned by the operand's output table.
    bool epsilon;
  };
  struct Arcs {
    Vector<Arc> all;
    Vector<uint32_t> epsilons;
  };
  HashMap<uint32_t, Arcs> many;
  ClosureScratch closure;
  ScratchIndex labels;
  ScratchIndex members;
  ScratchIndex targets;        // The first member of a group with each target.
  Vector<uint32_t> ambiguous;  // Targets that one group reaches with two outputs.
  String joined;
};

detrans::detrans(Stored) {}
detrans::~detrans() = default;

// A state with more arcs than this is read once and kept: a back-off state meets most subsets.
constexpr uint32_t kKeptArcs = 16;

template <typename Fn>
void detrans::forArcs(uint32_t state, Fn&& fn) const {
  Scratch& scratch = *scratch_;
  auto kept = scratch.many.find(state);
  if (kept == scratch.many.end()) {
    const zarn_trans& t = *operand_;
    ArcIter walk = zarn_arcs_out(t, state);
    if (walk.count() <= kKeptArcs) {
      for (const uint32_t arc : walk) {
        fn(zarn_arc_ilabel(t, arc), isEpsilonLabel(zarn_arc_ilabel_text(t, arc)), zarn_arc_next_state(t, arc),
           zarn_arc_weight(t, arc), zarn_arc_olabel_text(t, arc));
      }
      return;
    }
    Scratch::Arcs arcs;
    for (const uint32_t arc : walk) {
      const bool epsilon = isEpsilonLabel(zarn_arc_ilabel_text(t, arc));
      if (epsilon) arcs.epsilons.push_back(static_cast<uint32_t>(arcs.all.size()));
      arcs.all.push_back({zarn_arc_ilabel(t, arc), zarn_arc_next_state(t, arc), zarn_arc_weight(t, arc),
                          zarn_arc_olabel_text(t, arc), epsilon});
    }
    kept = scratch.many.emplace(state, std::move(arcs)).first;
  }
  for (const Scratch::Arc& arc : kept->second.all) fn(arc.input, arc.epsilon, arc.target, arc.weight, arc.output);
}

template <typename Fn>
void detrans::forEpsilonArcs(uint32_t state, Fn&& fn) const {
  const auto kept = scratch_->many.find(state);
  if (kept == scratch_->many.end()) {
    const zarn_trans& t = *operand_;
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      if (isEpsilonLabel(zarn_arc_ilabel_text(t, arc))) {
        fn(zarn_arc_next_state(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
      }
    }
    return;
  }
  for (const uint32_t i : kept->second.epsilons) {
    const Scratch::Arc& arc = kept->second.all[i];
    fn(arc.target, arc.output, arc.weight);
  }
}

struct detrans::Moves {
  Vector<detrans_subset> groups;
  Vector<uint32_t> labels;  // By group.
  const SubsetElement* cheapestFinal = nullptr;
  float finalCost = 0;
};

void detrans::addPairMove(Moves& moves, uint32_t label, uint32_t target, std::string_view output, float weight) const {
  Scratch& scratch = *scratch_;
  const uint64_t hash = hashOf(label, target, output);
  const uint32_t known = scratch.members.find(hash, [&](uint32_t g) {
    return moves.labels[g] == label && moves.groups[g].front().state == target &&
           moves.groups[g].front().output == output;
  });
  if (known != ScratchIndex::kNone) {
    float& kept = moves.groups[known].front().weight;
    kept = std::min(kept, weight);
    return;
  }
  scratch.members.insert(hash, static_cast<uint32_t>(moves.groups.size()));
  moves.groups.emplace_back();
  moves.labels.push_back(label);
  moves.groups.back().push_back({target, String(output), weight});
}

void detrans::addLabelMove(Moves& moves, uint32_t label, uint32_t target, std::string_view output, float weight) const {
  Scratch& scratch = *scratch_;
  const uint64_t labelHash = mixed(label);
  uint32_t group = scratch.labels.find(labelHash, [&](uint32_t g) { return moves.labels[g] == label; });
  if (group == ScratchIndex::kNone) {
    group = static_cast<uint32_t>(moves.groups.size());
    scratch.labels.insert(labelHash, group);
    moves.groups.emplace_back();
    moves.labels.push_back(label);
  }
  detrans_subset& members = moves.groups[group];
  // Each group's members are found by the group, the target and the output.
  const uint64_t hash = hashOf(group, target, output);
  const uint32_t at = scratch.members.find(hash, [&](uint32_t i) {
    return i < members.size() && members[i].state == target && members[i].output == output;
  });
  if (at != ScratchIndex::kNone) {
    members[at].weight = std::min(members[at].weight, weight);
    return;
  }
  scratch.members.insert(hash, static_cast<uint32_t>(members.size()));
  // A second member with this target owes it another output.
  const uint64_t targetHash = hashOf(~static_cast<uint64_t>(group), target);
  if (scratch.targets.find(targetHash, [&](uint32_t i) { return members[i].state == target; }) != ScratchIndex::kNone) {
    scratch.ambiguous.push_back(target);
  } else {
    scratch.targets.insert(targetHash, static_cast<uint32_t>(members.size()));
  }
  members.push_back({target, String(output), weight});
}

void detrans::gatherMoves(const detrans_subset& closure, Moves& moves) const {
  Scratch& scratch = *scratch_;
  scratch.labels.clear();
  scratch.members.clear();
  scratch.targets.clear();
  scratch.ambiguous.clear();
  for (const SubsetElement& element : closure) {
    if (zarn_is_final(*operand_, element.state)) {
      const float cost = zarn_final_weight(*operand_, element.state) + element.weight;
      if (!moves.cheapestFinal || cost < moves.finalCost) {
        moves.cheapestFinal = &element;
        moves.finalCost = cost;
      }
    }
    forArcs(element.state, [&](uint32_t label, bool epsilon, uint32_t target, float arcWeight, const char* arcOutput) {
      if (epsilon) return;
      const std::string_view output = joined(element.output, arcOutput, scratch.joined);
      const float weight = arcWeight + element.weight;
      if (pairs_) {
        addPairMove(moves, label, target, output, weight);
      } else {
        addLabelMove(moves, label, target, output, weight);
      }
    });
  }
}

void detrans::addGroupArcs(uint32_t state, Moves& moves) const {
  const zarn_symtab& inputs = *zarn_input_symbols(*operand_);
  // Over the operand's own input table the label needs no look-up by text.
  const bool sameInputs = result_->inputSymbols() == &inputs;
  for (size_t g = 0; g < moves.groups.size(); ++g) {
    detrans_subset& group = moves.groups[g];
    const String output = takeSharedWords(group);
    float least = group.front().weight;
    for (const SubsetElement& element : group) least = std::min(least, element.weight);
    // Where every member is impossible, the arc is, and nothing is owed beyond it.
    const bool impossible = !(least < kInfiniteCost);
    for (SubsetElement& element : group) {
      element.weight = impossible ? 0.0F : std::min(element.weight - least, kInfiniteCost);
    }
    const uint32_t target = stateOf(std::move(group), state, moves.labels[g]);
    if (sameInputs) {
      result_->addArcIds(state, target, moves.labels[g], result_->outputSymbols()->add(output), least);
    } else {
      result_->addArc(state, target, inputs.text(moves.labels[g]), output.c_str(), least);
    }
  }
}

void detrans::expand(uint32_t state) const {
  if (state >= subsets_.size() || !subsets_[state]) return;
  ZarnStatus expanded = zarnGuarded(ZarnComponent::Detrans, [&] {
    expandState(state);
    return ZarnStatus();
  });
  if (!expanded.ok()) stop(std::move(expanded));
}

void detrans::expandState(uint32_t state) const {
  if (!scratch_) scratch_ = makeOwned<Scratch>();
  const detrans_subset closure = closureOf(
      *subsets_[state], [&](uint32_t q, auto&& fn) { forEpsilonArcs(q, fn); }, scratch_->closure);
  subsets_[state].reset();

  Moves moves;
  gatherMoves(closure, moves);
  for (const uint32_t target : scratch_->ambiguous) {
    if (onWritingLoop(target)) {
      stop(ZarnStatus::describe(kNotDeterminizable, "Detrans",
                                "the transducer is not determinizable: one input reaches state %u with two outputs, "
                                "and a loop through it that writes words would make them grow apart on every turn",
                                target));
      return;
    }
  }

  // The cheapest final element gives both the final weight and the final output.
  if (moves.cheapestFinal) {
    result_->addFinal(state);
    if (moves.finalCost != 0 || std::isnan(moves.finalCost)) result_->setFinalWeight(state, moves.finalCost);
    if (!beginsWithEpsilon(moves.cheapestFinal->output)) {
      result_->setFinalOutput(state, moves.cheapestFinal->output.c_str());
    }
  }
  addGroupArcs(state, moves);

  ++expanded_;
  if (expanded_ == discovered_) {
    subsets_.clear();
    subsets_.shrink_to_fit();
    origins_.clear();
    origins_.shrink_to_fit();
    returns_ = {};
    discovered_ = 0;
  }
  result_->sortStateArcs(state);
  if (grewApart_) {
    stop(ZarnStatus(kNotDeterminizable,
                    "Detrans: the transducer is not determinizable: two outputs of one input part along loops that "
                    "would make them grow apart on every turn"));
  } else if (!pendingStop_.ok()) {
    stop(pendingStop_.copy());
  }
}

bool detrans::onWritingLoop(uint32_t state) const {
  if (!writingLoops_) writingLoops_ = statesOnWritingLoops(*operand_);
  return writingLoops_->contains(state);
}

void detrans::stop(ZarnStatus why) const {
  failure_ = std::move(why);
  subsets_.clear();
  subsets_.shrink_to_fit();
  origins_.clear();
  origins_.shrink_to_fit();
  returns_ = {};
  discovered_ = 0;
}

void detrans::expandAll() const {
  if (expandedAll_) return;
  zarn_expand_from(*this, result_->startStates());
  expandedAll_ = true;
}

uint32_t detrans::addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) {
  result_->addArc(from, to, input, output, weight);
  sorted_ = false;
  return 0;
}

uint32_t detrans::addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) {
  result_->addArcIds(from, to, input, output, weight);
  sorted_ = false;
  return 0;
}

uint32_t detrans::addSelfLoops(const char* input, const char* output, float weight) {
  expandedAll_ = false;
  expandAll();
  sorted_ = false;
  return result_->addSelfLoops(input, output, weight);
}

bool detrans::isStart(uint32_t state) const {
  expand(state);
  return result_->isStart(state);
}

std::span<const uint32_t> detrans::finalStates() const {
  expandAll();
  return result_->finalStates();
}

uint32_t detrans::memorySize() const {
  return zarnSizeSum({zarn_memory_size(*operand_), result_->memorySize(), index_.memorySize(),
                      kSubsetPointerBytes * tableBytes_, uint64_t{sizeof(Origin)} * origins_.capacity(), kViewBytes});
}

std::optional<String> detrans::describe() const {
  return format("Detrans memory detail in bytes.\nStruct: %u\nHash %" PRIu64
                "\nt_o: %u\nt_d %u\nWeighted Subsets: %" PRIu64,
                kViewBytes, index_.memorySize(), zarn_memory_size(*operand_), result_->memorySize(),
                kSubsetPointerBytes * tableBytes_);
}

void detrans::sortArcs(ArcOrder order) {
  expandAll();
  result_->sortArcs(order);
  sorted_ = true;
}

// ---- Entry points ----

TransPtr zarn_determinize_with_symbols(zarn_trans& t, float quantum, zarn_symtab* inputs, zarn_symtab* outputs,
                                       const DeterminizeLimits& limits) {
  if (zarn_start_states(t).empty()) {
    return zarn_dynatrans_new(inputs ? inputs : zarn_input_symbols(t), outputs ? outputs : zarn_output_symbols(t));
  }
  return makeRc<detrans>(t, quantum, inputs, outputs, false, limits);
}

TransPtr zarn_determinize(zarn_trans& t, float quantum, const DeterminizeLimits& limits) {
  return zarn_determinize_with_symbols(t, quantum, nullptr, nullptr, limits);
}

TransPtr zarn_determinize_pairs(zarn_trans& t, float quantum, const DeterminizeLimits& limits) {
  if (zarn_start_states(t).empty()) return zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  return makeRc<detrans>(t, quantum, nullptr, nullptr, true, limits);
}

TransPtr zarn_stopped_determinization(zarn_trans& t, ZarnStatus why) {
  const RcPtr<detrans> view = makeRc<detrans>(t, kDefaultQuantum, nullptr, nullptr, false);
  view->stop(std::move(why));
  return view;
}

SubsetView zarn_determinized_subset(const zarn_trans& d, uint32_t state) {
  SubsetView view;
  if (d.kind() != TransKind::Determinized) return view;
  const detrans_subset* subset = static_cast<const detrans&>(d).pendingSubset(state);
  if (!subset) return view;
  for (const SubsetElement& element : *subset) {
    view.states.push_back(element.state);
    view.weights.push_back(element.weight);
  }
  view.count = static_cast<uint32_t>(subset->size());
  return view;
}

ZarnError zarn_determinize_failure(const zarn_trans& t) {
  return t.kind() == TransKind::Determinized ? static_cast<const detrans&>(t).failure() : ZarnError::Ok;
}

ZarnStatus zarn_determinize_status(const zarn_trans& t) {
  return t.kind() == TransKind::Determinized ? static_cast<const detrans&>(t).failureStatus().copy() : ZarnStatus();
}

}  // namespace vrn
