// Whole grammars into n-gram language-model transducers, and into random sentences.
//
// A grammar comes as a transducer, a grammar specification (its text or a file), grammar text or a grammar network. Its
// n-grams are counted without listing its sentences, a model is trained on the counts (Kneser-Ney, smoothing type 1;
// Katz, type 2, is trained but cannot be built into a transducer) and the LM builder turns the model into a
// transducer, whose weights are then pushed towards the start unless asked not to. Along the way the counts, the ARPA
// text and the graph text of the transducer before and after pushing can be written to files.
//
// Every entry point answers a new transducer over the symbol tables given (new empty ones where none is), or null, and
// frees all else it made. Messages go to standard output; codes go into the error record when one is given. A grammar
// whose counting fails (a cycle other than a self-loop) gives kLmGrammarConversion, a graph file that cannot be written
// kLmCannotWrite.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/memory.h"
#include "core/stream/byte_stream.h"
#include "core/util/lm_error.h"
#include "grammar/network/graph.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// Removes the "ε"-input arcs of the caller's grammar in place, then counts, trains and builds. An unsupported order or
// no grammar gives null; failed counting gives the empty transducer (its start state alone) and kLmGrammarConversion;
// smoothing other than 1 and 2 gives null and kLmUnknownModelType, a Katz model the empty transducer and
// kLmUnknownModelType, no trained model the empty transducer and kLmNoTrainer. `weights` is handed to the counting,
// which does not use it.
RcPtr<dynatrans> zarn_g_to_lm(zarn_trans* grammar, uint16_t order, const char* lmPath, uint8_t noPush,
                              const char* countsPath, const char* arpaPath, const char* prePushPath, uint8_t minimize,
                              double fixValue, uint8_t lmType, uint8_t binaryCounts, uint8_t integerCounts,
                              uint8_t weights, uint8_t fixCounts, const float* cutoffs, uint16_t cutoffCount,
                              uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                              zarn_symtab* outputs, zarn_lm_error* err);
// Without files, fix value 0 with fixed counts, no cut-offs, Kneser-Ney, tags skipped.
RcPtr<dynatrans> zarn_g_to_lm_simple(zarn_trans* grammar, uint16_t order, uint8_t noPush, uint8_t minimize,
                                     uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);
// The same, leaving the caller's grammar as it was.
RcPtr<dynatrans> zarn_g_to_lm_plain(zarn_trans* grammar, uint16_t order, uint8_t noPush, uint8_t minimize,
                                    uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);
// With `legacy`, the grammar is counted as a grammar network of its word arcs, which has no weights: asking for
// weights then gives null after a message.
RcPtr<dynatrans> zarn_g_to_lm_any(zarn_trans* grammar, uint16_t order, const char* lmPath, uint8_t noPush,
                                  const char* countsPath, const char* arpaPath, const char* prePushPath,
                                  uint8_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                  uint8_t legacy, uint8_t integerCounts, uint8_t weights, uint8_t fixCounts,
                                  const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing, uint8_t skipTags,
                                  uint8_t addMissingContextNgrams, zarn_symtab* inputs, zarn_symtab* outputs,
                                  zarn_lm_error* err);

// From a grammar network, which the counting minimises and relabels in place.
RcPtr<dynatrans> zarn_graph_to_lm(grammarGraph* network, uint16_t order, const char* lmPath, uint8_t noPush,
                                  const char* countsPath, const char* arpaPath, const char* prePushPath,
                                  uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                  uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing,
                                  uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                  zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_graph_to_lm_simple(grammarGraph* network, uint16_t order, uint8_t noPush, uint16_t minimize,
                                         uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);

// From grammar text. Only Kneser-Ney models are built: another smoothing type gives null and kLmUnknownModelType. Text
// that does not compile gives null and kLmGrammarConversion. The file forms read the whole file first; one that cannot
// be read is no text.
RcPtr<dynatrans> zarn_grammar_text_to_lm(const char* text, uint16_t order, const char* lmPath, uint8_t noPush,
                                         const char* countsPath, const char* arpaPath, const char* prePushPath,
                                         uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                         uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount,
                                         uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams,
                                         zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_file_to_lm(const char* path, uint16_t order, const char* lmPath, uint8_t noPush,
                                         const char* countsPath, const char* arpaPath, const char* prePushPath,
                                         uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                         uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount,
                                         uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams,
                                         zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_text_to_lm_simple(const char* text, uint16_t order, uint8_t noPush, uint16_t minimize,
                                                uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                                zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_file_to_lm_simple(const char* path, uint16_t order, uint8_t lmType, zarn_symtab* inputs,
                                                zarn_symtab* outputs, zarn_lm_error* err);

// From a grammar specification, read over the given tables. A reading that reports anything, warnings included, is
// printed; a grammar that came back all the same is converted.
RcPtr<dynatrans> zarn_grammar_spec_to_lm(const char* path, uint16_t order, uint8_t noPush, uint8_t minimize,
                                         uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_spec_text_to_lm(const char* text, uint16_t order, uint8_t noPush, uint8_t minimize,
                                              uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                              zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_spec_to_lm_full(const char* text, uint16_t order, const char* lmPath, uint8_t noPush,
                                              const char* countsPath, const char* arpaPath, const char* prePushPath,
                                              uint8_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                              uint8_t integerCounts, uint8_t weights, uint8_t fixCounts,
                                              const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing,
                                              uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                              zarn_symtab* outputs, zarn_lm_error* err);
RcPtr<dynatrans> zarn_grammar_spec_file_to_lm_full(const char* path, uint16_t order, const char* lmPath, uint8_t noPush,
                                                   const char* countsPath, const char* arpaPath,
                                                   const char* prePushPath, uint8_t minimize, double fixValue,
                                                   uint8_t lmType, uint8_t binaryCounts, uint8_t integerCounts,
                                                   uint8_t weights, uint8_t fixCounts, const float* cutoffs,
                                                   uint16_t cutoffCount, uint8_t smoothing, uint8_t skipTags,
                                                   uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                                   zarn_symtab* outputs, zarn_lm_error* err);

// Random sentences of a grammar specification (a file, or the text itself) between "<s>" and "</s>", written to the
// stream: 1 when the text cannot be read or compiled, else the result of zarn_g_to_random_sentences. The third
// argument is not used.
uint8_t zarn_grammar_spec_to_text(const char* path, ByteStream* out, const void* unused, uint8_t minimize,
                                  uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                  uint64_t sentences, int32_t seed, uint8_t skipTags, zarn_symtab* inputs,
                                  zarn_symtab* outputs, uint8_t inputLabels);
uint8_t zarn_grammar_spec_text_to_text(const char* text, ByteStream* out, const void* unused, uint8_t minimize,
                                       uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                       uint64_t sentences, int32_t seed, uint8_t skipTags, zarn_symtab* inputs,
                                       zarn_symtab* outputs, uint8_t inputLabels);
// Random sentences of a grammar transducer, whose "ε"-input arcs are removed in place first; 1 for no transducer. The
// third and the two arguments after skip-tags are not used.
uint8_t zarn_g_to_text(zarn_trans* grammar, ByteStream* out, const void* unused, uint8_t minimize, uint8_t useWeight,
                       uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique, uint64_t sentences, int32_t seed,
                       uint8_t skipTags, const void* unused2, const void* unused3, const char* startWord,
                       const char* endWord, uint8_t inputLabels);

}  // namespace vrn
