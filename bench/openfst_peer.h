// OpenFst's composition and determinization behind a plain interface, as its headers need an older language standard
// than the rest of the project.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vrn::peer {

struct Arc {
  int from;
  int to;
  int input;
  int output;
  float weight;
};

struct Machine {
  int states = 0;
  int start = 0;
  std::vector<Arc> arcs;
  std::vector<std::pair<int, float>> finals;
};

class Fst;

// Sorted by output label, or by input label.
Fst* make(const Machine& machine, bool byOutput);
// Every state of the result made.
Fst* compose(const Fst& a, const Fst& b);
// ε arcs removed from t in place, then t determinized.
Fst* determinize(Fst& t);
uint64_t states(const Fst& t);
uint64_t arcs(const Fst& t);
void release(Fst* t);

}  // namespace vrn::peer
