// N-gram counts taken straight from a grammar network of words: the network is bracketed by a sentence-start and a
// sentence-end node, every node learns how many complete paths lead to it and away from it, and each n-gram counts
// the sentences that run through it. Beside them, the debug writers of a counted network.
//
// Every routine prints its diagnostics on standard output. Path counts are reals, so a grammar of very many sentences
// does not wrap; a network with a cycle has no finite counts and is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "grammar/network/graph.h"
#include "lm/counts/ngram_counts.h"
#include "lm/words/lm_files.h"
#include "speech/grammar_error.h"

namespace vrn {

// With n the node count before the call, node n becomes the sentence-end node and node n + 1 the sentence-start node,
// both labels; every path that began at an entry now begins at n + 1 and every path that ended at an exit now ends at
// n. Nothing changes, after a message for each word missing, when the network or a word is null.
void ergodicize(grammarGraph* network, const char* startWord, const char* endWord);

// The number of paths from the node to a node without successors (to end) or from a node without predecessors (from
// start), stored in the table, which holds one entry per node, for the node and every node reached on the way.
// Nullopt, after a message, when a cycle is reached: its counts would be infinite.
std::optional<double> graph_paths_to_end(const grammarGraph& network, uint32_t node, std::span<double> table);
std::optional<double> graph_paths_from_start(const grammarGraph& network, uint32_t node, std::span<double> table);

// Tables over a bracketed network, filled from the start node and from the end node; nodes not reached hold 0.
std::optional<Vector<double>> graph_paths_to_end_table(const grammarGraph& network);
std::optional<Vector<double>> graph_paths_from_start_table(const grammarGraph& network);

// N-gram tables over a network whose node names are word ids. Each n-gram of nodes u..w adds
// fromStart[u] x toEnd[w]. The bigram and trigram tables then drop the n-grams that hold `endId` but not last.
Owned<ngramTable> graph_unigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                      std::span<const double> fromStart);
Owned<ngramTable> graph_bigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                     std::span<const double> fromStart, uint64_t endId);
Owned<ngramTable> graph_trigram_table(const grammarGraph& network, std::span<const double> toEnd,
                                      std::span<const double> fromStart, uint64_t endId);

// Replaces each node's name by the id of its word (label nodes by their text, others by the empty word) in the count
// set's word table, appending the words not yet there.
void graph_map_words(grammarGraph* network, ngramCounts* counts);
// A new count set of the given order over the network's words, with the node names mapped and the sentence
// boundaries found.
Owned<ngramCounts> graph_words_to_counts(grammarGraph* network, uint16_t order, const char* startWord,
                                         const char* endWord);

// Minimises the network (both ways when `minimize` is not 0), counts a label "in:out" as its input part, brackets it,
// and returns the counts of orders 1..order (1 to 3) after fix_ngram_counts with `fixValue`. The network is changed
// in place. Null for a null network, an unsupported order, a missing boundary word or a cycle.
Owned<ngramCounts> graph_to_ngram_counts(grammarGraph* network, uint16_t order, uint16_t minimize, double fixValue,
                                         const char* startWord, const char* endWord);

// Compiles the grammar text into `network` and counts it. Null when the text does not compile (the error record holds
// the code) or the counts fail. The caller keeps the network.
Owned<ngramCounts> grammar_to_ngram_counts(std::string_view text, grammarError* error, Owned<grammarGraph>* network,
                                           uint16_t order, uint16_t minimize, double fixValue, const char* startWord,
                                           const char* endWord);

// A binary or a text count file. False when nothing or not all could be written.
bool write_counts_file(const ngramCounts* counts, const char* path, uint8_t binary, uint8_t integerMode);

// 1 for the end word, 2 for "ε", else 0.
int arc_label_kind(const char* label, const char* endWord);

// Graphviz text of a counted network: dot state k + 1 is node k, and state 0 leads into the start node. `words` gives
// the text of each word id.
void write_lm_graph_dot(const grammarGraph& network, std::span<const char* const> words, const void* unused,
                        LmWriter* file, const char* startWord, const char* endWord);
// One line of that text: an arc with its weight, or the attributes of its target (and of state 0 when from is 0).
void print_lm_graph_line(uint64_t from, uint64_t to, const char* input, const char* output, float weight, int kind,
                         LmWriter* file, uint8_t arc);

void print_arrayu64(const uint64_t* array, uint64_t count, const char* name);
void print_graph_words(const grammarGraph& network);
// An n x n matrix as text, one row a line. Nothing for n above 10000, no rows, n 0 or a file that cannot be created.
void write_float_matrix(const float* const* rows, uint64_t n, const char* path);

}  // namespace vrn
