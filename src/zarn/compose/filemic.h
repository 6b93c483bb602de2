// A transducer that holds one state's arcs at a time: the result of a composition that a consumer reads once, state
// by state, asking whether the state is final and then walking its arcs.
//
// Arcs added since the last hand-out are pending; the next walk of any state takes them all, and closing that walk
// recycles the arc store, so that memory for arcs stays at one state's worth. Final weights and outputs are kept for
// every state. What needs the whole graph is not supported and ends the process.
#pragma once

#include "core/collections/state_set.h"
#include "zarn/base/aux_table.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/trans.h"

namespace vrn {

class filemic final : public zarn_trans {
 public:
  // Missing tables are made anew.
  filemic(RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs);

  TransKind kind() const override { return TransKind::Filemic; }

  uint32_t arcInput(uint32_t arc) const override { return arcs_[arc].input; }
  uint32_t arcOutput(uint32_t arc) const override { return arcs_[arc].output; }
  float arcWeight(uint32_t arc) const override { return arcs_[arc].weight; }
  void setArcWeight(uint32_t arc, float weight) override { arcs_[arc].weight = weight; }
  bool arcTargetIsFinal(uint32_t arc) const override;
  uint32_t arcTarget(uint32_t arc) const override { return arcs_[arc].target; }
  uint32_t arcSource(uint32_t arc) const override { return arcs_[arc].source; }

  uint32_t addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) override;
  uint32_t addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) override;
  uint32_t deleteArc(uint32_t arc) override;
  uint32_t deleteState(uint32_t state) override;
  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  zarn_symtab* inputSymbols() const override { return inputs_.get(); }
  zarn_symtab* outputSymbols() const override { return outputs_.get(); }

  bool isStart(uint32_t state) const override { return starts_.contains(state); }
  // Of the state whose arcs are pending, whatever state is asked.
  bool isFinal(uint32_t) const override { return final_; }
  std::span<const uint32_t> startStates() const override { return starts_.values(); }
  std::span<const uint32_t> finalStates() const override;
  uint32_t addFinal(uint32_t) override;
  uint32_t removeFinal(uint32_t) override;
  void setFinalWeight(uint32_t state, float weight) override { finalsTable_.setWeight(state, weight); }
  void setFinalOutput(uint32_t state, const char* text) override { finalsTable_.setString(state, text); }
  const char* finalOutput(uint32_t state) const override { return finalsTable_.string(state); }
  float finalWeight(uint32_t state) const override { return finalsTable_.weight(state); }

  uint64_t numStates() const override;
  uint64_t numArcs() const override { return inUse_; }
  uint32_t maxOutArcs() const override;
  uint32_t memorySize() const override;
  uint32_t dataSize() const override;

  bool reverse() override;
  void sortArcs(ArcOrder order) override;
  // Sorts the pending arcs, whatever state is asked.
  void sortStateArcs(uint32_t state) override;

  // Hands the pending arcs out.
  ArcIter arcsOut(uint32_t state) const override;
  ArcIter arcsIn(uint32_t state) const override;

  // The "filetrans" form: the length of the graph text, then the text.
  ZarnStatus write(ByteStream& stream) const override;

 private:
  struct HandOut;

  void recycle() const;

  mutable Vector<ArcRecord> arcs_;
  mutable uint64_t capacity_ = 0;  // As the size figures reckon it.
  mutable uint64_t inUse_ = 0;
  mutable uint64_t nextArc_ = 0;
  mutable Vector<uint32_t> pending_;
  mutable bool final_ = false;
  StateSet starts_;
  AuxTable finalsTable_;
  RcPtr<zarn_symtab> inputs_;
  RcPtr<zarn_symtab> outputs_;
};

// Reference count 1; the start set is {0}. A missing table is made anew.
RcPtr<filemic> zarn_filemic_new(zarn_symtab* inputs, zarn_symtab* outputs);

// Prints "This was unexpected" and ends the process with status 9.
[[noreturn]] void zarn_filemic_unexpected();

}  // namespace vrn
