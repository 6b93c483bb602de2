// N-gram counts taken straight from a grammar transducer, without listing its sentences.
//
// Every run of one to three consecutive arcs adds to the count of its word sequence (the arcs' output labels) the
// number of complete paths through it, weighed by the probability of its last arc: an arc of weight w has the
// probability 10^(-w/10). With Nb(u) the number of paths from a start state to the run's first state u and Nf(y) the
// number of paths from its last state y to the end, a run adds Nb(u) x Nf(y) x P(last arc). Both path numbers are
// counted once per state, in topological order, so the cost follows the arcs and their branching, never the number of
// sentences.
//
// A path ends at a state without arcs other than self-loops; self-loops are never followed nor counted. A final state
// that has further arcs ends no path. Path numbers are reals, so a grammar of very many sentences does not wrap, and a
// grammar with a cycle other than a self-loop has no finite counts and is refused.
//
// Diagnostics go to standard error.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/collections/byte_hash.h"
#include "core/util/lm_error.h"
#include "lm/counts/ngram_counts.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The counts of orders 1..order (1 to 3) of the grammar, over a word table of its output labels in the order a
// breadth-first walk from the start states first meets them. The grammar is taken minimised when `minimize` is set
// and without its "ε"-input arcs, on a copy: the caller's transducer does not change. N-grams of order 2 and 3 that
// hold "</s>" anywhere but last are removed. With `fixCounts` the counts are fixed with `fixValue` (fix_ngram_counts).
// With `skipTags` arcs whose label is a tag label join no n-gram. Null, after a message, for an unsupported order, no
// transducer (these name no code), or a cycle (kLmGrammarConversion, which the named form keeps in the record).
StatusOr<Owned<ngramCounts>> countGrammarNgrams(zarn_trans* fst, uint16_t order, uint8_t minimize, double fixValue,
                                                uint8_t fixCounts, uint8_t skipTags);
Owned<ngramCounts> zarn_g_to_ngram_counts(zarn_trans* fst, uint16_t order, uint8_t minimize, double fixValue,
                                          uint8_t weights, uint8_t fixCounts, uint8_t skipTags,
                                          zarn_lm_error* err = nullptr);

// Which arcs the vocabulary walk takes its words from.
enum class WalkLabels : uint8_t { Output, Input };
enum class WalkLoops : uint8_t { Skip, Include };

// The vocabulary walk: breadth-first from the states, over outgoing arcs (forward) or incoming ones, each label text
// not yet in `words` gets the next id there and is appended to `table`. Self-loops are passed over unless asked for;
// a word that labels only self-loops is then not collected.
void collect_arc_words(const zarn_trans& fst, u64hash& words, wordTable& table, std::span<const uint32_t> states,
                       bool forward, WalkLabels labels, WalkLoops loops = WalkLoops::Skip);

// Prints "name[i]=value" per element on standard error ("array" without a name), or "Empty array in print_arrayf\n"
// for no array; then flushes standard output.
void print_arrayf(const double* array, uint64_t length, const char* name);

}  // namespace vrn
