// The part of a lazy kind that answers from the states it has made: each question about a state first has the state
// made (`Derived::expand`), then goes to the transducer that holds what is made (`Derived::result_`).
#pragma once

#include <optional>

#include "zarn/graph/trans.h"

namespace vrn {

template <typename Derived>
class ExpandingTrans : public zarn_trans {
 public:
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
  const zarn_trans& made(uint32_t state) const {
    self().expand(state);
    return *self().result_;
  }
};

}  // namespace vrn
