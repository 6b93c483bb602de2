/*
 * Wraps OpenFst machines with tropical weights in heap objects that callers see only as opaque
 * pointers, each owned by the caller until passed to release.
 */
#include "openfst_peer.h"

#include <fst/fstlib.h>

namespace vrn::peer {

class Fst {
 public:
  fst::StdVectorFst t;
};

Fst* make(const Machine& machine, bool byOutput) {
  Fst* out = new Fst;
  // AddState numbers states from 0 upwards, so the machine's own state numbers fit the start, arcs
  // and finals set below.
  for (int s = 0; s < machine.states; ++s) out->t.AddState();
  out->t.SetStart(machine.start);
  for (const Arc& arc : machine.arcs) out->t.AddArc(arc.from, fst::StdArc(arc.input, arc.output, arc.weight, arc.to));
  for (const auto& [state, weight] : machine.finals) out->t.SetFinal(state, weight);
  // Composition matches a's outputs to b's inputs and needs one side sorted: by output for a left
  // operand, by input for a right one.
  if (byOutput) {
    fst::ArcSort(&out->t, fst::OLabelCompare<fst::StdArc>());
  } else {
    fst::ArcSort(&out->t, fst::ILabelCompare<fst::StdArc>());
  }
  return out;
}

Fst* compose(const Fst& a, const Fst& b) {
  Fst* out = new Fst;
  fst::Compose(a.t, b.t, &out->t);
  return out;
}

Fst* determinize(Fst& t) {
  Fst* out = new Fst;
  // Determinize treats epsilon as an ordinary label, so arcs with epsilon on both sides go first.
  fst::RmEpsilon(&t.t);
  fst::Determinize(t.t, &out->t);
  return out;
}

uint64_t states(const Fst& t) { return static_cast<uint64_t>(t.t.NumStates()); }

uint64_t arcs(const Fst& t) {
  uint64_t count = 0;
  for (int s = 0; s < t.t.NumStates(); ++s) count += t.t.NumArcs(s);
  return count;
}

void release(Fst* t) { delete t; }

}  // namespace vrn::peer
