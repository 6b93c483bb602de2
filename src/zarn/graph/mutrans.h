// A view that answers for another transducer. It forwards every question to the wrapped transducer's generic
// operations, so that the wrapped one's own reversal shows through, and it can be reversed by itself without turning
// the wrapped one. Changes are not passed on, except final outputs and sorting.
//
// The two projections are views of this kind that read one side of every arc on both sides.
#pragma once

#include "zarn/graph/trans.h"

namespace vrn {

class mutrans : public zarn_trans {
 public:
  explicit mutrans(zarn_trans& wrapped) : wrapped_(&wrapped) {}

  TransKind kind() const override { return TransKind::Mutrans; }
  const zarn_trans& wrapped() const { return *wrapped_; }

  const char* arcInputText(uint32_t arc) const override { return zarn_arc_ilabel_text(*wrapped_, arc); }
  const char* arcOutputText(uint32_t arc) const override { return zarn_arc_olabel_text(*wrapped_, arc); }
  uint32_t arcInput(uint32_t arc) const override { return zarn_arc_ilabel(*wrapped_, arc); }
  uint32_t arcOutput(uint32_t arc) const override { return zarn_arc_olabel(*wrapped_, arc); }
  float arcWeight(uint32_t arc) const override { return zarn_arc_weight(*wrapped_, arc); }
  bool arcTargetIsFinal(uint32_t arc) const override { return zarn_arc_next_is_final(*wrapped_, arc); }
  uint32_t arcTarget(uint32_t arc) const override { return zarn_arc_next_state(*wrapped_, arc); }
  uint32_t arcSource(uint32_t arc) const override { return zarn_arc_prev_state(*wrapped_, arc); }

  zarn_symtab* inputSymbols() const override { return zarn_input_symbols(*wrapped_); }
  zarn_symtab* outputSymbols() const override { return zarn_output_symbols(*wrapped_); }

  bool isStart(uint32_t state) const override { return zarn_is_start(*wrapped_, state); }
  bool isFinal(uint32_t state) const override { return zarn_is_final(*wrapped_, state); }
  std::span<const uint32_t> startStates() const override { return zarn_start_states(*wrapped_); }
  std::span<const uint32_t> finalStates() const override { return zarn_final_states(*wrapped_); }
  void setFinalOutput(uint32_t state, const char* text) override { zarn_set_final_output(*wrapped_, state, text); }
  const char* finalOutput(uint32_t state) const override { return zarn_final_output(*wrapped_, state); }
  float finalWeight(uint32_t state) const override { return zarn_final_weight(*wrapped_, state); }

  uint64_t numStates() const override { return zarn_num_states(*wrapped_); }
  uint64_t numArcs() const override { return zarn_num_arcs(*wrapped_); }
  uint32_t maxOutArcs() const override { return zarn_max_out_arcs(*wrapped_); }
  uint32_t memorySize() const override;
  uint32_t dataSize() const override { return zarn_data_size(*wrapped_); }

  bool reverse() override {
    flipDirection();
    return true;
  }
  void sortArcs(ArcOrder order) override { wrapped_->sortArcs(order); }
  void sortStateArcs(uint32_t state) override { zarn_sort_state_arcs(*wrapped_, state); }
  bool isSorted() const override { return true; }
  std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const override {
    return zarn_find_label(*wrapped_, state, label);
  }

  // Walks of the wrapped transducer.
  ArcIter arcsOut(uint32_t state) const override { return zarn_arcs_out(*wrapped_, state); }
  ArcIter arcsIn(uint32_t state) const override { return zarn_arcs_in(*wrapped_, state); }

  // The "dynatrans" form of what the view shows.
  ZarnStatus write(ByteStream& stream) const override;

 private:
  TransPtr wrapped_;
};

// Retains the transducer.
RcPtr<mutrans> zarn_mutrans_new(zarn_trans& t);

// Outputs read as the inputs.
class InputProjectionView final : public mutrans {
 public:
  using mutrans::mutrans;
  const char* arcOutputText(uint32_t arc) const override { return arcInputText(arc); }
  uint32_t arcOutput(uint32_t arc) const override { return arcInput(arc); }
  zarn_symtab* outputSymbols() const override { return inputSymbols(); }
};

// Inputs read as the outputs.
class OutputProjectionView final : public mutrans {
 public:
  using mutrans::mutrans;
  const char* arcInputText(uint32_t arc) const override { return arcOutputText(arc); }
  uint32_t arcInput(uint32_t arc) const override { return arcOutput(arc); }
  zarn_symtab* inputSymbols() const override { return outputSymbols(); }
};

RcPtr<mutrans> zarn_project_input_view(zarn_trans& t);
RcPtr<mutrans> zarn_project_output_view(zarn_trans& t);

}  // namespace vrn
