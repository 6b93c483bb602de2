// Trained models from count sets: a count set of orders 1..K (table j holding order j + 1) becomes a Kneser-Ney model
// or a Katz trainer, and a trained model becomes a language-model transducer.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/util/lm_error.h"
#include "lm/counts/ngram_counts.h"
#include "lm/katz/katz_trainer.h"
#include "lm/models/kn_lm.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// Tables up to `maxOrder` are added, each under the cut-off of its order, and the model is computed in memory. With
// skip-tags every n-gram that holds a tag word is left out. Null for no count set or no tables, for tables out of
// order, when no unigram is left (these name no code), and when the model cannot be computed (its code).
StatusOr<Owned<zarn_kn_lm>> trainKnLm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                      uint16_t cutoffCount, uint8_t skipTags);
// The same, with the record cleared when the model was computed, and holding the code of a computation that failed.
Owned<zarn_kn_lm> counts_to_kn_lm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                  uint16_t cutoffCount, uint8_t skipTags, zarn_lm_error* err);
void kn_add_ngram_table(zarn_kn_lm* lm, const wordTable* words, const ngramTable* table, const float* cutoffs,
                        uint16_t cutoffCount, uint8_t skipTags, uint64_t tagWords);
uint64_t count_tag_words(const wordTable* words);

// A Katz trainer over the count set's words, counts only, finished with its discounts. None as above, and when a
// count cannot be added (with its code). A trainer whose discounts failed is still handed out, with that failure in
// `discounted`.
StatusOr<Owned<katzTrainer>> trainKatzLm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                         uint16_t cutoffCount, uint8_t addMissingContextNgrams, Status* discounted);
// The same, with the record cleared first and holding the code of either failure.
Owned<katzTrainer> counts_to_katz_lm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                     uint16_t cutoffCount, uint8_t addMissingContextNgrams, zarn_lm_error* err);
// Stops at the first count that the trainer refuses, with its code. The named form does nothing for a record that
// holds a failure already.
Status addKatzTable(katzTrainer* kt, const ngramTable* table, const float* cutoffs, uint16_t cutoffCount,
                    uint8_t addMissingContextNgrams);
void katz_add_ngram_table(katzTrainer* kt, const ngramTable* table, const float* cutoffs, uint16_t cutoffCount,
                          uint8_t addMissingContextNgrams, zarn_lm_error* err);

// Computes the trainer's model and builds it into a new transducer over one new symbol table, writing its ARPA text
// to `path` too when one is given. Only Kneser-Ney models (type 1) become transducers: kLmNothingBuilt otherwise,
// kLmUnknownModelType for an unknown type, kLmNoTrainer without a trainer.
StatusOr<RcPtr<dynatrans>> accumulatorToTransducer(void* trainer, const char* path, uint8_t lmType, uint8_t pushWeights,
                                                   uint8_t smoothing, uint8_t skipTags);
// The same, with the record cleared for a transducer made.
RcPtr<dynatrans> lm_accumulator_to_transducer(void* trainer, const char* path, uint8_t lmType, uint8_t pushWeights,
                                              uint8_t smoothing, uint8_t skipTags, zarn_lm_error* err);

}  // namespace vrn
