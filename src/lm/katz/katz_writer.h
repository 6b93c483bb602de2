// Turning a Katz trainer's counts into a back-off model in ARPA text, and writing its counts as a count file.
//
// The model: "<unk>" is forced above or out of the unigram cut-off, every order is pruned at its cut-off, the
// Good-Turing tables are computed (and reported: the probabilities use absolute discounting), and each order is written
// as soon as the back-off weights that it carries are known. Unigram probabilities are (count + delta) / total;
// an n-gram's is (count - absDiscount) / prefix count; both stop at 0.999. The back-off weight of a history is what its
// written extensions leave of 1, over what the shorter history would have given those same words, so that every
// history's probabilities add up to 1. Sentence ends and the sentence start are never pruned. Fields are separated by
// tabs, and the n-grams of one order come grouped by their history.
#pragma once

#include <cstdint>

#include "core/stream/byte_stream.h"
#include "core/util/lm_error.h"
#include "lm/katz/katz_trainer.h"

namespace vrn {

// Writes the model to the stream, or only computes it without one. A failure has its code (none without a trainer);
// the text written until then stays, without its end marker.
Status discountKatz(katzTrainer* kt, ByteStream* stream);
// Writes the section of order n with the given probabilities (indexed by entry).
Status writeKatzOrder(katzTrainer* kt, ByteStream* stream, const char** wordBuffer, uint16_t n,
                      const float* probabilities);

// The same, keeping a failure in the record: false for one, and 0 from the writer of a section.
bool discount_backoff_katz_32(katzTrainer* kt, ByteStream* stream, zarn_lm_error* err);
int write_ngrams_to_arpa_file_32(katzTrainer* kt, ByteStream* stream, const char** wordBuffer, uint16_t n,
                                 const float* probabilities, zarn_lm_error* err);

void force_unknown_katz_32(katzTrainer* kt);
// Prunes the orders of an index range at k x percent / 100 (k for percents outside 0..100), marks what cannot be
// written, and with shrink compacts the orders above the first.
void prune_counts_katz_ngram_range_32(katzTrainer* kt, uint16_t orderIndexMin, uint16_t orderIndexMax, uint8_t shrink,
                                      float percent);
void prune_counts_katz_32(katzTrainer* kt);
void compute_non_zero_counts_katz(katzTrainer* kt);
bool is_writable_katz_ngram_32(const katzTrainer* kt, uint16_t n, uint32_t index);
void count_of_counts_katz_32(katzTrainer* kt);
void compute_katz_discounts_32(katzTrainer* kt);
float compute_sane_katz_rnorm_32(katzTrainer* kt, uint16_t orderIndex);
// Drops the entries of order n that are marked -1 and renumbers the rest densely, with the prefix indices and keys of
// the order above and the child lists of the order below.
void shrink_katzNgrams_32(katzTrainer* kt, uint16_t n);

// Writes every counted n-gram as "words\tcount" with one decimal: order by order, or with suffixMode each n-gram
// directly before its counted extensions. Without a path nothing is written.
Status writeKatzCounts(katzTrainer* kt, const char* path, uint8_t suffixMode);
// The same, false with the code in the record on failure.
bool katz_counts_to_file_32(katzTrainer* kt, const char* path, uint8_t suffixMode, zarn_lm_error* err);
void counts_to_file_all_suffix_ngrams(katzTrainer* kt, uint16_t n, uint32_t index, String* buffer, uint8_t verbose,
                                      ByteStream* stream);

void print_katz_table_32(const Vector<std::array<float, kKatzBins + 1>>& table, uint16_t orders, uint16_t width);
void print_katz_count_of_counts_32(const katzTrainer* kt);
void print_katz_discounts_32(const katzTrainer* kt);
// The settings, the discounts, the words and every table.
void print_katzTrainer_32(const katzTrainer* kt);

}  // namespace vrn
