// N-gram count tables: the distinct n-grams of one order, as word ids of a word table, each with a real count; and the
// count set of orders 1..K over one word table, with the pass that derives lower-order counts from higher ones.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"
#include "lm/words/word_table.h"

namespace vrn {

inline constexpr uint64_t kNoNgram = UINT64_MAX;

// Positions 0..S-1 hold distinct n-grams. A hash index over the ids finds them; it is rebuilt whenever the table
// grows or n-grams are removed. The hash of ids x0..x(N-1) is h = 1, then h = x + 179 h + 1 for each id, wrapping.
struct ngramTable {
  uint16_t N = 0;          // Ids per n-gram.
  uint64_t S = 0;          // N-grams stored.
  uint64_t Sz = 0;         // Positions allocated.
  Vector<uint64_t> wid;    // Sz * N ids, those of position i at i * N.
  Vector<double> c;        // Sz counts; 0 in unused positions.
  Vector<uint64_t> index;  // Open addressing: position + 1, or 0 for a free slot. Its size is a power of two.

  std::span<const uint64_t> ids(uint64_t position) const { return {wid.data() + position * N, N}; }
};

struct ngramCounts {
  Owned<wordTable> t;  // The words; an id is a position in it.
  uint16_t K = 0;
  Vector<Owned<ngramTable>> g;  // g[k] holds order k+1, null until filled.
};

uint64_t ngram_hash(std::span<const uint64_t> ids);

// One position, one empty slot.
Owned<ngramTable> new_ngramTable(uint16_t N);
uint64_t find_ngram(const ngramTable& table, const uint64_t* ids);
// Appends the n-gram with count 0 when absent; returns its position. Callers then add to c[position].
uint64_t find_or_add_ngram(ngramTable& table, const uint64_t* ids);
// Enters a position into the index; with kNoNgram the n-gram is appended first. Returns the position.
uint64_t index_ngram(ngramTable& table, const uint64_t* ids, uint64_t position);
// Removes every n-gram that holds the id anywhere but last: each removed one is replaced by the last n-gram.
void remove_ngrams_with_word(ngramTable& table, uint64_t id);
void print_ngrams(const ngramTable* table, const wordTable* words);

// K empty orders and a word table with room for n words (1000 for 0); no word table for K 0.
Owned<ngramCounts> new_ngramCounts(uint16_t K, uint64_t n);
// Appends a word to the count set's word table. Unchecked for repeats.
void add_word_ngramCounts(ngramCounts* counts, const char* word);

// For each n-gram of `table`, the position in `lower` of its first n-1 ids (left) and of its last n-1 ids (right),
// or lower.S where there is none.
void get_lower_ngram_inds(const ngramTable* table, const ngramTable* lower, const wordTable* words,
                          Vector<uint64_t>* left, Vector<uint64_t>* right);

// Adds x to the top order's counts, and recomputes each lower order from the one above it: an n-gram that begins with
// the sentence start counts the n-grams that it begins, any other the n-grams that it ends.
void fix_ngram_counts(ngramCounts* counts, double x);

// The count files. In integer mode a count is written as floor(c + 0.5), and a negative one as 0; a count that is not a
// number is written as 0 in either mode. A file that cannot be written completely is removed, after
// "Error! Cannot create <path>\n".
bool ngramsToTextFile(const ngramCounts* counts, const char* path, uint8_t integerMode);
bool ngramsToBinaryFile(const ngramCounts* counts, const char* path, uint8_t integerMode);

}  // namespace vrn
