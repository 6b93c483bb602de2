// Counts from outside into the two trainers: binary count files read record by record, text count lines parsed one at
// a time, and the adders that put one n-gram with its count into a Kneser-Ney model (with the distinct-context counts
// its smoothing needs) or a Katz trainer.
//
// A count c passes its cut-off t when t <= 0 or c > t; a count that does not pass is dropped without a message. An
// n-gram with a word id that names no slot of the trainer's per-word arrays is refused with "Skipping <n>-gram".
#pragma once

#include <cmath>
#include <cstdint>

#include "core/base/memory.h"
#include "core/util/lm_error.h"
#include "lm/katz/katz_trainer.h"
#include "lm/models/kn_lm.h"
#include "lm/words/lm_files.h"

namespace vrn {

inline constexpr uint8_t kSmoothKneserNey = 1;
inline constexpr uint8_t kSmoothKatz = 2;
inline constexpr uint64_t kNoWord64 = UINT64_MAX;

// One n-gram while counts are read: its words joined by blanks (text lines only), one id per slot (absent ids all
// ones) and its count. `order` is the number of slots.
struct ngram_record {
  String text;
  Vector<uint64_t> ids;
  uint16_t order = 0;
  double count = 0;
};

// A count that no file of counts can mean: not a number, infinite or negative.
inline bool isDamagedCount(double count) { return !std::isfinite(count) || count < 0; }

// Null for order 0.
Owned<ngram_record> new_ngram_record(uint16_t order);
void reset_ngram_record(ngram_record* record);
// Frees the text and the ids; order and count become 0.
void clear_ngram_record(ngram_record* record);
// The record's words, order and count; null, 0 and 0.0 without a record.
const char* ngram_record_text(const ngram_record* record);
uint16_t ngram_record_order(const ngram_record* record);
double ngram_record_count(const ngram_record* record);

// Reads one record of `order` ids (u64) and its f64 count into the slot, growing the record when it is too small.
// Order 0 only resets it. False, after its message, on a short read.
bool read_next_ngram(LmReader& reader, Owned<ngram_record>* slot, uint16_t order);

// Reads a binary count file into the trainer (a zarn_kn_lm for type 1, a katzTrainer for type 2), which must have been
// made over the same file: its word list replaces the trainer's. With `wordsOnly` nothing more is read. A file that is
// cut short, has bytes after its last block, an empty or 0-gram block, or a count that is not a number, infinite or
// negative is refused with its message and kLmCannotReadCounts; what was added before stays, and the trainer is not
// to be written then. An unknown smoothing type, a file that cannot be opened or a word list that does not fit fail
// the same way.
Status readBinaryCountsFile(const char* path, void* trainer, Owned<ngram_record>* slot, const float* cutoffs,
                            uint16_t cutoffCount, uint8_t smoothing, uint8_t wordsOnly);
// The same: false on failure, with the code in the record.
bool read_binary_counts_file(const char* path, void* trainer, Owned<ngram_record>* slot, const float* cutoffs,
                             uint16_t cutoffCount, uint8_t smoothing, uint8_t wordsOnly, zarn_lm_error* err = nullptr);

// Fills the slot with the words, ids and count of a text count line when its order (tokens less one) lies within the
// limits (0 for none), else only resets it. Returns the order.
uint16_t count_line_to_ngram(const char* line, Owned<ngram_record>* slot, uint8_t minOrder, uint8_t maxOrder,
                             const lm_wordlist* words);

// Parses one text count line and adds it to the trainer. A count of 0 is skipped with "Skipping <n>-gram"; one that
// is not a number, infinite, negative or, for a Katz trainer, beyond single precision is refused with a message that
// quotes the line and kLmCannotReadCounts. Otherwise the failure of a count that a Katz trainer refuses.
Status addCountLine(void* trainer, const char* line, Owned<ngram_record>* slot, const float* cutoffs,
                    uint16_t cutoffCount, uint8_t smoothing, uint8_t addMissingContextNgrams);
// The same, keeping the first failure in the record.
void zarn_lm_add_count_kn(void* trainer, const char* line, Owned<ngram_record>* slot, const float* cutoffs,
                          uint16_t cutoffCount, uint8_t smoothing, uint8_t addMissingContextNgrams, zarn_lm_error* err);

// The cut-off of an order: its element when the array reaches it, else 0.
float cutoff_of_order(const float* cutoffs, uint16_t cutoffCount, uint16_t order);
// A count as the Katz trainer keeps it, in single precision: larger counts saturate.
float katz_count32(double count);

void kn_add_unigram_count(zarn_kn_lm* lm, uint64_t id, double count, float cutoff);
void kn_add_bigram_count(zarn_kn_lm* lm, uint64_t w1, uint64_t w2, double count, float cutoff);
void kn_add_trigram_count(zarn_kn_lm* lm, uint64_t w1, uint64_t w2, uint64_t w3, double count, float cutoff);
void kn_add_unigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff);
void kn_add_bigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff);
void kn_add_trigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff);
void kn_add_ngram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff, uint16_t order);
// 0 when the n-gram was handled (added, cut off or reported), 1 for a type other than Kneser-Ney or an order outside
// 1..3, 2 for an id not below the size of the per-word arrays (nothing is added then).
int kn_add_ngram_ids(zarn_kn_lm* lm, uint16_t order, const uint64_t* ids, double count, const float* cutoffs,
                     uint16_t cutoffCount, uint8_t smoothing);

// Hand the n-gram to the Katz trainer's count update when there is a trainer and the order is within its own. The
// named forms keep the first failure in the record.
Status addKatzRecord(katzTrainer* kt, const ngram_record* record, float cutoff, uint8_t addMissingContextNgrams);
Status addKatzIds32(katzTrainer* kt, const uint32_t* ids, uint16_t order, float count, float cutoff,
                    uint8_t addMissingContextNgrams);
void katz_add_ngram_record(katzTrainer* kt, const ngram_record* record, float cutoff, uint8_t addMissingContextNgrams,
                           zarn_lm_error* err);
void katz_add_ngram_ids32(katzTrainer* kt, const uint32_t* ids, uint16_t order, float count, float cutoff,
                          uint8_t addMissingContextNgrams, zarn_lm_error* err);

// The word at map[index] when the index and that entry are in range, else null.
const char* mapped_word(std::span<const uint64_t> map, uint64_t index, std::span<const char* const> words);
void print_ngram_record(const ngram_record* record, std::span<const char* const> words);

}  // namespace vrn
