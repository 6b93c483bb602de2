#include "lm/models/counts_to_lm.h"

#include <algorithm>

#include "core/base/console.h"
#include "lm/counts/count_readers.h"
#include "lm/katz/katz_writer.h"
#include "lm/models/lm_builder.h"
#include "lm/models/lm_write.h"
#include "zarn/base/symbol_table.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

constexpr float kKatzDiscount = 0.5F;

bool hasTables(const ngramCounts* counts) { return counts && counts->K > 0 && !counts->g.empty() && counts->g[0]; }

bool holdsTag(const wordTable* words, std::span<const uint64_t> ids) {
  return std::ranges::any_of(ids, [&](uint64_t id) { return is_tag_label(words ? words->word(id) : nullptr); });
}

// Calls `add` with each table that the model takes, or answers false after the message on one out of order.
template <typename Add>
bool forEachTable(const ngramCounts& counts, uint16_t maxOrder, Add&& add) {
  for (uint16_t j = 0; j < counts.g.size() && j + 1 <= maxOrder; ++j) {
    const ngramTable* table = counts.g[j].get();
    if (!table || table->N != j + 1) {
      printOut("Error! Ordering of ngram counts must be 1-grams, 2-grams, etc\n");
      flushOut();
      return false;
    }
    if (!add(*table)) return false;
  }
  return true;
}

}  // namespace

uint64_t count_tag_words(const wordTable* words) {
  if (!words) return 0;
  uint64_t tags = 0;
  for (uint64_t id = 0; id < words->W; ++id) {
    const char* word = words->word(id);
    if (word && *word && is_tag_label(word)) ++tags;
  }
  return tags;
}

void kn_add_ngram_table(zarn_kn_lm* lm, const wordTable* words, const ngramTable* table, const float* cutoffs,
                        uint16_t cutoffCount, uint8_t skipTags, uint64_t tagWords) {
  if (!table) return;
  if (table->N < 1 || table->N > 3) {
    printOut("Error! Ngram order %d not supported\n", static_cast<int>(table->N));
    return;
  }
  const float cutoff = cutoff_of_order(cutoffs, cutoffCount, table->N);
  const bool skipping = skipTags && tagWords > 0;
  for (uint64_t position = 0; position < table->S; ++position) {
    const std::span<const uint64_t> ids = table->ids(position);
    // An n-gram with a tag word in it would name a word that the model no longer has.
    if (skipping && holdsTag(words, ids)) continue;
    const double count = table->c[position];
    if (table->N == 1) kn_add_unigram_count(lm, ids[0], count, cutoff);
    if (table->N == 2) kn_add_bigram_count(lm, ids[0], ids[1], count, cutoff);
    if (table->N == 3) kn_add_trigram_count(lm, ids[0], ids[1], ids[2], count, cutoff);
  }
}

StatusOr<Owned<zarn_kn_lm>> trainKnLm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                      uint16_t cutoffCount, uint8_t skipTags) {
  if (!hasTables(counts)) return lmNothingMade();
  uint64_t n = counts->g[0]->S;
  const uint64_t tags = skipTags ? count_tag_words(counts->t.get()) : 0;
  if (n <= tags) {
    printOut("Error! At least one unigram is required for creating a language model\n");
    flushOut();
    return lmNothingMade();
  }
  n -= tags;
  Owned<zarn_kn_lm> lm =
      zarn_kn_lm_new_counts(maxOrder, static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)), counts);
  if (!lm) return lmNothingMade();
  const bool added = forEachTable(*counts, maxOrder, [&](const ngramTable& table) {
    kn_add_ngram_table(lm.get(), counts->t.get(), &table, cutoffs, cutoffCount, skipTags, tags);
    return true;
  });
  if (!added) return lmNothingMade();
  VRN_TRY(computeKnLm(lm.get(), nullptr));
  return lm;
}

Owned<zarn_kn_lm> counts_to_kn_lm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                  uint16_t cutoffCount, uint8_t skipTags, zarn_lm_error* err) {
  StatusOr<Owned<zarn_kn_lm>> trained = trainKnLm(counts, maxOrder, cutoffs, cutoffCount, skipTags);
  // The record goes with the model's computation: cleared when it ran well.
  if (trained.ok()) zarn_lm_error_clear(err);
  lmErrorKeep(err, trained.status());
  return std::move(trained).valueOr(nullptr);
}

Status addKatzTable(katzTrainer* kt, const ngramTable* table, const float* cutoffs, uint16_t cutoffCount,
                    uint8_t addMissingContextNgrams) {
  if (!kt || !table) return DataFlowRC::Ok;
  const float cutoff = cutoff_of_order(cutoffs, cutoffCount, table->N);
  for (uint64_t position = 0; position < table->S; ++position) {
    VRN_TRY(countKatzNgram64(kt, table->ids(position).data(), table->N, katz_count32(table->c[position]), cutoff,
                             addMissingContextNgrams));
  }
  return DataFlowRC::Ok;
}

void katz_add_ngram_table(katzTrainer* kt, const ngramTable* table, const float* cutoffs, uint16_t cutoffCount,
                          uint8_t addMissingContextNgrams, zarn_lm_error* err) {
  // Each table starts from a clear record, so that what it holds afterwards is this table's own failure.
  zarn_lm_error_clear(err);
  lmErrorKeep(err, addKatzTable(kt, table, cutoffs, cutoffCount, addMissingContextNgrams));
}

StatusOr<Owned<katzTrainer>> trainKatzLm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                         uint16_t cutoffCount, uint8_t addMissingContextNgrams, Status* discounted) {
  if (!hasTables(counts) || maxOrder == 0) return lmNothingMade();
  // The trainer knows the count set's words from the start, so that its unigram table holds every one of them.
  const Vector<uint16_t> k(maxOrder, kAutoCutoff);
  const Vector<float> discounts(maxOrder, kKatzDiscount);
  Owned<katzTrainer> kt = new_katzTrainer_32_counts(maxOrder, static_cast<uint32_t>(counts->g[0]->S), nullptr, 0,
                                                    counts, k.data(), discounts.data(), 1.0F, 1.0F, 0, 1, 1);
  if (!kt) return lmNothingMade();
  Status added;
  const bool ordered = forEachTable(*counts, maxOrder, [&](const ngramTable& table) {
    added = addKatzTable(kt.get(), &table, cutoffs, cutoffCount, addMissingContextNgrams);
    return added.ok();
  });
  VRN_TRY(std::move(added));
  if (!ordered) return lmNothingMade();
  *discounted = discountKatz(kt.get(), nullptr);
  return kt;
}

Owned<katzTrainer> counts_to_katz_lm(const ngramCounts* counts, uint16_t maxOrder, const float* cutoffs,
                                     uint16_t cutoffCount, uint8_t addMissingContextNgrams, zarn_lm_error* err) {
  if (!hasTables(counts) || maxOrder == 0) return nullptr;
  zarn_lm_error_clear(err);
  Status discounted;
  StatusOr<Owned<katzTrainer>> trained =
      trainKatzLm(counts, maxOrder, cutoffs, cutoffCount, addMissingContextNgrams, &discounted);
  lmErrorKeep(err, trained.ok() ? discounted : trained.status());
  return std::move(trained).valueOr(nullptr);
}

StatusOr<RcPtr<dynatrans>> accumulatorToTransducer(void* trainer, const char* path, uint8_t lmType, uint8_t pushWeights,
                                                   uint8_t smoothing, uint8_t skipTags) {
  if (!trainer) return lmFailure(kLmNoTrainer);
  const RcPtr<zarn_symtab> symbols = zarn_symtab_new(0);
  // What the model's computation says is superseded by the build that follows, which answers for both.
  Status computed;
  if (smoothing == kKneserNeyModel)
    computed = computeKnLm(static_cast<zarn_kn_lm*>(trainer), nullptr);
  else if (smoothing == kKatzModel)
    computed = discountKatz(static_cast<katzTrainer*>(trainer), nullptr);
  else
    return lmFailure(kLmUnknownModelType);
  RcPtr<dynatrans> fst = zarn_dynatrans_new(symbols.get(), symbols.get());
  if (!fst) return computed.ok() ? lmNothingMade() : std::move(computed);
  if (!buildLmFromModel(trainer, path, lmType, fst.get(), smoothing, skipTags).ok()) {
    return lmFailure(kLmNothingBuilt);
  }
  if (pushWeights && !zarn_push_weights(*fst)) return lmFailure(kLmNothingBuilt);
  return fst;
}

RcPtr<dynatrans> lm_accumulator_to_transducer(void* trainer, const char* path, uint8_t lmType, uint8_t pushWeights,
                                              uint8_t smoothing, uint8_t skipTags, zarn_lm_error* err) {
  StatusOr<RcPtr<dynatrans>> made = accumulatorToTransducer(trainer, path, lmType, pushWeights, smoothing, skipTags);
  if (made.ok()) zarn_lm_error_clear(err);
  lmErrorKeep(err, made.status());
  return std::move(made).valueOr(nullptr);
}

}  // namespace vrn
