// Lazy determinization, and the ε-closure that it and ε-removal share.
//
// zarn_determinize answers a view whose states are weighted subsets of the operand's states: each element is an
// operand state with the output still owed to it and the cost still owed to it (its residuals). A state's arcs are made
// the first time anybody asks about the state, so a search pays only for what it visits. On each arc the words that
// all competing outputs share go out at once and the cheapest weight is taken; what is left stays in the residuals.
// Residual weights are compared after rounding to a quantum, so that subsets that differ by rounding noise are one
// state. Expanded states and arcs are kept in a dynamic transducer, whose state 0 is the start.
//
// A machine whose loops make the weights of two readings of one input drift apart has no deterministic equivalent
// either: their residuals grow on every turn and no subset repeats. Once a residual has grown past a small figure the
// view walks the pairs of operand states that one input reaches together, looking for a loop among them that costs its
// two sides differently (zarn_weights_drift). A machine without one has a deterministic form, and the view goes on
// unwatched. A machine with one, or whose walk would cost more than the states made so far, is only suspected: a
// subset pays only its cheapest path, so a dearer path around such a loop may never show in the residuals. From then
// on the view counts, for each set of operand states and owed outputs, the new subsets that come with it, each with
// residuals unlike every earlier one, and stops when one set has come back so more often than DeterminizeLimits
// allows. A machine whose subsets repeat is never stopped so. The other bounds of DeterminizeLimits hold throughout: a
// residual past the one the caller gives, or as many states as the caller allows. Every stop answers 0x14000006 with
// a message that says why.
//
// A machine that maps one input to two outputs has no deterministic equivalent. When two paths of one input reach one
// state with different outputs and that state lies on a loop that writes words, the owed outputs would grow on every
// turn of the loop and the states never end: the view stops there, keeps what it made, and answers the failure through
// zarn_determinize_failure. (The same ambiguity without such a loop ends, the cheapest reading winning at the final
// state.) Two readings that reach different states can grow apart as well, as when "a b b ..." gives both "x z z ..."
// and "y z z ...": when a new subset holds the states of one a few steps before it, the view looks for loops along
// those steps that would part two of its owed outputs further on every turn (loops that write different numbers of
// words, or words behind outputs that already differ), and stops the same way if it finds any. A machine whose outputs
// part along loops that this does not see is stopped only by the bounds.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/maps.h"
#include "core/collections/byte_hash.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/expanding.h"

namespace vrn {

inline constexpr float kDefaultQuantum = 1.0F / 1024;

// Where a determinization gives up (see above): once the machine is suspected of drifting, when one set of operand
// states and owed outputs has come with new residuals more than `mostReturns` times; always, at a residual past
// `mostResidual` (impossible weights aside) or past `mostStates` states. The defaults lie far beyond what real
// lexicons, grammars and language models come to.
struct DeterminizeLimits {
  float mostResidual = 10000;
  uint64_t mostStates = uint64_t{1} << 26;
  uint32_t mostReturns = 1000;
};

struct SubsetElement {
  uint32_t state;
  String output;  // "ε" when nothing is owed.
  float weight;
};
using detrans_subset = Vector<SubsetElement>;

class detrans final : public ExpandingTrans<detrans> {
 public:
  friend class ExpandingTrans<detrans>;

  detrans(zarn_trans& operand, float quantum, zarn_symtab* inputs, zarn_symtab* outputs, bool pairs,
          const DeterminizeLimits& limits = {});
  ~detrans() override;

  TransKind kind() const override { return TransKind::Determinized; }

  uint32_t addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) override;
  uint32_t addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) override;
  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  bool isStart(uint32_t state) const override;
  std::span<const uint32_t> startStates() const override { return result_->startStates(); }
  std::span<const uint32_t> finalStates() const override;
  uint32_t addStart(uint32_t state) override { return result_->addStart(state); }
  uint32_t addFinal(uint32_t state) override { return result_->addFinal(state); }
  uint32_t removeStart(uint32_t state) override { return result_->removeStart(state); }
  uint32_t removeFinal(uint32_t state) override { return result_->removeFinal(state); }
  void setFinalWeight(uint32_t state, float weight) override { result_->setFinalWeight(state, weight); }
  void setFinalOutput(uint32_t state, const char* text) override { result_->setFinalOutput(state, text); }
  // Of the state as far as it is expanded: an unexpanded state has neither.
  const char* finalOutput(uint32_t state) const override { return result_->finalOutput(state); }
  float finalWeight(uint32_t state) const override { return result_->finalWeight(state); }

  uint32_t memorySize() const override;
  std::optional<String> describe() const override;

  void sortArcs(ArcOrder order) override;
  bool isSorted() const override { return sorted_; }

  // The "determinized transducer" form: the operand, the result, the subset index and the pending subsets.
  ZarnStatus write(ByteStream& stream) const override;

  // Makes the state's arcs and finality if nobody has asked for them yet.
  void expand(uint32_t state) const;
  // The pending subset of a discovered state that is not expanded yet; null otherwise.
  const detrans_subset* pendingSubset(uint32_t state) const;
  // 0, or why the view stopped making states.
  ZarnError failure() const { return failure_.code(); }
  // The same with a message that says why.
  const ZarnStatus& failureStatus() const { return failure_; }
  // No state is made after this: what is pending is dropped, and what was made stays as it is.
  void stop(ZarnStatus why) const;

  const zarn_trans& operand() const { return *operand_; }
  const dynatrans& result() const { return *result_; }

  // For the reader of the stored form, which fills in the rest.
  struct Stored {
   private:
    friend class DetransReader;
    Stored() = default;
  };
  explicit detrans(Stored);

 private:
  friend class DetransReader;

  struct Scratch;
  struct Moves;

  void expandAll() const;
  // The work of expand(), whose running out of memory stops the view.
  void expandState(uint32_t state) const;
  // The moves out of a closure, grouped by input label in the order the labels first appear, and its cheapest final
  // element.
  void gatherMoves(const detrans_subset& closure, Moves& moves) const;
  // A move joins the group of its pair of label and target-and-output, or lowers the weight of the one already there.
  void addPairMove(Moves& moves, uint32_t label, uint32_t target, std::string_view output, float weight) const;
  // A move joins the group of its label, or lowers the weight of a member with its target and output.
  void addLabelMove(Moves& moves, uint32_t label, uint32_t target, std::string_view output, float weight) const;
  // One arc a group, to the subset it reaches, with the words its members share and its least weight.
  void addGroupArcs(uint32_t state, Moves& moves) const;
  // Whether the operand state lies on a loop with an arc that writes a word; the loops are found on the first question.
  bool onWritingLoop(uint32_t state) const;
  // The state of the subset, made if it is new; a new one remembers the state and label it was first reached from.
  uint32_t stateOf(detrans_subset&& subset, uint32_t parent, uint32_t label) const;
  // Whether reading the labels from the subset again and again would owe ever longer outputs (see above).
  bool partsOnEveryTurn(const detrans_subset& subset, std::span<const uint32_t> labels) const;
  // Whether the new state's subset repeats the states of a recent forebear along outputs that part for ever.
  bool grewApart(uint32_t state) const;
  // Notes the first bound that a new subset passes, to stop on once the state being expanded is done.
  void checkBounds(const detrans_subset& subset) const;
  // Counts a new subset against the others of its states and outputs, once the machine is suspected of drifting.
  void countReturn(const detrans_subset& subset) const;
  // fn(input, whether the input is "ε", target, weight, output text) for each arc of an operand state, in walk order.
  template <typename Fn>
  void forArcs(uint32_t state, Fn&& fn) const;
  // fn(target, output text, weight) for each "ε" input arc of an operand state, in walk order.
  template <typename Fn>
  void forEpsilonArcs(uint32_t state, Fn&& fn) const;

  TransPtr operand_;
  RcPtr<dynatrans> result_;
  mutable uhash index_;                            // Subset key to state.
  mutable Vector<Owned<detrans_subset>> subsets_;  // By state; null once expanded. Emptied when all are.
  mutable uint64_t discovered_ = 0;
  mutable uint64_t expanded_ = 0;
  mutable uint64_t tableBytes_ = 1024;  // The reckoned room of the subset table: doubled as states are discovered.
  mutable bool expandedAll_ = false;
  bool sorted_ = true;
  bool pairs_ = false;
  float quantum_ = kDefaultQuantum;
  mutable Owned<Scratch> scratch_;  // Made at the first expansion. The operand does not change while the view lives.
  mutable ZarnStatus failure_;
  mutable ZarnStatus pendingStop_;  // A bound passed while making the arcs of a state, to stop on when they are made.
  DeterminizeLimits limits_;
  mutable bool driftCleared_ = false;                  // The operand's loops were found not to drift.
  mutable size_t driftNextCheck_ = 0;                  // How many states there must be before they are looked at again.
  mutable bool driftSuspected_ = false;                // New subsets are counted by their states and outputs.
  mutable HashMap<String, uint32_t> returns_;          // By states and outputs: how many subsets came with them.
  mutable std::optional<Set<uint32_t>> writingLoops_;  // States on loops that write words, once asked for.
  // By state: where it was first reached from, a sum over its elements' states (0 when not worth comparing) and the
  // bytes of the outputs they owe.
  struct Origin {
    uint32_t parent;
    uint32_t label;
    uint32_t states;
    uint32_t bytes;
  };
  mutable Vector<Origin> origins_;
  mutable bool grewApart_ = false;
};

// A view over t's tables (or the given ones, where not null) that retains t. An operand without a start state gives an
// empty dynamic transducer instead.
TransPtr zarn_determinize(zarn_trans& t, float quantum, const DeterminizeLimits& limits = {});
TransPtr zarn_determinize_with_symbols(zarn_trans& t, float quantum, zarn_symtab* inputs, zarn_symtab* outputs,
                                       const DeterminizeLimits& limits = {});
// Keeps arcs with different outputs or targets apart: only equal (label, target, output) moves are merged.
TransPtr zarn_determinize_pairs(zarn_trans& t, float quantum, const DeterminizeLimits& limits = {});
// A view over t that has stopped before making any state, with `why`: how an operation passes on the failure of a
// determinization that it made on the way.
TransPtr zarn_stopped_determinization(zarn_trans& t, ZarnStatus why);

// The operand states and residual weights of a discovered state not yet expanded; count 0xFFFFFFFF for any other.
struct SubsetView {
  Vector<uint32_t> states;
  Vector<float> weights;
  uint32_t count = 0xFFFFFFFF;
};
SubsetView zarn_determinized_subset(const zarn_trans& d, uint32_t state);

// Why a determinized view stopped before it was complete (0x14000006, see above, or 0x05000006 when memory ran out
// while it made a state); 0 for a view that did not stop and for any other kind.
ZarnError zarn_determinize_failure(const zarn_trans& t);
// The same with a message that says why the transducer is not determinizable.
ZarnStatus zarn_determinize_status(const zarn_trans& t);

// Every state that "ε" input arcs reach from the subset, once, in the order met, with the cheapest weight found and the
// output of the first path that reached it. Negative ε cycles end: a state is queued again at most as many times as
// the closure has states.
detrans_subset zarn_eps_closure(const zarn_trans& t, const detrans_subset& subset);
// The same over the arcs that read and write "ε" alone.
detrans_subset zarn_silent_closure(const zarn_trans& t, const detrans_subset& subset);
// Depth first, every ε arc followed once in the whole walk; a state is listed once per path that reaches it.
detrans_subset zarn_eps_closure_paths(const zarn_trans& t, const detrans_subset& subset);

// Removes the arcs that read and write "ε" in place, keeping every path with its cost and output, through the generic
// operations of any kind that deletes and adds arcs. A machine without such arcs is left as it is. Answers 0, or
// 0x05000008 when memory runs out, which leaves the machine part way.
ZarnCode zarn_remove_epsilons(zarn_trans& t);
// Removes every arc that reads "ε", whatever it writes, the same way: for callers that want each arc to read a word
// and can do without what such paths write at their end. Outputs on ε paths into a final state are dropped, and so
// are "ε"-input loops. Answers as zarn_remove_epsilons.
ZarnCode zarn_remove_epsilon_inputs(zarn_trans& t);

// Lowers the weight of an arc from -> to with these texts if w is smaller, or adds the arc when there is none.
void zarn_add_or_lower_arc(zarn_trans& t, uint32_t from, uint32_t to, const char* input, const char* output, float w);

// Reads the "determinized transducer" form from behind its kind tag, with the default quantum for what is left to
// expand. 0x3000006 for lines that do not scan, counts that do not fit and states that do not exist.
ZarnOr<TransPtr> readDetrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs);

// "a b" of two outputs, either of which may be "ε".
String zarn_join_outputs(std::string_view a, std::string_view b);

}  // namespace vrn
