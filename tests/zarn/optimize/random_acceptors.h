// Seeded random acceptors and functional transducers for the determinizing and minimizing tests.
#pragma once

#include <random>

#include "zarn/graph/dynatrans.h"

namespace vrn::test {

// The flags are independent of each other; the defaults give an acyclic weighted acceptor with ε.
struct AcceptorShape {
  bool acyclic = true;
  bool weighted = true;
  bool epsilons = true;
  bool functional = false;  // Outputs that follow from the inputs, so the machine is a function.
  uint32_t states = 7;
  uint32_t arcs = 16;
};

// Draws everything from one generator, so a seed and a shape fix the machine, and adding or moving
// a draw changes the machine of every seed. Needs at least one state. Weights are quarters from 0
// to 2.
inline RcPtr<dynatrans> randomAcceptor(uint32_t seed, AcceptorShape shape = {}) {
  std::mt19937 random(seed);
  const auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
  const char* labels[] = {"ε", "a", "b", "c"};
  const char* outputs[] = {"ε", "x", "y z", "y"};
  const RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<dynatrans> t = shape.functional ? zarn_dynatrans_new() : zarn_dynatrans_new(table.get(), table.get());
  const auto weight = [&] { return shape.weighted ? static_cast<float>(pick(9)) / 4 : 0.0F; };
  const auto add = [&](uint32_t from, uint32_t to, uint32_t label) {
    zarn_add_arc(*t, from, to, labels[label], shape.functional ? outputs[label] : labels[label], weight());
  };
  // The chain 0, 1, 2 and so on up to the last state gives every machine at least one complete
  // path.
  for (uint32_t state = 0; state + 1 < shape.states; ++state) add(state, state + 1, 1 + pick(3));
  // Starts at `states` and not 0 as the chain is already laid: 7 states and 16 arcs make 6 chain
  // arcs and at most 9 more.
  for (uint32_t arc = shape.states; arc < shape.arcs; ++arc) {
    uint32_t from = pick(shape.states);
    uint32_t to = pick(shape.states);
    if (shape.acyclic && from == to) continue;
    // Turning a backward arc round keeps the machine acyclic without losing the arc.
    if (shape.acyclic && from > to) std::swap(from, to);
    // ε only forwards, so that no ε cycle appears.
    const uint32_t label = shape.epsilons && from < to ? pick(4) : 1 + pick(3);
    add(from, to, label);
  }
  zarn_add_final(*t, shape.states - 1);
  for (uint32_t state = 1; state + 1 < shape.states; ++state) {
    if (pick(3) == 0) zarn_add_final(*t, state);
  }
  // A drawn weight of 0 is not set.
  for (const uint32_t final : zarn_final_states(*t)) {
    if (const float w = weight(); w != 0) zarn_set_final_weight(*t, final, w);
  }
  return t;
}

}  // namespace vrn::test
