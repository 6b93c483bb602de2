#include "zarn/optimize/determinize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/base/maps.h"
#include "core/collections/int_hash.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr float kDoneResidual = 100000.0F;
constexpr uint64_t kSubsetPointerBytes = 8;
constexpr uint32_t kViewBytes = 96;
constexpr size_t kClosureMap = 128;

bool isEpsilon(const char* text) { return kEpsilonText == text; }
bool beginsWithEpsilon(std::string_view text) { return text.starts_with(kEpsilonText); }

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
  Vector<uint32_t> order(subset.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](uint32_t a, uint32_t b) {
    const SubsetElement& x = subset[a];
    const SubsetElement& y = subset[b];
    if (x.state != y.state) return x.state < y.state;
    if (x.weight != y.weight) return x.weight < y.weight;
    return x.output < y.output;
  });
  String key;
  for (const uint32_t i : order) {
    const SubsetElement& element = subset[i];
    putWord(key, element.state);
    putFloat(key, std::floor(element.weight / quantum + 0.5F) * quantum);
    key += element.output;
  }
  return key;
}

// Where each state stands in a list of elements.
class Positions {
 public:
  explicit Positions(size_t capacity) : map_(new_i32hash(capacity)) {}
  std::optional<uint32_t> find(uint32_t state) const {
    size_t slot = 0;
    const uint32_t at = map_.find(state, slot);
    return at == i32hash::kNone ? std::nullopt : std::optional(at);
  }
  void set(uint32_t state, uint32_t position) {
    size_t slot = 0;
    map_.find(state, slot);
    map_.insert(state, position, slot);
  }

 private:
  i32hash map_;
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

}  // namespace

String zarn_join_outputs(std::string_view a, std::string_view b) {
  if (a == kEpsilonText) return String(b);
  if (b == kEpsilonText) return String(a);
  String joined(a);
  joined += ' ';
  joined += b;
  return joined;
}

detrans_subset zarn_eps_closure(const zarn_trans& t, const detrans_subset& subset) {
  detrans_subset closure = subset;
  Vector<float> residual;
  Vector<uint32_t> requeued;
  Vector<uint8_t> waiting;
  Positions where(kClosureMap);
  for (uint32_t i = 0; i < closure.size(); ++i) {
    if (where.find(closure[i].state)) continue;
    where.set(closure[i].state, i);
  }
  auto grow = [&] {
    residual.resize(closure.size());
    requeued.resize(closure.size());
    waiting.resize(closure.size());
  };
  grow();
  for (uint32_t i = 0; i < closure.size(); ++i) {
    const uint32_t at = *where.find(closure[i].state);
    residual[at] = closure[at].weight;
    waiting[at] = 1;
  }

  detrans_subset queue = subset;
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t q = queue[head].state;
    const String output = queue[head].output;
    const uint32_t at = *where.find(q);
    waiting[at] = 0;
    const float base = residual[at];
    residual[at] = kDoneResidual;
    for (const uint32_t arc : zarn_arcs_out(t, q)) {
      if (!isEpsilon(zarn_arc_ilabel_text(t, arc))) continue;
      const uint32_t target = zarn_arc_next_state(t, arc);
      SubsetElement next{target, zarn_join_outputs(output, zarn_arc_olabel_text(t, arc)),
                         zarn_arc_weight(t, arc) + base};
      const std::optional<uint32_t> known = where.find(target);
      if (!known) {
        const auto position = static_cast<uint32_t>(closure.size());
        where.set(target, position);
        closure.push_back(next);
        grow();
        residual[position] = next.weight;
        waiting[position] = 1;
        queue.push_back(std::move(next));
        continue;
      }
      SubsetElement& recorded = closure[*known];
      if (recorded.weight <= next.weight) continue;
      recorded.weight = next.weight;
      residual[*known] = std::min(residual[*known], next.weight);
      // A negative cycle would lower its weights for ever; each state gets as many second chances as there are states.
      if (waiting[*known] == 0 && requeued[*known] < closure.size()) {
        ++requeued[*known];
        waiting[*known] = 1;
        queue.push_back(std::move(next));
      }
    }
  }
  return closure;
}

detrans_subset zarn_eps_closure_paths(const zarn_trans& t, const detrans_subset& subset) {
  detrans_subset result;
  detrans_subset stack = subset;
  Set<uint32_t> followed;
  while (!stack.empty()) {
    SubsetElement top = std::move(stack.back());
    stack.pop_back();
    for (const uint32_t arc : zarn_arcs_out(t, top.state)) {
      if (!isEpsilon(zarn_arc_ilabel_text(t, arc)) || !followed.insert(arc).second) continue;
      stack.push_back({zarn_arc_next_state(t, arc), zarn_join_outputs(top.output, zarn_arc_olabel_text(t, arc)),
                       top.weight + zarn_arc_weight(t, arc)});
    }
    result.push_back(std::move(top));
  }
  return result;
}

// ---- The view ----

detrans::detrans(zarn_trans& operand, float quantum, zarn_symtab* inputs, zarn_symtab* outputs, bool pairs)
    : operand_(&operand),
      result_(zarn_dynatrans_new(inputs ? inputs : zarn_input_symbols(operand),
                                 outputs ? outputs : zarn_output_symbols(operand))),
      pairs_(pairs),
      quantum_(quantum) {
  detrans_subset start;
  for (const uint32_t state : zarn_start_states(operand)) start.push_back({state, String(kEpsilonText), 0});
  stateOf(std::move(start));
}

uint32_t detrans::stateOf(detrans_subset&& subset) const {
  const String key = subsetKey(subset, quantum_);
  const uint64_t known = index_.find(key);
  if (known != uhash::kMissing) return static_cast<uint32_t>(known);
  const auto state = static_cast<uint32_t>(subsets_.size());
  index_.insert(key, state);
  subsets_.push_back(makeOwned<detrans_subset>(std::move(subset)));
  ++discovered_;
  while (kSubsetPointerBytes * discovered_ > tableBytes_) tableBytes_ *= 2;
  return state;
}

const detrans_subset* detrans::pendingSubset(uint32_t state) const {
  return state < subsets_.size() ? subsets_[state].get() : nullptr;
}

void detrans::expand(uint32_t state) const {
  if (state >= subsets_.size() || !subsets_[state]) return;
  const detrans_subset closure = zarn_eps_closure(*operand_, *subsets_[state]);
  subsets_[state].reset();

  // Moves by input label, in the order the labels first appear. An element with the target and output of one already
  // in its group only lowers that one's weight.
  Vector<detrans_subset> groups;
  Vector<uint32_t> groupLabels;
  Positions groupOfLabel(kClosureMap);
  uhash members;
  const SubsetElement* cheapestFinal = nullptr;
  float finalCost = 0;
  for (const SubsetElement& element : closure) {
    if (zarn_is_final(*operand_, element.state)) {
      const float cost = zarn_final_weight(*operand_, element.state) + element.weight;
      if (!cheapestFinal || cost < finalCost) {
        cheapestFinal = &element;
        finalCost = cost;
      }
    }
    for (const uint32_t arc : zarn_arcs_out(*operand_, element.state)) {
      if (isEpsilon(zarn_arc_ilabel_text(*operand_, arc))) continue;
      const uint32_t label = zarn_arc_ilabel(*operand_, arc);
      SubsetElement move{zarn_arc_next_state(*operand_, arc),
                         zarn_join_outputs(element.output, zarn_arc_olabel_text(*operand_, arc)),
                         zarn_arc_weight(*operand_, arc) + element.weight};
      String key;
      putWord(key, move.state);
      key += move.output;
      uint32_t group = 0;
      if (pairs_) {
        String labelled;
        putWord(labelled, label);
        labelled += key;
        const uint64_t known = members.find(labelled);
        if (known != uhash::kMissing) {
          float& weight = groups[known].front().weight;
          weight = std::min(weight, move.weight);
          continue;
        }
        group = static_cast<uint32_t>(groups.size());
        members.insert(labelled, group);
        groups.emplace_back();
        groupLabels.push_back(label);
      } else {
        const std::optional<uint32_t> known = groupOfLabel.find(label);
        group = known ? *known : static_cast<uint32_t>(groups.size());
        if (!known) {
          groupOfLabel.set(label, group);
          groups.emplace_back();
          groupLabels.push_back(label);
        }
        String member;
        putWord(member, group);
        member += key;
        const uint64_t at = members.find(member);
        if (at != uhash::kMissing) {
          float& weight = groups[group][at].weight;
          weight = std::min(weight, move.weight);
          continue;
        }
        members.insert(member, groups[group].size());
      }
      groups[group].push_back(std::move(move));
    }
  }

  // The cheapest final element gives both the final weight and the final output.
  if (cheapestFinal) {
    result_->addFinal(state);
    if (finalCost != 0 || std::isnan(finalCost)) result_->setFinalWeight(state, finalCost);
    if (!beginsWithEpsilon(cheapestFinal->output)) result_->setFinalOutput(state, cheapestFinal->output.c_str());
  }

  const zarn_symtab& inputs = *zarn_input_symbols(*operand_);
  for (size_t g = 0; g < groups.size(); ++g) {
    detrans_subset& group = groups[g];
    const String output = takeSharedWords(group);
    float least = group.front().weight;
    for (const SubsetElement& element : group) least = std::min(least, element.weight);
    for (SubsetElement& element : group) element.weight -= least;
    const uint32_t target = stateOf(std::move(group));
    result_->addArc(state, target, inputs.text(groupLabels[g]), output.c_str(), least);
  }

  ++expanded_;
  if (expanded_ == discovered_) {
    subsets_.clear();
    subsets_.shrink_to_fit();
    discovered_ = 0;
  }
  result_->sortStateArcs(state);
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

uint64_t detrans::numStates() const {
  expandAll();
  return result_->numStates();
}

uint64_t detrans::numArcs() const {
  expandAll();
  return result_->numArcs();
}

uint32_t detrans::maxOutArcs() const {
  expandAll();
  return result_->maxOutArcs();
}

uint32_t detrans::memorySize() const {
  return zarn_memory_size(*operand_) + result_->memorySize() + static_cast<uint32_t>(index_.memorySize()) +
         static_cast<uint32_t>(kSubsetPointerBytes * tableBytes_) + kViewBytes;
}

std::optional<String> detrans::describe() const {
  return format("Detrans memory detail in bytes.\nStruct: %u\nHash %" PRIu64
                "\nt_o: %u\nt_d %u\nWeighted Subsets: %" PRIu64,
                kViewBytes, index_.memorySize(), zarn_memory_size(*operand_), result_->memorySize(),
                kSubsetPointerBytes * tableBytes_);
}

bool detrans::reverse() {
  expandAll();
  flipDirection();
  return true;
}

void detrans::sortArcs(ArcOrder order) {
  expandAll();
  result_->sortArcs(order);
  sorted_ = true;
}

// ---- Entry points ----

TransPtr zarn_determinize_with_symbols(zarn_trans& t, float quantum, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (zarn_start_states(t).empty()) {
    return zarn_dynatrans_new(inputs ? inputs : zarn_input_symbols(t), outputs ? outputs : zarn_output_symbols(t));
  }
  return makeRc<detrans>(t, quantum, inputs, outputs, false);
}

TransPtr zarn_determinize(zarn_trans& t, float quantum) {
  return zarn_determinize_with_symbols(t, quantum, nullptr, nullptr);
}

TransPtr zarn_determinize_pairs(zarn_trans& t, float quantum) {
  if (zarn_start_states(t).empty()) return zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  return makeRc<detrans>(t, quantum, nullptr, nullptr, true);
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

}  // namespace vrn
