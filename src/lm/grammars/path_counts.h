// N-gram tables filled by walking every path of a transducer from given states, with values that the caller supplies:
// per word (two arrays P and Q indexed by word id) or per state (two tables A and B keyed by the decimal text of a
// state number, a missing state counting as 1). Beside them, small counts of arcs and of word runs at one state, and
// the preparation of boundary values in the arrays.
//
// A qualifying arc leaves its state for another one and, with skip-tags, carries no tag label. Every path prefix from a
// given state adds the values of the runs of one to three qualifying arcs that begin where it ends:
//
//   order 1, arc s -a-> v:                       Q[a] P[a],                      or A(s) B(s)
//   order 2, arcs s -a-> v -b-> x:   x final:    P[b] Q[a],   else Q[b] P[b];    or A(v) B(s),  else A(v) B(v)
//   order 3, arcs s -a-> v -b-> x -c-> y:
//                                     y final:    P[c] Q[b],   else P[c] Q[a];    or A(x) B(v),  else A(x) B(s)
//
// A run thus adds its value once for every path that leads to its first state. The paths are not listed: each state is
// weighed by the number of path prefixes that reach it, so the cost follows the arcs, not the paths; the n-grams still
// enter the table in the order a depth-first walk first meets them. A transducer with a cycle other than a self-loop
// has no finite counts and is refused.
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

// A word id beyond either array has the value 0. N-grams of order 2 and 3 that hold `endId` anywhere but last are
// removed. Null for an order outside 1..3, and after a message for a cycle (kLmGrammarConversion in the record when one
// is given); an empty table for no transducer. A word missing from the hash ends the count at the state where it is
// met.
StatusOr<Owned<ngramTable>> countPaths(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                       std::span<const double> p, std::span<const double> q, const u64hash& words,
                                       uint64_t endId, uint8_t skipTags);
StatusOr<Owned<ngramTable>> countPathsByState(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                              const uhash& a, const uhash& b, const u64hash& words, uint64_t endId,
                                              uint8_t skipTags);
Owned<ngramTable> zarn_get_path_counts(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                       std::span<const double> p, std::span<const double> q, const u64hash& words,
                                       uint64_t endId, uint8_t skipTags, zarn_lm_error* err = nullptr);
Owned<ngramTable> zarn_get_path_counts_by_state(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                                const uhash& a, const uhash& b, const u64hash& words, uint64_t endId,
                                                uint8_t skipTags, zarn_lm_error* err = nullptr);

// Counts over the arcs of one state: outgoing ones when forward, else incoming ones; self-loops never count. The word
// counts print "Error! Unseen word in hwords --> <word>\n" and answer 0 when an arc's word is not in the hash.
uint64_t count_arcs_to_state(const zarn_trans& fst, uint32_t state, uint32_t target, bool forward);
uint64_t count_arcs(const zarn_trans& fst, uint32_t state, bool forward);
uint64_t count_word_arcs(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, bool forward,
                         bool skipTags);
// Pairs of an arc labelled a from the state and an arc labelled b from that arc's far end; triples likewise.
uint64_t count_word_pairs(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, uint64_t b,
                          bool forward, bool skipTags);
uint64_t count_word_triples(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, uint64_t b,
                            uint64_t c, bool forward, bool skipTags);

// Makes sure "</s>" and then "<s>" are words (a new one takes the next id of the count set's word table and is
// appended to it), sets both to 0 in P and Q, then P at "<s>" to the sum of P and Q at "</s>" to the sum of Q, and
// finds the boundaries in the word table. Only positions inside the arrays are read or written. Without a word hash
// only the boundaries are found.
void set_boundary_values(std::span<double> p, std::span<double> q, u64hash* words, ngramCounts* counts);

}  // namespace vrn
