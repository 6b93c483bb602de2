// The smallest deterministic machine with the paths of a transducer.
//
// Weights are pushed towards the start, then every arc is encoded as one label "input##output##weight", so that the
// transducer becomes an acceptor; determinizing its reversal and then the reversal of that (with the labels decoded in
// between) merges every pair of states with the same future. The last determinization is lazy: the answer is a view.
#pragma once

#include "zarn/graph/trans.h"
#include "zarn/optimize/determinize.h"

namespace vrn {

// A new reference: a lazy determinized view over t's tables, or t itself (retained) when one of its final states has
// a final output, which the encoding could not carry. Final weights become arcs into one new final state first. A
// machine that has no deterministic form gives a view that has stopped, with zarn_determinize_status saying why.
TransPtr zarn_minimize(zarn_trans& t, const DeterminizeLimits& limits = {});
// The encoding and the two determinizations alone, on t as it is, with the given weight quantum.
TransPtr zarn_minimize_quantum(zarn_trans& t, float quantum, const DeterminizeLimits& limits = {});

// The input side of t on both sides over its input table, any input beginning with "ε" read as "ε", final weights
// left out, minimized.
TransPtr zarn_minimized_input_projection(const zarn_trans& t);

}  // namespace vrn
