// Lazy composition: a transducer whose states are pairs of a left state and a right state (with the state of a
// filter), discovered and expanded only when a caller asks about them.
//
// Expanding a pair makes all its arcs at once and stores them, with its finality, in a result transducer: a dynamic
// one that keeps everything, or a filemic one that hands each state's arcs out once. Composed states are numbered in
// order of discovery; the pairs of start states come first, in row-major order, and each is a start state of the
// result.
//
// Two filters decide how the ε moves of the two sides meet. The sequence filter (codes 0 to 3) lets the right side
// move alone on an ε input only from a left state that could not move alone on an ε output next, or from a final one,
// so that each ε path is made once. The lookahead filter (code 5) serves a nano left operand with a lookahead index:
// a left ε-output move is taken with the one right arc that can still match, or alone while several can.
#pragma once

#include <cstdint>

#include "core/base/maps.h"
#include "core/collections/bloom.h"
#include "zarn/compose/tuplehash.h"
#include "zarn/graph/expanding.h"
#include "zarn/graph/trans.h"

namespace vrn {

class nanotrans;

// One arc of an operand as the expansion reads it.
struct ComposedArc {
  uint32_t input;
  uint32_t output;
  float weight;
  uint32_t target;
};

inline constexpr uint32_t kLookaheadFilter = 5;

class fcomptrans final : public ExpandingTrans<fcomptrans> {
 public:
  friend class ExpandingTrans<fcomptrans>;

  struct CompState {
    uint32_t left;
    uint32_t right;
    uint32_t filter;
    uint32_t expanded;
  };

  // Filters above 3 end the process. A nano left operand with a lookahead index takes the lookahead filter whatever
  // was asked. Filters 2, 3 and 5 sort B's arcs by ids unless B says it is sorted.
  fcomptrans(zarn_trans& a, zarn_trans& b, uint32_t filter, bool finalOnLeft, bool buffered);

  // For the reader of the stored form, which fills in the rest.
  struct Stored {
   private:
    friend class FcomptransReader;
    Stored() = default;
  };
  explicit fcomptrans(Stored) {}

  TransKind kind() const override { return TransKind::Composition; }

  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  bool isStart(uint32_t state) const override;
  // The start pairs, 0 when there are none; a buffered result keeps no start set of its own.
  std::span<const uint32_t> startStates() const override { return starts_; }
  // Among the states expanded so far.
  std::span<const uint32_t> finalStates() const override { return result_->finalStates(); }
  const char* finalOutput(uint32_t state) const override;
  float finalWeight(uint32_t state) const override;

  uint32_t memorySize() const override;
  std::optional<String> describe() const override;

  void sortArcs(ArcOrder order) override;
  bool isSorted() const override { return fullyExpanded_; }

  // The "fcomptrans" form: the operands, the result, the state table, the pair filter and every composed state.
  ZarnStatus write(ByteStream& stream) const override;

  // Makes the state's arcs and finality once. An id never discovered prints "State does not exist!".
  void expand(uint32_t state) const;
  // Drops every state but the start pairs, with a new dynamic result; the start pairs wait to be expanded again.
  void reset();
  // Arcs towards pairs that the filter does not hold are never made. Borrowed unless owned.
  void setPairFilter(const ZarnBloom* filter) { pairFilter_ = filter; }
  void ownPairFilter(Owned<ZarnBloom> filter) {
    ownedFilter_ = std::move(filter);
    pairFilter_ = ownedFilter_.get();
  }

  const zarn_trans& left() const { return *left_; }
  const zarn_trans& right() const { return *right_; }
  const zarn_trans& result() const { return *result_; }
  uint32_t filter() const { return filter_; }
  bool finalOnLeft() const { return finalOnLeft_; }
  uint64_t startPairs() const { return startPairs_; }
  uint64_t count() const { return states_.size(); }
  const CompState& state(uint32_t id) const { return states_[id]; }

  // The one place where composed arcs and states are made.
  void addComposedArc(uint32_t source, uint32_t input, uint32_t output, float weight1, float weight2,
                      uint32_t leftTarget, uint32_t rightTarget, uint32_t filterState) const;
  // Whether B may still read the label after A's arcs from this state emit nothing (the lookahead index's answer).
  bool lookaheadPasses(uint32_t leftState, uint32_t label) const;

 private:
  friend class FcomptransReader;

  void expandAll() const;
  void seedStartPairs();
  TransPtr newResult(bool buffered) const;
  // The arcs of a left state with many, read once, and their order by output label.
  struct LeftIndex {
    Vector<ComposedArc> arcs;
    Vector<uint32_t> byOutput;
  };
  const LeftIndex& leftIndexOf(uint32_t state) const;

  bool meetsRight(const CompState& s, std::span<const ComposedArc> leftArcs) const;
  template <typename Left, typename Right>
  void expandWith(uint32_t id, const Left& left, const Right& right) const;
  template <typename Left, typename Right>
  void expandLookahead(uint32_t id, const Left& left, const Right& right) const;
  template <typename Right>
  void addLookaheadEpsilonMove(uint32_t id, const CompState& s, const ComposedArc& x, const Right& right) const;
  void addPendingMove(uint32_t id, const CompState& s, const ComposedArc& x) const;
  template <typename Fn>
  void overRightArcs(uint32_t state, Fn&& fn) const;
  template <typename Right>
  void expandIndexed(uint32_t id, const LeftIndex& left, const Right& right) const;
  void setFinal(uint32_t id, const CompState& state) const;

  TransPtr left_;
  TransPtr right_;
  TransPtr result_;
  mutable Vector<CompState> states_;
  mutable uint64_t capacity_ = 0;  // As the size figures reckon it: grown by half as states arrive.
  mutable tuplehash map_;
  uint64_t startPairs_ = 0;
  Vector<uint32_t> starts_;
  uint64_t leftStates_ = 0;  // Of A when the composition was made, as far as A had made them.
  uint32_t filter_ = 0;
  uint32_t leftKind_ = 0;
  uint32_t rightKind_ = 0;
  const ZarnBloom* lookahead_ = nullptr;
  const ZarnBloom* pairFilter_ = nullptr;
  Owned<ZarnBloom> ownedFilter_;
  mutable Vector<uint8_t> rightAscending_;
  mutable HashMap<uint32_t, LeftIndex> leftIndex_;  // By right state: 0 unknown, 1 ascending, 2 not.
  mutable bool fullyExpanded_ = false;
  bool finalOnLeft_ = false;
  // The arcs of the operands' states, kept between expansions; a composition is used by one thread at a time.
  mutable Vector<ComposedArc> leftScratch_;
  mutable Vector<ComposedArc> rightScratch_;
  mutable Vector<std::pair<uint32_t, uint32_t>> movesScratch_;
};

// The states of t that exist without making more: all of them for a stored kind, those discovered so far for a lazy
// one, whose ids are the only ones an arc of it can have reached.
uint64_t zarn_states_made(const zarn_trans& t);

// 1 for a dynamic transducer, 2 for a nano one, 5 for a LOUD one, 3 for any other.
int32_t zarn_kind_code(const zarn_trans& t);

// Reference count 1, with the start pairs expanded. `buffered` makes the result a filemic transducer, and then only
// the first start pair is expanded at once, as the buffer holds one state at a time.
TransPtr zarn_fcompose(zarn_trans& a, zarn_trans& b, uint32_t filter, bool finalOnLeft, bool buffered);
// Success, or 18 for a transducer of another kind, which is left alone.
ZarnStatus resetComposition(zarn_trans& t);
ZarnStatus setPairFilter(zarn_trans& t, const ZarnBloom* filter);
ZarnCode zarn_fcompose_reset(zarn_trans& t);
ZarnCode zarn_fcompose_set_pair_filter(zarn_trans& t, const ZarnBloom* filter);
// Expands one state of a composition and answers 0; other kinds have nothing to expand.
ZarnCode zarn_fcompose_expand(const zarn_trans& t, uint32_t state);

// Reads the "fcomptrans" form from behind its kind tag. B is read over the output table, A over the input table and
// B's input table. 0x3000009 for numbers that do not make sense or a state table that cannot grow, 0x2000009 for an
// embedded object that cannot be read (with that object's message). Each composed state takes its filter state from the
// stored table; a view read back counts one reference.
ZarnOr<TransPtr> readFcomptrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs);
TransPtr zarn_fcomptrans_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs);

// Reads a tagged transducer of the kinds that a composition may hold, compositions included.
ZarnOr<TransPtr> readEmbedded(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs);

// The composition of A and B, whose states are limited to the pairs that lie on a path to a final state: a first,
// full composition is walked back from its final states, and a filter over the pairs met (`partitions` probes; 0 lets
// every pair through) is installed in the composition, which is then reset. The composition owns the filter. 18 when
// the compose callback answers something other than a composition; the code form leaves `out` as it was on failure.
ZarnOr<TransPtr> composeWithPairFilter(zarn_trans& a, zarn_trans& b, uint32_t partitions);
ZarnCode zarn_fcompose_with_pair_filter(zarn_trans& a, zarn_trans& b, uint32_t partitions, TransPtr& out);

}  // namespace vrn
