// The editable transducer: every other kind is built from one, converted from one, or expands into one.
//
// States and arcs are records in arrays indexed by id. Each state keeps the ids of the arcs that leave it and of those
// that enter it, in the order they were added (or sorted). Deleting an arc unlinks it from both lists but keeps its
// record, so arc ids are never reused. Final weights and final output texts live in a side table by state.
//
// The arc count follows the ids rather than the live arcs: adding arc n raises it to n + 1, deleting any arc lowers it
// by one. The size figures are reckoned over capacities that start at 192 records and grow by half, so that a memory
// limit set against them means the same on every build.
#pragma once

#include <cstdint>
#include <optional>

#include "core/collections/state_set.h"
#include "zarn/base/aux_table.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/trans.h"

namespace vrn {

class dynatrans final : public zarn_trans {
 public:
  // Missing tables are made anew. The transducer starts with state 0, a start state.
  dynatrans(RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs);
  ~dynatrans() override;

  TransKind kind() const override { return TransKind::Dynamic; }

  // Makes room for this many states and arcs in one step, for a builder that knows them ahead: growing by doubling
  // would hold the old records beside the new ones and leave room unused.
  void reserve(uint64_t states, uint64_t arcs);

  uint32_t arcInput(uint32_t arc) const override { return arcs_[arc].input; }
  uint32_t arcOutput(uint32_t arc) const override { return arcs_[arc].output; }
  float arcWeight(uint32_t arc) const override { return arcs_[arc].weight; }
  void setArcWeight(uint32_t arc, float weight) override { arcs_[arc].weight = weight; }
  uint32_t arcTarget(uint32_t arc) const override { return arcs_[arc].target; }
  uint32_t arcSource(uint32_t arc) const override { return arcs_[arc].source; }

  uint32_t addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) override;
  uint32_t addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) override;
  uint32_t deleteArc(uint32_t arc) override;
  uint32_t deleteState(uint32_t state) override;
  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  zarn_symtab* inputSymbols() const override { return inputs_.get(); }
  zarn_symtab* outputSymbols() const override { return outputs_.get(); }

  bool isStart(uint32_t state) const override { return state < states_.size() && states_[state].start; }
  bool isFinal(uint32_t state) const override { return state < states_.size() && states_[state].final; }
  std::span<const uint32_t> startStates() const override { return starts_.values(); }
  std::span<const uint32_t> finalStates() const override { return finals_.values(); }
  uint32_t addStart(uint32_t state) override;
  uint32_t addFinal(uint32_t state) override;
  uint32_t removeStart(uint32_t state) override;
  uint32_t removeFinal(uint32_t state) override;
  void setFinalWeight(uint32_t state, float weight) override;
  void setFinalOutput(uint32_t state, const char* text) override;
  const char* finalOutput(uint32_t state) const override;
  float finalWeight(uint32_t state) const override;

  uint64_t numStates() const override { return states_.size(); }
  uint64_t numArcs() const override { return arcCount_; }
  uint32_t maxOutArcs() const override;
  uint32_t memorySize() const override;
  uint32_t dataSize() const override;

  bool reverse() override {
    flipDirection();
    return true;
  }
  void sortArcs(ArcOrder order) override;
  void sortStateArcs(uint32_t state) override;
  bool isSorted() const override { return sorted_; }
  std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const override;

  ArcIter arcsOut(uint32_t state) const override;
  ArcIter arcsIn(uint32_t state) const override;

  ZarnStatus write(ByteStream& stream) const override;

  // The arcs that leave and enter a state, for the kind's own walks.
  std::span<const uint32_t> outArcs(uint32_t state) const;
  std::span<const uint32_t> inArcs(uint32_t state) const;

 private:
  struct State {
    Vector<uint32_t> out;
    Vector<uint32_t> in;
    bool final = false;
    bool start = false;
  };

  void ensureState(uint32_t state);
  void ensureArc(uint64_t arc);
  bool loopsAround(uint32_t state) const;
  bool idOrder(uint32_t a, uint32_t b) const;
  bool textOrder(uint32_t a, uint32_t b) const;

  Vector<State> states_;
  Vector<ArcRecord> arcs_;
  uint64_t stateCapacity_ = 0;  // As the size figures reckon them.
  uint64_t arcCapacity_ = 0;
  uint64_t arcCount_ = 0;
  uint64_t listLength_ = 0;  // All outgoing and incoming lists together.
  StateSet starts_;
  StateSet finals_;
  AuxTable finalsTable_;
  RcPtr<zarn_symtab> inputs_;
  RcPtr<zarn_symtab> outputs_;
  bool sorted_ = false;
};

// Reference count 1. A missing table is made anew.
RcPtr<dynatrans> zarn_dynatrans_new(zarn_symtab* inputs = nullptr, zarn_symtab* outputs = nullptr);

inline constexpr std::string_view kDynatransTag = "dynatrans";

// Reads the "dynatrans" form from behind its kind tag: a line with the length of the graph text, then that text. A
// failure gives null and 0x3000008.
ZarnOr<RcPtr<dynatrans>> readDynatrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs);
RcPtr<dynatrans> zarn_dynatrans_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs);

// The "dynatrans" stream form of what any transducer shows: the tag, the length of the graph text, and that text, with
// weights to two decimals.
ZarnStatus zarn_write_dynatrans_form(const zarn_trans& t, ByteStream& stream);

// The first arc that leaves the state towards the target with these labels, in list order.
std::optional<uint32_t> zarn_dynatrans_find_arc(const dynatrans& t, uint32_t state, uint32_t target, uint32_t input,
                                                uint32_t output);

// Bisection for an arc that leaves the state with this input label, over arcs sorted by ids. Without one, the answer is
// the state's first arc with `found` false, or nothing for a state without arcs.
struct LabelSearch {
  bool found = false;
  std::optional<uint32_t> arc;
};
LabelSearch zarn_dynatrans_find_ilabel(const dynatrans& t, uint32_t state, uint32_t label);

}  // namespace vrn
