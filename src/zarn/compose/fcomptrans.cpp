#include "zarn/compose/fcomptrans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/compose/filemic.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/mutrans.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

constexpr uint32_t kRecordBytes = 144;
constexpr uint32_t kStateBytes = 16;
constexpr uint64_t kFirstMapSlots = 16;
// A right state with more arcs than this is searched by bisection when its labels ascend.
constexpr uint32_t kLinearArcs = 3;

using CompArc = ComposedArc;
// A left state with more arcs than this is read once and indexed by output, so that one with few right arcs to meet
// costs the matches rather than all its arcs.
constexpr uint32_t kIndexedLeftArcs = 32;

// ---- Reading the operands ----

// A right state's arcs by index, read in place from a dynamic transducer's lists.
struct DynamicRight {
  const dynatrans& t;
  std::span<const uint32_t> ids;
  bool ascending;

  uint32_t size() const { return static_cast<uint32_t>(ids.size()); }
  uint32_t input(uint32_t i) const { return t.arcInput(ids[i]); }
  CompArc at(uint32_t i) const {
    const uint32_t id = ids[i];
    return {t.arcInput(id), t.arcOutput(id), t.arcWeight(id), t.arcTarget(id)};
  }
};

// The same from a nano transducer's packed arcs.
struct NanoRight {
  const nanotrans& t;
  uint32_t first;
  uint32_t n;
  bool ascending;

  uint32_t size() const { return n; }
  uint32_t input(uint32_t i) const { return t.arcInput(first + i); }
  CompArc at(uint32_t i) const {
    const nanotrans::Arc arc = t.arc(first + i);
    return {arc.input, arc.output, t.dequantise(arc.weight), arc.target};
  }
};

// Any other kind, gathered through its walk.
struct GatheredRight {
  std::span<const CompArc> arcs;
  bool ascending;

  uint32_t size() const { return static_cast<uint32_t>(arcs.size()); }
  uint32_t input(uint32_t i) const { return arcs[i].input; }
  CompArc at(uint32_t i) const { return arcs[i]; }
};

void gather(const zarn_trans& t, uint32_t state, Vector<CompArc>& arcs) {
  arcs.clear();
  for (const uint32_t arc : zarn_arcs_out(t, state)) {
    arcs.push_back(
        {zarn_arc_ilabel(t, arc), zarn_arc_olabel(t, arc), zarn_arc_weight(t, arc), zarn_arc_next_state(t, arc)});
  }
}

void gatherLeft(const zarn_trans& t, uint32_t state, Vector<CompArc>& arcs) {
  if (t.kind() == TransKind::Nano) {
    const auto& nano = static_cast<const nanotrans&>(t);
    arcs.clear();
    if (state >= nano.numStates()) return;
    const uint32_t first = nano.firstArc(state);
    for (uint32_t i = 0, n = nano.arcCount(state); i < n; ++i) {
      const nanotrans::Arc arc = nano.arc(first + i);
      arcs.push_back({arc.input, arc.output, nano.dequantise(arc.weight), arc.target});
    }
    return;
  }
  if (t.kind() == TransKind::Dynamic && !t.reversed()) {
    const auto& dyn = static_cast<const dynatrans&>(t);
    arcs.clear();
    if (state >= dyn.numStates()) return;
    for (const uint32_t id : dyn.outArcs(state)) {
      arcs.push_back({dyn.arcInput(id), dyn.arcOutput(id), dyn.arcWeight(id), dyn.arcTarget(id)});
    }
    return;
  }
  gather(t, state, arcs);
}

uint32_t leftArcCount(const zarn_trans& t, uint32_t state) {
  if (t.kind() == TransKind::Nano) {
    const auto& nano = static_cast<const nanotrans&>(t);
    return state < nano.numStates() ? nano.arcCount(state) : 0;
  }
  if (t.kind() == TransKind::Dynamic && !t.reversed()) {
    const auto& dyn = static_cast<const dynatrans&>(t);
    return state < dyn.numStates() ? static_cast<uint32_t>(dyn.outArcs(state).size()) : 0;
  }
  return zarn_arcs_out(t, state).count();
}

template <typename Right>
bool labelsAscend(const Right& right) {
  for (uint32_t i = 1; i < right.size(); ++i) {
    if (right.input(i) < right.input(i - 1)) return false;
  }
  return true;
}

// Calls fn with every right arc whose input is the label, in index order: by bisection over labels that ascend, by a
// scan over any others.
template <typename Right, typename Fn>
void forMatches(const Right& right, uint32_t label, Fn&& fn) {
  const uint32_t n = right.size();
  if (n > kLinearArcs && right.ascending) {
    int64_t lo = 0;
    int64_t hi = int64_t{n} - 1;
    while (lo <= hi) {
      const int64_t mid = (lo + hi) / 2;
      const uint32_t at = right.input(static_cast<uint32_t>(mid));
      if (at == label) {
        int64_t first = mid;
        while (first - 1 >= lo && right.input(static_cast<uint32_t>(first - 1)) == label) --first;
        for (int64_t i = first; i <= hi && right.input(static_cast<uint32_t>(i)) == label; ++i) {
          fn(right.at(static_cast<uint32_t>(i)));
        }
        return;
      }
      if (at < label) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (right.input(i) == label) fn(right.at(i));
  }
}

}  // namespace

uint64_t zarn_states_made(const zarn_trans& t) {
  switch (t.kind()) {
    case TransKind::Composition:
      return static_cast<const fcomptrans&>(t).count();
    case TransKind::Determinized:
      // Every discovered state but the start is the target of an arc in what is made.
      return static_cast<const detrans&>(t).result().numStates();
    case TransKind::Mutrans:
      return zarn_states_made(static_cast<const mutrans&>(t).wrapped());
    default:
      return zarn_num_states(t);
  }
}

int32_t zarn_kind_code(const zarn_trans& t) {
  switch (t.kind()) {
    case TransKind::Dynamic:
      return 1;
    case TransKind::Nano:
      return 2;
    case TransKind::Loud:
      return 5;
    default:
      return 3;
  }
}

fcomptrans::fcomptrans(zarn_trans& a, zarn_trans& b, uint32_t filter, bool finalOnLeft, bool buffered)
    : left_(&a), right_(&b), map_(kFirstMapSlots), finalOnLeft_(finalOnLeft) {
  if (filter > 3) zarn_fatal("zarn_fcompose: unknown filter %d\n", static_cast<int>(filter));
  leftKind_ = static_cast<uint32_t>(zarn_kind_code(a));
  rightKind_ = static_cast<uint32_t>(zarn_kind_code(b));
  const auto* nano = a.kind() == TransKind::Nano ? static_cast<const nanotrans*>(&a) : nullptr;
  if (nano && nano->lookahead()) {
    lookahead_ = nano->lookahead();
    filter = kLookaheadFilter;
  }
  if ((filter == 2 || filter == 3 || filter == kLookaheadFilter) && !zarn_is_sorted(b)) zarn_sort_arcs(b);
  filter_ = filter;
  leftStates_ = zarn_states_made(a);
  result_ = newResult(buffered);
  seedStartPairs();
  // A buffer holds one state's arcs at a time: the other start pairs wait until their consumer asks for them.
  const uint64_t eager = buffered ? std::min<uint64_t>(startPairs_, 1) : startPairs_;
  for (uint32_t id = 0; id < eager; ++id) expand(id);
}

TransPtr fcomptrans::newResult(bool buffered) const {
  if (buffered) return zarn_filemic_new(zarn_input_symbols(*left_), zarn_output_symbols(*right_));
  return zarn_dynatrans_new(zarn_input_symbols(*left_), zarn_output_symbols(*right_));
}

void fcomptrans::seedStartPairs() {
  const std::span<const uint32_t> leftStarts = zarn_start_states(*left_);
  const std::span<const uint32_t> rightStarts = zarn_start_states(*right_);
  startPairs_ = leftStarts.size() * rightStarts.size();
  capacity_ = reckonedGrowth(startPairs_);
  starts_.assign(1, 0);
  for (uint32_t id = 1; id < startPairs_; ++id) starts_.push_back(id);
  states_.clear();
  states_.reserve(startPairs_);
  for (const uint32_t l : leftStarts) {
    for (const uint32_t r : rightStarts) {
      const auto id = static_cast<uint32_t>(states_.size());
      states_.push_back({l, r, 0, 0});
      uint64_t slot = 0;
      map_.find({l, r, 0}, slot);
      (void)map_.insert({l, r, 0}, id, slot);
      // Every start pair is a start of the result, with its own arcs and finality.
      if (id > 0) zarn_add_start(*result_, id);
    }
  }
}

void fcomptrans::reset() {
  map_ = tuplehash(kFirstMapSlots);
  result_ = newResult(false);
  seedStartPairs();
  fullyExpanded_ = false;
}

void fcomptrans::addComposedArc(uint32_t source, uint32_t input, uint32_t output, float weight1, float weight2,
                                uint32_t leftTarget, uint32_t rightTarget, uint32_t filterState) const {
  if (pairFilter_) {
    uint8_t key[8];
    for (size_t b = 0; b < 4; ++b) {
      key[b] = static_cast<uint8_t>(leftTarget >> (8 * b));
      key[4 + b] = static_cast<uint8_t>(rightTarget >> (8 * b));
    }
    if (!pairFilter_->test(key, sizeof key)) return;
  }
  const TupleKey triple{leftTarget, rightTarget, filterState};
  uint64_t slot = 0;
  uint32_t id = map_.find(triple, slot);
  if (id == tuplehash::kAbsent) {
    id = static_cast<uint32_t>(states_.size());
    states_.push_back({leftTarget, rightTarget, filterState, 0});
    if (states_.size() > capacity_) capacity_ = reckonedGrowth(states_.size());
    (void)map_.insert(triple, id, slot);
  }
  zarn_add_arc_ids(*result_, source, id, input, output, weight1 + weight2);
}

bool fcomptrans::lookaheadPasses(uint32_t leftState, uint32_t label) const {
  if (label == 0) return true;
  char key[kLookaheadKeyBytes];
  const size_t length = zarn_nano_lookahead_key(zarn_input_symbols(*right_)->text(label), leftState, key);
  return lookahead_ && lookahead_->test(key, length);
}

void fcomptrans::setFinal(uint32_t id, const CompState& state) const {
  if (!zarn_is_final(*left_, state.left)) return;
  if (!finalOnLeft_ && !zarn_is_final(*right_, state.right)) return;
  if (filter_ == kLookaheadFilter && state.filter >= 2) return;
  const float weight = zarn_final_weight(*left_, state.left) + zarn_final_weight(*right_, state.right);
  if (const char* text = zarn_final_output(*right_, state.right)) zarn_set_final_output(*result_, id, text);
  if (weight != 0 || std::isnan(weight)) zarn_set_final_weight(*result_, id, weight);
  // The left side's own final output was never matched against the right side: such a pair does not end a path.
  if (!zarn_final_output(*left_, state.left)) zarn_add_final(*result_, id);
}

// A left arc that writes nothing, from filter state 0: alone while two or more right arcs can still match after it,
// with the one that can when there is one, which leaves its label pending.
template <typename Right>
void fcomptrans::addLookaheadEpsilonMove(uint32_t id, const CompState& s, const ComposedArc& x,
                                         const Right& right) const {
  uint32_t passing = 0;
  ComposedArc only{};
  for (uint32_t i = 0; i < right.size() && passing < 2; ++i) {
    if (!lookaheadPasses(x.target, right.input(i))) continue;
    if (passing++ == 0) only = right.at(i);
  }
  if (passing >= 2) {
    addComposedArc(id, x.input, 0, x.weight, 0, x.target, s.right, 0);
  } else if (passing == 1) {
    addComposedArc(id, x.input, only.output, x.weight + only.weight, 0, x.target, only.target, 2 * only.input);
  }
}

// A left arc from a state with a pending label: writing the label settles it, and writing nothing keeps it pending
// while the label can still be read.
void fcomptrans::addPendingMove(uint32_t id, const CompState& s, const ComposedArc& x) const {
  const uint32_t pending = s.filter / 2;
  if (pending != 0 && x.output == pending) {
    addComposedArc(id, x.input, 0, x.weight, 0, x.target, s.right, 0);
  } else if (pending != 0 && x.output == 0 && (s.filter & 1) == 0 && lookaheadPasses(x.target, pending)) {
    addComposedArc(id, x.input, 0, x.weight, 0, x.target, s.right, s.filter);
  }
}

template <typename Left, typename Right>
void fcomptrans::expandLookahead(uint32_t id, const Left& leftArcs, const Right& right) const {
  const CompState s = states_[id];
  for (const CompArc& x : leftArcs) {
    if (s.filter != 0) {
      addPendingMove(id, s, x);
    } else if (x.output != 0) {
      forMatches(right, x.output, [&](const CompArc& r) {
        addComposedArc(id, x.input, r.output, x.weight, r.weight, x.target, r.target, 0);
      });
    } else {
      addLookaheadEpsilonMove(id, s, x, right);
    }
  }
}

template <typename Left, typename Right>
void fcomptrans::expandWith(uint32_t id, const Left& leftArcs, const Right& right) const {
  if (filter_ == kLookaheadFilter) {
    expandLookahead(id, leftArcs, right);
    return;
  }
  const CompState s = states_[id];

  // The right side moves alone first, unless the left state's only moves emit nothing (or it has none) and it is not
  // final; the move leaves filter state 1 when the left state could have moved alone instead.
  const uint32_t leftEpsilon = std::ranges::any_of(leftArcs, [](const CompArc& x) { return x.output == 0; }) ? 1 : 0;
  if (leftEpsilon != leftArcs.size() || zarn_is_final(*left_, s.left)) {
    forMatches(right, 0,
               [&](const CompArc& r) { addComposedArc(id, 0, r.output, 0, r.weight, s.left, r.target, leftEpsilon); });
  }
  for (const CompArc& x : leftArcs) {
    if (x.output != 0) {
      forMatches(right, x.output, [&](const CompArc& r) {
        addComposedArc(id, x.input, r.output, x.weight, r.weight, x.target, r.target, 0);
      });
    } else if (s.filter == 0) {
      addComposedArc(id, x.input, 0, x.weight, 0, x.target, s.right, 0);
    }
  }
}

const fcomptrans::LeftIndex& fcomptrans::leftIndexOf(uint32_t state) const {
  const auto known = leftIndex_.find(state);
  if (known != leftIndex_.end()) return known->second;
  LeftIndex& index = leftIndex_[state];
  gatherLeft(*left_, state, index.arcs);
  index.byOutput.resize(index.arcs.size());
  for (uint32_t i = 0; i < index.byOutput.size(); ++i) index.byOutput[i] = i;
  std::ranges::stable_sort(index.byOutput, {}, [&](uint32_t i) { return index.arcs[i].output; });
  return index;
}

// The arcs of the sequence filter in the same order, found from the right side: each right arc looks its label up
// among the left arcs by output, and the moves are then put in the order of the left arcs.
template <typename Right>
void fcomptrans::expandIndexed(uint32_t id, const LeftIndex& left, const Right& right) const {
  if (uint64_t{right.size()} * 4 >= left.arcs.size()) {
    expandWith(id, left.arcs, right);
    return;
  }
  const CompState s = states_[id];
  const auto byOutput = [&](uint32_t label) {
    return std::ranges::equal_range(left.byOutput, label, {}, [&](uint32_t i) { return left.arcs[i].output; });
  };
  const auto epsilons = byOutput(0);
  const uint32_t leftEpsilon = epsilons.empty() ? 0 : 1;
  if (leftEpsilon != left.arcs.size() || zarn_is_final(*left_, s.left)) {
    forMatches(right, 0,
               [&](const CompArc& r) { addComposedArc(id, 0, r.output, 0, r.weight, s.left, r.target, leftEpsilon); });
  }
  constexpr uint32_t kAlone = UINT32_MAX;
  Vector<std::pair<uint32_t, uint32_t>> moves = std::exchange(movesScratch_, {});  // (left arc, right arc or kAlone)
  moves.clear();
  if (s.filter == 0) {
    for (const uint32_t i : epsilons) moves.emplace_back(i, kAlone);
  }
  for (uint32_t j = 0; j < right.size(); ++j) {
    const uint32_t label = right.input(j);
    if (label == 0) continue;
    for (const uint32_t i : byOutput(label)) moves.emplace_back(i, j);
  }
  std::ranges::sort(moves);
  for (const auto& [i, j] : moves) {
    const CompArc& x = left.arcs[i];
    if (j == kAlone) {
      addComposedArc(id, x.input, 0, x.weight, 0, x.target, s.right, 0);
    } else {
      const CompArc r = right.at(j);
      addComposedArc(id, x.input, r.output, x.weight, r.weight, x.target, r.target, 0);
    }
  }
  movesScratch_ = std::move(moves);
}

// fn(view) with the arcs of the right state, read in place from a dynamic or nano right side and gathered from any
// other; whether a state's labels ascend is found once for the kinds read in place.
template <typename Fn>
void fcomptrans::overRightArcs(uint32_t state, Fn&& fn) const {
  const zarn_trans& b = *right_;
  const auto ascendingOf = [&](const auto& view) {
    if (state >= rightAscending_.size()) rightAscending_.resize(std::max<uint64_t>(state + 1, zarn_num_states(b)));
    uint8_t& known = rightAscending_[state];
    if (known == 0) known = labelsAscend(view) ? 1 : 2;
    return known == 1;
  };
  if (b.kind() == TransKind::Dynamic && !b.reversed()) {
    const auto& dyn = static_cast<const dynatrans&>(b);
    DynamicRight view{dyn, state < dyn.numStates() ? dyn.outArcs(state) : std::span<const uint32_t>{}, false};
    view.ascending = ascendingOf(view);
    fn(view);
  } else if (b.kind() == TransKind::Nano) {
    const auto& nano = static_cast<const nanotrans&>(b);
    const bool known = state < nano.numStates();
    NanoRight view{nano, known ? nano.firstArc(state) : 0, known ? nano.arcCount(state) : 0, false};
    view.ascending = ascendingOf(view);
    fn(view);
  } else {
    Vector<CompArc> rightArcs = std::exchange(rightScratch_, {});
    gather(b, state, rightArcs);
    GatheredRight view{rightArcs, false};
    view.ascending = labelsAscend(view);
    fn(view);
    rightScratch_ = std::move(rightArcs);
  }
}

// Under the sequence filter, the right side takes part only in a match with a left arc that writes, or in a move alone,
// which a left state allows when it is final or has more than one arc.
bool fcomptrans::meetsRight(const CompState& s, std::span<const ComposedArc> leftArcs) const {
  if (filter_ == kLookaheadFilter || leftArcs.size() > 1 || zarn_is_final(*left_, s.left)) return true;
  return !leftArcs.empty() && leftArcs.front().output != 0;
}

void fcomptrans::expand(uint32_t id) const {
  if (id >= states_.size()) {
    printOut("State does not exist!\n");
    return;
  }
  if (states_[id].expanded != 0) return;
  const CompState s = states_[id];
  setFinal(id, s);

  // Taken out of the composition while in use, so that a nested expansion that reaches this one again starts afresh.
  Vector<CompArc> leftArcs = std::exchange(leftScratch_, {});
  const bool indexed = filter_ != kLookaheadFilter && leftArcCount(*left_, s.left) > kIndexedLeftArcs;
  if (!indexed) gatherLeft(*left_, s.left, leftArcs);
  const LeftIndex* index = indexed ? &leftIndexOf(s.left) : nullptr;
  if (!indexed && !meetsRight(s, leftArcs)) {
    // Walking the right state, which in a language model may have an arc for every word, would find nothing to use.
    expandWith(id, leftArcs, GatheredRight{{}, true});
    leftScratch_ = std::move(leftArcs);
    states_[id].expanded = 1;
    return;
  }
  overRightArcs(s.right, [&](const auto& view) {
    if (index) {
      expandIndexed(id, *index, view);
    } else {
      expandWith(id, leftArcs, view);
    }
  });
  leftScratch_ = std::move(leftArcs);
  states_[id].expanded = 1;
}

void fcomptrans::expandAll() const {
  if (fullyExpanded_) return;
  zarn_expand_from(*this, starts_);
  fullyExpanded_ = true;
}

uint32_t fcomptrans::addSelfLoops(const char* input, const char* output, float weight) {
  expandAll();
  return result_->addSelfLoops(input, output, weight);
}

bool fcomptrans::isStart(uint32_t state) const {
  expand(state);
  return std::ranges::binary_search(starts_, state);
}

const char* fcomptrans::finalOutput(uint32_t state) const {
  expand(state);
  return result_->finalOutput(state);
}

float fcomptrans::finalWeight(uint32_t state) const {
  expand(state);
  return result_->finalWeight(state);
}

uint32_t fcomptrans::memorySize() const {
  return zarnSizeSum({kRecordBytes, map_.memorySize(), zarn_memory_size(*left_), zarn_memory_size(*right_),
                      zarn_memory_size(*result_), capacity_ * kStateBytes, leftStates_ * 4});
}

std::optional<String> fcomptrans::describe() const {
  return format("Comptrans memory detail in bytes.\nStruct: %u\nHash %" PRIu64 "\nt1: %u\nt2 %u\ntc %u", kRecordBytes,
                map_.memorySize(), zarn_memory_size(*left_), zarn_memory_size(*right_), zarn_memory_size(*result_));
}

void fcomptrans::sortArcs(ArcOrder order) {
  zarn_count_reachable_states(*this);
  result_->sortArcs(order);
  fullyExpanded_ = true;
}

// ---- Entry points ----

TransPtr zarn_fcompose(zarn_trans& a, zarn_trans& b, uint32_t filter, bool finalOnLeft, bool buffered) {
  return makeRc<fcomptrans>(a, b, filter, finalOnLeft, buffered);
}

namespace {

constexpr ZarnError kNotAComposition = zarnError(ZarnComponent::Unknown);

fcomptrans* composition(zarn_trans& t) {
  return t.kind() == TransKind::Composition ? static_cast<fcomptrans*>(&t) : nullptr;
}

}  // namespace

ZarnStatus resetComposition(zarn_trans& t) {
  fcomptrans* c = composition(t);
  if (!c) return kNotAComposition;
  c->reset();
  return {};
}

ZarnStatus setPairFilter(zarn_trans& t, const ZarnBloom* filter) {
  fcomptrans* c = composition(t);
  if (!c) return kNotAComposition;
  c->setPairFilter(filter);
  return {};
}

ZarnCode zarn_fcompose_reset(zarn_trans& t) { return zarnCode(resetComposition(t)); }

ZarnCode zarn_fcompose_set_pair_filter(zarn_trans& t, const ZarnBloom* filter) {
  return zarnCode(setPairFilter(t, filter));
}

ZarnCode zarn_fcompose_expand(const zarn_trans& t, uint32_t state) {
  if (t.kind() == TransKind::Composition) static_cast<const fcomptrans&>(t).expand(state);
  return kZarnOk;
}

}  // namespace vrn
