// The part of a lazy kind that answers from the states it has made: each question about a state first has the state
// made (`Derived::expand`), then goes to the transducer that holds what is made (`Derived::result_`).
#pragma once

#include <optional>

#include "zarn/graph/trans.h"

namespace vrn {

template <typename Derived>
class ExpandingTrans : public zarn_trans {
 public:
  // A lazy kind cannot take states or arcs away.
  static constexpr uint32_t kCannotDelete = 0xFFFFFFFF;

  // An arc exists only once its source is made, so questions about arcs need no expansion.
  const char* arcInputText(uint32_t arc) const override { return zarn_arc_ilabel_text(result(), arc); }
  const char* arcOutputText(uint32_t arc) const override { return zarn_arc_olabel_text(result(), arc); }
  uint32_t arcInput(uint32_t arc) const override { return result().arcInput(arc); }
  uint32_t arcOutput(uint32_t arc) const override { return result().arcOutput(arc); }
  float arcWeight(uint32_t arc) const override { return result().arcWeight(arc); }
  void setArcWeight(uint32_t arc, float weight) override { self().result_->setArcWeight(arc, weight); }
  // A target not expanded yet reads as not final.
  bool arcTargetIsFinal(uint32_t arc) const override { return result().arcTargetIsFinal(arc); }
  uint32_t arcTarget(uint32_t arc) const override { return result().arcTarget(arc); }
  uint32_t arcSource(uint32_t arc) const override { return result().arcSource(arc); }

  uint32_t deleteArc(uint32_t) override { return kCannotDelete; }
  uint32_t deleteState(uint32_t) override { return kCannotDelete; }

  zarn_symtab* inputSymbols() const override { return result().inputSymbols(); }
  zarn_symtab* outputSymbols() const override { return result().outputSymbols(); }

  // What concerns the whole graph has all of it made first.
  uint64_t numStates() const override {
    self().expandAll();
    return result().numStates();
  }
  uint64_t numArcs() const override {
    self().expandAll();
    return result().numArcs();
  }
  uint32_t maxOutArcs() const override {
    self().expandAll();
    return result().maxOutArcs();
  }
  bool reverse() override {
    self().expandAll();
    flipDirection();
    return true;
  }

  bool isFinal(uint32_t state) const override { return made(state).isFinal(state); }
  void sortStateArcs(uint32_t state) override {
    self().expand(state);
    self().result_->sortStateArcs(state);
  }
  std::optional<uint32_t> findLabel(uint32_t state, uint32_t label) const override {
    return made(state).findLabel(state, label);
  }
  ArcIter arcsOut(uint32_t state) const override { return made(state).arcsOut(state); }
  ArcIter arcsIn(uint32_t state) const override { return made(state).arcsIn(state); }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  Derived& self() { return static_cast<Derived&>(*this); }
  const zarn_trans& result() const { return *self().result_; }
  const zarn_trans& made(uint32_t state) const {
    self().expand(state);
    return *self().result_;
  }
};

}  // namespace vrn
