// Operations that work on any kind of transducer through the generic functions alone: copies, projections, tests,
// the arc encoding that lets a weighted transducer be minimized as an acceptor, and factoring into chains.
//
// Each copy walks what the start states reach, and keeps every start state with its marks, so that the empty path
// survives a start state without arcs.
#pragma once

#include <cstdint>
#include <limits>

#include "core/collections/int_hash.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// ---- Copies, each a new dynamic transducer ----

// Over the source's own tables, with the same state ids, labels, weights, marks and final weights and outputs.
RcPtr<dynatrans> zarn_copy_shared_symbols(const zarn_trans& t);
// The same additions into an existing transducer.
void zarn_copy_into(zarn_trans& destination, const zarn_trans& source);
// Over two new tables, states numbered densely as the walk meets them; final weights and outputs are dropped.
RcPtr<dynatrans> zarn_copy_renumbered(const zarn_trans& t);
// Over the source's tables with a single start state 0, joined to the old start states (raised by one) by empty arcs
// of weight 0.
RcPtr<dynatrans> zarn_single_start(const zarn_trans& t);

// An acceptor whose labels read "input##output##weight" (weight to four decimals); an arc whose output begins with "ε"
// and whose weight is 0 keeps its input alone. Numbered as zarn_copy_renumbered.
RcPtr<dynatrans> zarn_encode_arcs(const zarn_trans& t);
// Undoes zarn_encode_arcs over two new tables, keeping the state ids. A label with fewer than two "##" is a plain
// input with empty output and weight 0.
RcPtr<dynatrans> zarn_decode_arcs(const zarn_trans& t);

// ---- Projections ----

// Both sides are the output side, over the output table. Outputs that begin with "<" or "ε#" become "ε".
RcPtr<dynatrans> zarn_project_output(const zarn_trans& t);

// ---- Tests ----

bool zarn_is_acceptor(const zarn_trans& t);
bool zarn_has_final_outputs(const zarn_trans& t);
// Whether the arcs of every reachable state read in ascending order of their input (or output) texts. The first pair
// out of order is printed.
bool zarn_check_sorted_text(const zarn_trans& t, bool outputSide);

// Whether all paths that reach a state carry the same total weight. Seed the start states, then run step() on every
// arc of a walk.
struct UniformDistanceCheck {
  void seed(uint32_t state, float distance);
  void step(const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target);

  i64hash distances = new_i64hash(1024);
  bool uniform = true;
};

// ---- Factoring into chains ----

// Splits t into a lexicon L, whose loops map the inputs of each chain of t to the chain's number, and a graph G over
// those numbers, whose arcs carry the chain's joined outputs and summed weight. A chain runs through states with one
// arc in and one out that are neither start nor final.
struct ChainFactors {
  RcPtr<dynatrans> lexicon;
  RcPtr<dynatrans> graph;
};
ChainFactors zarn_factor_chains(const zarn_trans& t);

// ---- Small utilities ----

// The loop (s, s, input, output, weight) at every state.
uint32_t zarn_add_self_loops_all(zarn_trans& t, const char* input, const char* output, float weight);

// The weight bits that resolve a quantum: 31 below 2^-25, else 5 - ceil(log2(quantum)) held to 0 .. 31.
int zarn_weight_bits(float quantum);

// Prints the message on standard output and ends the process with status 1.
[[noreturn, gnu::format(printf, 1, 2)]] void zarn_fatal(const char* format, ...);

// The smallest and largest arc weight of a walk.
struct WeightRange {
  void step(const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target);

  float minimum = std::numeric_limits<float>::max();
  float maximum = -std::numeric_limits<float>::max();
};

// Adds a loop after every word: at the target of an arc whose output does not begin with "ε" and whose input begins
// with neither "~" nor "<", once per state.
struct LoopAfterWord {
  void step(const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target);

  zarn_trans* into;
  const char* input;
  const char* output;
  float weight;
  i32hash visited = new_i32hash(1024);
};

}  // namespace vrn
