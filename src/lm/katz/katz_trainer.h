// The Katz trainer: n-gram counts of orders 1..maxOrder over the 32-bit ids of a word list, kept as a trie.
//
// An entry of order 1 is a word, its index the word's id. An entry of order n >= 2 is found from the index of its first
// n-1 words (its prefix, in the table below) and its last word, through the key {prefix, word}; its indices are handed
// out densely in order of creation, and every per-entry array of a table grows in step. Each entry of an order below
// the top keeps the list of entries of the next order that extend it and were counted. Counts are f32 and saturate;
// 0 marks an entry that exists only as context, -1 one removed by pruning.
//
// Every operation traces its work on standard output while tracing is on (see lm/words/trace_text.h), and flushes it
// once when it returns.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <optional>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/util/lm_error.h"
#include "lm/words/lm_hashes.h"
#include "lm/words/word_list.h"

namespace vrn {

struct ngramCounts;

inline constexpr uint16_t kAutoCutoff = 0xFFFF;
inline constexpr uint32_t kFullTable = 0xFFFFFFFE;
inline constexpr float kMaxCount = FLT_MAX;
inline constexpr uint16_t kKatzBins = 5;

struct katzNgrams32 {
  uint16_t order = 0;
  uint32_t N = 0;     // Entries, indices 0..N-1.
  uint32_t Nmax = 0;  // Entries allocated in every per-entry array.
  uint32_t Nnz = 0;   // Writable entries, as the last count check found them.
  uint32_t k = 0;     // Count cut-off.
  float absDiscount = 0;
  Vector<float> alphas;            // Back-off weights; none in counts-only mode.
  std::optional<NgramKeyHash> vh;  // Orders >= 2: {prefix, last word} to index.
  Vector<Vector<uint32_t>> ci;     // Orders below the top: the counted extensions of each entry.
  Vector<uint32_t> w;              // Orders >= 2: last word id, kNoId where unset.
  Vector<uint32_t> p;              // Orders >= 2: prefix index, kNoId where unset.
  Vector<uint8_t> linked;          // Orders >= 2: 1 when the entry is in its prefix's child list.
  Vector<float> counts;
};

struct katzTrainer {
  uint16_t maxOrder = 0;
  float delta = 0;              // Added to every positive unigram count before normalising.
  float prePruneMult = 0;       // Kept and printed only.
  uint8_t doMultipass = 0;      // 0: the writer applies the unknown-word step.
  uint8_t forcedUnknown = 0;    // 1: that step keeps "<unk>" above the unigram cut-off; else it drops it.
  Vector<katzNgrams32> ngrams;  // ngrams[i] holds order i+1.
  Owned<lm_wordlist> wlist;
  uint16_t bins = kKatzBins;
  Vector<std::array<float, kKatzBins + 1>> discounts;
  Vector<std::array<float, kKatzBins + 1>> cc;  // Counts of counts.
  uint8_t countsOnlyMode = 0;                   // 1: no back-off weights are kept.
};

uint32_t set_katz_auto_k(uint16_t order);

Owned<katzTrainer> new_katzTrainer_32(uint16_t maxOrder, uint32_t dictSize, uint16_t k, float absDiscount, float delta,
                                      float prePruneMult, uint8_t doMultipass, uint8_t forcedUnknown,
                                      uint8_t countsOnlyMode);
// Per-order cut-offs (kAutoCutoff for the automatic one) and discounts; either may be null.
Owned<katzTrainer> new_katzTrainer_32_orders(uint16_t maxOrder, uint32_t dictSize, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode);
Owned<katzTrainer> new_katzTrainer_32_default(uint16_t maxOrder, uint32_t dictSize);
Owned<katzTrainer> new_katzTrainer_32_arrays(uint16_t maxOrder, uint32_t dictSize, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode);
// A trainer over a copy of the list, its unigram table holding every word.
Owned<katzTrainer> new_katzTrainer_32_wordlist(uint16_t maxOrder, const lm_wordlist* list, const uint16_t* kPerOrder,
                                               const float* absDiscountPerOrder, float delta, float prePruneMult,
                                               uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode);
Owned<katzTrainer> new_katzTrainer_32_uniform(uint16_t maxOrder, const lm_wordlist* list, uint16_t k, float absDiscount,
                                              float delta, float prePruneMult, uint8_t doMultipass,
                                              uint8_t forcedUnknown, uint8_t countsOnlyMode);
// A trainer over the words of a count file (text or binary) or of a count set.
Owned<katzTrainer> new_katzTrainer_32_counts(uint16_t maxOrder, uint32_t dictSize, const char* countsPath,
                                             uint8_t binary, const ngramCounts* counts, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode);

void clear_katzNgrams_32(katzNgrams32* table);
// Grows every per-entry array to the capacity (0: half again, at least one more); a smaller one changes nothing.
void resize_katzNgrams_32(katzNgrams32* table, uint32_t capacity, uint16_t maxOrder, uint8_t countsOnlyMode);
void grow_katzNgrams_32(katzTrainer* kt, uint16_t order);

// The index of the n-gram of ids[0..n-1], or kNoId.
uint32_t words2ngram(const katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip);
// Creates the entry of ids[0..n-1] (and, with addMissingContext, its missing contexts) with no count; its index, or
// the failure with its code (none without a trainer or ids).
StatusOr<uint32_t> addKatzNgram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip,
                                uint8_t addMissingContext, uint64_t count);
// The same, kNoId with the code in the record.
uint32_t add_ngram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip, uint8_t addMissingContext,
                   uint64_t count, zarn_lm_error* err);

// Counts the n-grams that begin at ids[0], of the orders a..b: all of them with countAll, else only the longest, whose
// count must pass the threshold (threshold <= 0 or threshold < count); the shorter ones are made as context. A
// one-word n-gram adds to the word's unigram count under the same test. The first order that holds an id naming no
// word fails with kLmMissingNgram and stores nothing; the orders below it are counted.
Status countKatzNgrams(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, uint8_t countAll, float count,
                       float threshold, uint8_t addMissingContext);
// Of one n-gram of order n, as update_katz_ngram_counts_32 counts it, from ids of 64 bits.
Status countKatzNgram64(katzTrainer* kt, const uint64_t* ids, uint16_t n, float count, float threshold,
                        uint8_t addMissingContext);
// The named forms keep the first failure that reaches their record, which a failure of an earlier call may hold.
void update_katz_ngram_counts0_32(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, uint8_t countAll,
                                  float count, float threshold, uint8_t addMissingContext, zarn_lm_error* err);
void update_katz_ngram_counts_all_32(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, float threshold,
                                     uint8_t addMissingContext, float count, zarn_lm_error* err);
void update_katz_ngram_counts_32(katzTrainer* kt, const uint32_t* ids, uint16_t n, float count, float threshold,
                                 uint8_t addMissingContext, zarn_lm_error* err);
void update_katz_ngram_count_64to32(katzTrainer* kt, const uint64_t* ids, uint16_t n, float count, float threshold,
                                    uint8_t addMissingContext, zarn_lm_error* err);
// Counts the n-grams of one sentence (words separated by blanks) of the orders minOrderIndex+1..maxOrderIndex+1, at
// least 2; unknown words count as "<unk>" when the list has it. Stops at the first n-gram that fails, and answers
// kLmOutOfMemory when memory runs out, after which the trainer is only to be freed.
Status addKatzSentence(katzTrainer* kt, const char* sentence, uint16_t minOrderIndex, uint16_t maxOrderIndex,
                       uint8_t countUnigrams, uint8_t addMissingContext);
void zarn_lm_add_data_katz_32(katzTrainer* kt, const char* sentence, uint16_t minOrderIndex, uint16_t maxOrderIndex,
                              uint8_t countUnigrams, uint8_t addMissingContext, zarn_lm_error* err);
void zarn_lm_add_sentence_katz_32(katzTrainer* kt, const char* sentence, uint8_t addMissingContext, zarn_lm_error* err);
uint32_t katz_word_id_32(katzTrainer* kt, const char* word, uint8_t countIt);
void link_katz_child_32(katzTrainer* kt, uint16_t orderIndex, uint32_t child, uint32_t prefix);

// Count addition: a pruned count restarts from 0, and the sum saturates.
float add_katz_count(float current, float count);

bool ngram2wordIds_katz_32(const katzTrainer* kt, uint16_t n, uint32_t index, uint32_t* ids);
bool ngram2words_katz_32(const katzTrainer* kt, uint16_t n, uint32_t index, const char** strings, uint8_t verbose);
bool ngram2wordstr_katz_32_1(const katzTrainer* kt, uint16_t n, uint32_t index, String* text, uint8_t verbose);
bool check_sent_end(const katzTrainer* kt, uint16_t n, uint32_t index, uint32_t* ids);

void print_katzNgrams_32(const katzTrainer* kt, uint16_t n);
void print_katz_totals_32(const katzTrainer* kt);
void someCount(const katzTrainer* kt, uint16_t n, uint32_t index);
void check_katzTrainer_32(const katzTrainer* kt);

}  // namespace vrn
