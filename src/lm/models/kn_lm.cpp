#include "lm/models/kn_lm.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/base/console.h"
#include "lm/words/lm_files.h"

namespace vrn {
namespace {

constexpr uint64_t kAbsent = UINT64_MAX;

std::string_view key64(const uint64_t& value) { return {reinterpret_cast<const char*>(&value), sizeof value}; }

void tableIndexError(const char* operation, const char* what, uint64_t value, uint64_t n) {
  if (n > 0) check_lm_index(operation, what, value, kAbsent, n - 1);
}

// A term whose denominator is 0 (a count cut away, or no "<s>") contributes nothing.
double ratio(double numerator, double denominator) { return denominator == 0 ? 0 : numerator / denominator; }

double countAt(const CountTables& t, uint64_t w1, uint64_t key) {
  const CountTables::Kind* table = t.at(w1);
  if (!table) return 0;
  const double* value = table->lookup(key64(key));
  return value ? *value : 0;
}

bool hasCount(const CountTables& t, uint64_t w1, uint64_t key) { return kn_table_has(t, w1, key); }

void addTo(CountTables& t, uint64_t w1, uint64_t key, double amount) { kn_table_add(t, w1, key, amount); }

// The ids of the tokens of a sentence, entered into the vocabulary up to the first one that has no slot in the per-word
// arrays, which ends the list: the words after it are neither counted nor known.
Vector<uint32_t> tokenIds(zarn_kn_lm& lm, const char* sentence) {
  Vector<uint32_t> ids;
  const char* at = sentence;
  String word;
  while (*at) {
    while (*at == ' ') ++at;
    const char* end = at;
    while (*end && *end != ' ') ++end;
    if (end > at) {
      word.assign(at, end);
      ids.push_back(add_word_32(lm.vocab.get(), word.c_str(), nullptr));
      if (ids.back() == kNoId || ids.back() >= lm.d) break;
    }
    at = end;
  }
  return ids;
}

// Ids refused by the vocabulary, or beyond the room that the arrays were made for.
bool usable(const zarn_kn_lm& lm, uint32_t id, const char* adder) {
  if (id != kNoId && id < lm.d) return true;
  tableIndexError("set_lm_u64hash", "w1", id == kNoId ? kAbsent : id, lm.d);
  printOut("Error! Failed in %s\n", adder);
  return false;
}

uint32_t bosId(const zarn_kn_lm& lm) { return lm.vocab->bosId; }
uint32_t eosId(const zarn_kn_lm& lm) { return lm.vocab->eosId; }
uint64_t wordCount(const zarn_kn_lm& lm) { return lm.vocab->count; }
// The words that have a slot in the per-word arrays, and so a unigram line.
uint64_t wordLines(const zarn_kn_lm& lm) { return std::min<uint64_t>(wordCount(lm), lm.d); }

// "<s>" first, then the other ids ascending.
template <typename Fn>
void forEachUnigram(const zarn_kn_lm& lm, Fn&& fn) {
  const uint32_t bos = bosId(lm);
  const uint64_t w = std::min<uint64_t>(wordCount(lm), lm.d);
  if (bos != kNoId && bos < w) fn(bos);
  for (uint32_t id = 0; id < w; ++id)
    if (id != bos) fn(id);
}

class ModelOutput {
 public:
  ModelOutput(zarn_kn_lm& lm, ByteStream* stream) : lm_(lm), stream_(stream) {
    if (stream_) return;
    // The in-memory model is rebuilt from the current counts, never merged with an earlier one.
    for (int k = 0; k < 3; ++k) {
      lm_.modelSize[k] = lm_.d;
      lm_.logProb[k].assign(lm_.d, kLmLogZero);
      lm_.backoff[k].assign(lm_.d, kLmLogZero);
    }
    lm_.bigramIndex.clear();
    lm_.trigramIndex.clear();
  }

  bool inMemory() const { return stream_ == nullptr; }

  ByteStream* stream() const { return stream_; }
  const char* word(uint64_t id) const { return lm_.vocab->word(static_cast<uint32_t>(id)); }

  void unigram(uint32_t w, double lp, double bow, bool withWeights) {
    if (inMemory()) {
      lm_.logProb[0][w] = lp;
      lm_.backoff[0][w] = bow;
      return;
    }
    const uint64_t id = w;
    kn_print_arpa_line(*stream_, lm_, &id, 1, lp, withWeights ? bow : kLmLogZero);
  }

  // False when the n-gram cannot be indexed.
  bool ngram(uint16_t n, const uint64_t* ids, double lp, double bow) {
    if (!inMemory()) {
      kn_print_arpa_line(*stream_, lm_, ids, n, lp, bow);
      return true;
    }
    if (ids[0] >= lm_.d) {
      tableIndexError("set_lm_u64hash", "w1", ids[0], lm_.d);
      return false;
    }
    const int k = n - 1;
    FirstWordTables<u64hash>& index = n == 2 ? lm_.bigramIndex : lm_.trigramIndex;
    const uint64_t key = n == 2 ? ids[1] : ids[1] * lm_.d + ids[2];
    u64hash& table = index.make(ids[0]);
    if (table.lookup(key64(key))) {
      if (n == 2)
        printOut("Error! 2-gram index already in lm: %s %s\n", word(ids[0]), word(ids[1]));
      else
        printOut("Error! 3-gram index already in lm: %s %s %s\n", word(ids[0]), word(ids[1]), word(ids[2]));
      return true;
    }
    const uint64_t slot = next_[k]++;
    if (slot >= lm_.modelSize[k]) {
      lm_.modelSize[k] = 2 * slot + 1;
      lm_.logProb[k].resize(lm_.modelSize[k], kLmLogZero);
      lm_.backoff[k].resize(lm_.modelSize[k], kLmLogZero);
    }
    lm_.logProb[k][slot] = lp;
    lm_.backoff[k][slot] = bow;
    table.insert(key64(key), slot);
    return true;
  }

 private:
  zarn_kn_lm& lm_;
  ByteStream* stream_;
  uint64_t next_[3] = {};
};

Owned<zarn_kn_lm> makeModel(uint16_t order, Owned<lm_wordlist> vocab, uint64_t followSlots) {
  if (!vocab) return nullptr;
  Owned<zarn_kn_lm> lm = makeOwned<zarn_kn_lm>();
  const uint64_t d = vocab->allocated;
  lm->vocab = std::move(vocab);
  lm->d = d;
  lm->order = order;
  lm->uni.assign(d, 0);
  lm->nPrecede.assign(d, 0);
  lm->nFollow.assign(std::max(followSlots, d), 0);
  lm->nMiddle.assign(std::max(followSlots, d), 0);
  for (auto* t : {&lm->bi, &lm->tri, &lm->nPrecede2, &lm->nFollow2}) *t = CountTables(d, kFirstCountBuckets);
  // Every table of one first word starts small and grows with its n-grams, so that the memory follows the data.
  for (auto* t : {&lm->biSet, &lm->triSet, &lm->bigramIndex, &lm->trigramIndex})
    *t = FirstWordTables<u64hash>(d, kFirstIndexBuckets);
  for (int k = 0; k < 3; ++k) {
    lm->modelSize[k] = d;
    lm->logProb[k].assign(d, kLmLogZero);
    lm->backoff[k].assign(d, kLmLogZero);
  }
  return lm;
}

}  // namespace

bool kn_table_has(const CountTables& t, uint64_t w1, uint64_t key) {
  const CountTables::Kind* table = t.at(w1);
  return table && table->lookup(key64(key));
}

void kn_table_add(CountTables& t, uint64_t w1, uint64_t key, double amount) {
  CountTables::Kind& table = t.make(w1);
  if (double* value = table.lookup(key64(key)))
    *value += amount;
  else
    table.insert(key64(key), amount);
}

double* kn_table_find(CountTables& t, uint64_t w1, uint64_t key) {
  return t.at(w1) ? t.make(w1).lookup(key64(key)) : nullptr;
}

void kn_set_insert(FirstWordTables<u64hash>& t, uint64_t w1, uint64_t key, uint64_t value) {
  t.make(w1).insert(key64(key), value);
}

void check_lm_index(const char* name, const char* what, uint64_t value, uint64_t min, uint64_t max) {
  if (min != kAbsent && value < min)
    printOut("ERROR (%s): Array index too small %s=%" PRIu64 " (min should be %" PRIu64 ")\n", name, what, value, min);
  if (max != kAbsent && value > max)
    printOut("ERROR (%s): Array index too large %s=%" PRIu64 " (max should be %" PRIu64 ")\n", name, what, value, max);
}

void kn_print_arpa_line(ByteStream& stream, const zarn_kn_lm& lm, const uint64_t* ids, uint16_t n, double lp,
                        double bow) {
  streamPrint(stream, "%.6f", lp);
  for (uint16_t i = 0; i < n; ++i) streamPrint(stream, " %s", lm.vocab->word(static_cast<uint32_t>(ids[i])));
  if (bow > kLmLogZero) streamPrint(stream, " %.6f", bow);
  streamPrint(stream, "\n");
}

double zarn_lm_log10(double x) { return x > 1e-31 ? std::log10(x) : kLmLogZero; }

bool is_listen_or_how(const char* word) {
  return word && (std::strcmp(word, "listen") == 0 || std::strcmp(word, "how") == 0);
}

Owned<zarn_kn_lm> zarn_kn_lm_new(uint16_t order, uint32_t dictSize, const char* countsPath, uint8_t binaryCounts,
                                 const ngramCounts* counts) {
  if (dictSize == 0) {
    printOut("Error! dict_size must be >= 0\n");
    return nullptr;
  }
  if (countsPath && counts) {
    printOut("Error! You cannot specify counts file and counts structure at the same time\n");
    return nullptr;
  }
  Owned<lm_wordlist> vocab = wordlist_for_counts_32(dictSize, countsPath, binaryCounts, counts);
  if (!vocab) return nullptr;
  const uint64_t slots = 5 * static_cast<uint64_t>(vocab->allocated) + 1;
  return makeModel(order, std::move(vocab), slots);
}

Owned<zarn_kn_lm> zarn_kn_lm_new_size(uint16_t order, uint32_t dictSize) {
  return zarn_kn_lm_new(order, dictSize, nullptr, 0, nullptr);
}

Owned<zarn_kn_lm> zarn_kn_lm_new_counts(uint16_t order, uint32_t dictSize, const ngramCounts* counts) {
  return zarn_kn_lm_new(order, dictSize, nullptr, 0, counts);
}

Owned<zarn_kn_lm> zarn_kn_lm_new_words(uint16_t order, uint32_t n, const char* const* words) {
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(order, n);
  if (!lm) return nullptr;
  for (uint32_t i = 0; i < n; ++i) add_word_32(lm->vocab.get(), words[i], nullptr);
  return lm;
}

void zarn_lm_add_word(zarn_kn_lm* lm, const char* word, uint8_t count) {
  if (!lm) return;
  const uint32_t id = add_word_32(lm->vocab.get(), word, nullptr);
  if (count && usable(*lm, id, "zarn_lm_add_word")) lm->uni[id] += 1;
}

void zarn_lm_add_data_unigram(zarn_kn_lm* lm, const char* sentence) {
  if (!lm || !sentence) return;
  for (const uint32_t w : tokenIds(*lm, sentence)) {
    if (!usable(*lm, w, "zarn_lm_add_data_unigram")) return;
    lm->uni[w] += 1;
  }
}

void zarn_lm_add_data_kn_bigram(zarn_kn_lm* lm, const char* sentence, uint8_t countUnigrams) {
  if (!lm || !sentence) return;
  uint32_t prev = kNoId;
  for (const uint32_t w : tokenIds(*lm, sentence)) {
    if (!usable(*lm, w, "zarn_lm_add_data_kn_bigram")) return;
    if (countUnigrams) lm->uni[w] += 1;
    if (prev != kNoId) {
      if (double* count = kn_table_find(lm->bi, prev, w)) {
        *count += 1;
      } else {
        lm->nBigrams += 1;
        lm->nFollow[prev] += 1;
        lm->nPrecede[w] += 1;
        addTo(lm->bi, prev, w, 1);
        lm->biSet.make(prev).insert(key64(static_cast<uint64_t>(w)), prev * lm->d + w);
      }
    }
    prev = w;
  }
}

void zarn_lm_add_data_kn_trigram(zarn_kn_lm* lm, const char* sentence) {
  if (!lm || !sentence) return;
  zarn_lm_add_data_kn_bigram(lm, sentence, 0);
  const uint64_t n = lm->d;
  uint32_t prev = kNoId;
  uint32_t prev2 = kNoId;
  for (const uint32_t w : tokenIds(*lm, sentence)) {
    if (!usable(*lm, w, "zarn_lm_add_data_kn_trigram")) return;
    lm->uni[w] += 1;
    if (prev != kNoId && prev2 == kNoId) {
      // The sentence opening is a new left context of its first bigram every time.
      lm->nMiddle[prev] += 1;
      addTo(lm->nPrecede2, prev, w, 1);
    }
    if (prev2 != kNoId) {
      const uint64_t key = prev * n + w;
      if (double* count = kn_table_find(lm->tri, prev2, key)) {
        *count += 1;
      } else {
        addTo(lm->nPrecede2, prev, w, 1);
        addTo(lm->nFollow2, prev2, prev, 1);
        lm->nMiddle[prev] += 1;
        lm->triSet.make(prev2).insert(key64(key), key);
        addTo(lm->tri, prev2, key, 1);
      }
    }
    prev2 = prev;
    prev = w;
  }
}

void zarn_lm_add_data_kn(zarn_kn_lm* lm, const char* sentence) {
  if (!lm || !sentence) return;
  switch (lm->order) {
    case 1:
      zarn_lm_add_data_unigram(lm, sentence);
      break;
    case 2:
      zarn_lm_add_data_kn_bigram(lm, sentence, 1);
      break;
    case 3:
      zarn_lm_add_data_kn_trigram(lm, sentence);
      break;
    default:
      printOut("ERROR: %hu-gram models are not allowed\n", lm->order);
  }
}

Status addKnSentence(zarn_kn_lm* lm, const char* sentence) {
  return lmGuarded([&] {
    zarn_lm_add_data_kn(lm, sentence);
    return Status();
  });
}

double get_lm_dhash2(const CountTables& t, uint64_t w1, uint64_t w2, uint8_t* found) {
  *found = 0;
  if (w1 >= t.size() || w2 == kAbsent) {
    tableIndexError("get_lm_dhash2", "w1", w1, t.size());
    return -1;
  }
  if (!hasCount(t, w1, w2)) return -1;
  *found = 1;
  return countAt(t, w1, w2);
}

double get_lm_dhash3(const CountTables& t, uint64_t w1, uint64_t w2, uint64_t w3, uint8_t* found) {
  *found = 0;
  const uint64_t n = t.size();
  if (w1 >= n || w2 >= n || w3 == kAbsent) {
    tableIndexError("get_lm_dhash3", w1 >= n ? "w1" : "w2", w1 >= n ? w1 : w2, n);
    return 0;
  }
  if (!hasCount(t, w1, w2 * n + w3)) return 0;
  *found = 1;
  return countAt(t, w1, w2 * n + w3);
}

uint64_t kn_bigram_slot(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2) {
  const u64hash* table = lm.bigramIndex.at(w1);
  return table ? table->find(key64(w2)) : kAbsent;
}

uint64_t kn_trigram_slot(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2, uint64_t w3) {
  const u64hash* table = lm.trigramIndex.at(w1);
  const uint64_t key = w2 * lm.d + w3;
  return table ? table->find(key64(key)) : kAbsent;
}

Status computeKnUnigrams(zarn_kn_lm* lm, ByteStream* stream) {
  ModelOutput out(*lm, stream);
  const uint64_t w = wordCount(*lm);
  double total = 0;
  forEachUnigram(*lm, [&](uint32_t id) { total += lm->uni[id]; });
  const auto logProb = [&](uint32_t id) {
    if (id == bosId(*lm)) return kLmLogZero;
    return lm->uni[id] > 0 ? zarn_lm_log10(ratio(lm->uni[id], total)) : zarn_lm_log10(lm->discount / w);
  };
  double mass = 0;
  forEachUnigram(*lm, [&](uint32_t id) {
    const double lp = logProb(id);
    if (out.inMemory()) out.unigram(id, lp, kLmLogZero, false);
    if (id != eosId(*lm)) mass += std::pow(10.0, lp);
  });
  lmPrint(out.stream(), "\n\\data\\\nngram 1=%" PRIu64 "\n\n\\1-grams:\n", wordLines(*lm));
  Status result;
  forEachUnigram(*lm, [&](uint32_t id) {
    if (!result.ok()) return;
    double lp = logProb(id);
    if (id == eosId(*lm)) {
      if (mass > 1.0) {
        printOut("Error! Total unigram probabilities is greater than 1.0. This could be a serious bug\n");
        flushOut();
        result = lmFailure(kLmUnigramsAboveOne);
        return;
      }
      lp = zarn_lm_log10(1 - mass);
    }
    out.unigram(id, lp, kLmLogZero, false);
  });
  if (result.ok()) lmPrint(out.stream(), "\n\\end\\\n");
  return result;
}

// Each counted bigram, its followers in the order of their ids: the discounted count, and the continuation share of
// the follower in the mass that the discount set free. False when the in-memory model cannot take one.
bool writeKnBigramLines(const zarn_kn_lm& lm, ModelOutput& out) {
  const double total = static_cast<double>(lm.nBigrams);
  const double d = lm.discount;
  const uint64_t w = std::min<uint64_t>(wordCount(lm), lm.d);
  Vector<uint64_t> followers;
  for (uint64_t w1 = 0; w1 < w; ++w1) {
    const CountTables::Kind* table = lm.bi.at(w1);
    if (!table) continue;
    followers.clear();
    table->forEach([&](const KnCounts::Entry& entry) {
      const uint64_t w2 = entry.key;
      if (w2 < w) followers.push_back(w2);
    });
    std::sort(followers.begin(), followers.end());
    for (const uint64_t w2 : followers) {
      const double c1 = lm.uni[w1];
      const float gamma = static_cast<float>(ratio(d * lm.nFollow[w1], c1));
      const float delta = static_cast<float>(ratio(std::max(countAt(lm.bi, w1, w2) - d, 0.0), c1));
      const double p = ratio(lm.nPrecede[w2], total) * gamma + delta;
      const uint64_t ids[2] = {w1, w2};
      if (!out.ngram(2, ids, zarn_lm_log10(p), kLmLogZero)) return false;
    }
  }
  return true;
}

Status computeKnBigrams(zarn_kn_lm* lm, ByteStream* stream) {
  ModelOutput out(*lm, stream);
  const double total = static_cast<double>(lm->nBigrams);
  const double d = lm->discount;
  const auto logProb = [&](uint32_t id) {
    return lm->nPrecede[id] > 0 && id != bosId(*lm) ? zarn_lm_log10(ratio(lm->nPrecede[id], total)) : kLmLogZero;
  };
  const auto weight = [&](uint32_t id) {
    return lm->uni[id] > 0 ? zarn_lm_log10(d * lm->nFollow[id] / lm->uni[id]) : kLmLogZero;
  };
  double mass = 0;
  forEachUnigram(*lm, [&](uint32_t id) {
    if (out.inMemory()) out.unigram(id, logProb(id), weight(id), true);
    if (id != eosId(*lm)) mass += std::pow(10.0, logProb(id));
  });
  lmPrint(out.stream(), "\n\\data\\\nngram 1=%" PRIu64 "\nngram 2=%" PRIu64 "\n\n\\1-grams:\n", wordLines(*lm),
          lm->nBigrams);
  forEachUnigram(*lm, [&](uint32_t id) {
    if (id == eosId(*lm) && mass > 1.0) {
      printOut("Error! Unigram probabilities do not sum to 1.0. This could be a serious bug\n");
      flushOut();
    }
    out.unigram(id, logProb(id), weight(id), true);
  });
  lmPrint(out.stream(), "\n\\2-grams:\n");
  if (!writeKnBigramLines(*lm, out)) {
    printOut("Error! Failed in backoff_kn_bigramModel\n");
    return lmFailure(kLmStoreFailed);
  }
  lmPrint(out.stream(), "\n\\end\\\n");
  return DataFlowRC::Ok;
}

// The trigrams that get a line: counted, and with their first two words counted too.
uint64_t trigramLines(const zarn_kn_lm& lm) {
  const uint64_t n = lm.d;
  uint64_t trigrams = 0;
  for (uint64_t w1 = 0; w1 < n; ++w1)
    if (const u64hash* set = lm.triSet.at(w1))
      set->forEach([&](const u64hash::Entry& entry) {
        trigrams += hasCount(lm.tri, w1, entry.value) && hasCount(lm.bi, w1, entry.value / n) ? 1 : 0;
      });
  return trigrams;
}

// The interpolated bigram probability of w2 after w1, in a trigram model.
double interpolatedBigram(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2) {
  const double total = static_cast<double>(lm.nBigrams);
  const double d = lm.discount;
  const double middle = lm.nMiddle[w1];
  return ratio(std::max(countAt(lm.nPrecede2, w1, w2) - d, 0.0), middle) +
         ratio(d * lm.nFollow[w1], middle) * ratio(lm.nPrecede[w2], total);
}

Status writeKnTrigramModelBigrams(const zarn_kn_lm& lm, ModelOutput& out) {
  const uint64_t n = lm.d;
  lmPrint(out.stream(), "\n\\2-grams:\n");
  for (uint64_t w1 = 0; w1 < n; ++w1) {
    const u64hash* set = lm.biSet.at(w1);
    if (!set) continue;
    bool failed = false;
    set->forEach([&](const u64hash::Entry& entry) {
      if (failed) return;
      const uint64_t w2 = entry.value - w1 * n;
      if (!hasCount(lm.bi, w1, w2)) {
        printOut("NOT FOUND NOT FOUND\n");
        return;
      }
      const double c12 = countAt(lm.bi, w1, w2);
      const uint64_t ids[2] = {w1, w2};
      if (!out.ngram(2, ids, zarn_lm_log10(interpolatedBigram(lm, w1, w2)),
                     zarn_lm_log10(ratio(countAt(lm.nFollow2, w1, w2), c12))))
        failed = true;
    });
    if (failed) {
      printOut("Error2! Failed in backoff_kn_trigramModel\n");
      return lmFailure(kLmStoreFailed);
    }
  }
  return DataFlowRC::Ok;
}

Status writeKnTrigrams(const zarn_kn_lm& lm, ModelOutput& out) {
  const uint64_t n = lm.d;
  lmPrint(out.stream(), "\n\\3-grams:\n");
  for (uint64_t w1 = 0; w1 < n; ++w1) {
    const u64hash* set = lm.triSet.at(w1);
    if (!set) continue;
    bool failed = false;
    set->forEach([&](const u64hash::Entry& entry) {
      if (failed) return;
      const uint64_t w2 = entry.value / n;
      const uint64_t w3 = entry.value % n;
      if (!hasCount(lm.tri, w1, entry.value)) {
        printOut("ERROR: Trigram does not really exist!\n");
        return;
      }
      if (!hasCount(lm.bi, w1, w2)) return;
      const double c12 = countAt(lm.bi, w1, w2);
      const double p = ratio(std::max(countAt(lm.tri, w1, entry.value) - 1, 0.0), c12) +
                       ratio(countAt(lm.nFollow2, w1, w2), c12) * interpolatedBigram(lm, w2, w3);
      const uint64_t ids[3] = {w1, w2, w3};
      if (!out.ngram(3, ids, zarn_lm_log10(p), kLmLogZero)) failed = true;
    });
    if (failed) {
      printOut("Error! Failed in backoff_kn_trigramModel\n");
      return lmFailure(kLmStoreFailed);
    }
  }
  return DataFlowRC::Ok;
}

Status computeKnTrigrams(zarn_kn_lm* lm, ByteStream* stream) {
  ModelOutput out(*lm, stream);
  const double total = static_cast<double>(lm->nBigrams);
  const double d = lm->discount;
  const uint64_t trigrams = trigramLines(*lm);
  const auto seen = [&](uint32_t id) {
    return lm->nPrecede[id] > 0 && lm->nMiddle[id] > 0 && lm->nFollow[id] > 0 && id != bosId(*lm);
  };
  const auto weight = [&](uint32_t id) {
    return lm->nMiddle[id] > 0 ? zarn_lm_log10(d * lm->nFollow[id] / lm->nMiddle[id]) : kLmLogZero;
  };

  double mass = 0;
  forEachUnigram(*lm, [&](uint32_t id) {
    const double lp = seen(id) ? zarn_lm_log10(ratio(lm->nPrecede[id], total)) : kLmLogZero;
    if (out.inMemory()) out.unigram(id, lp, weight(id), true);
    if (id != eosId(*lm)) mass += std::pow(10.0, lp);
  });
  lmPrint(out.stream(), "\n\\data\\\nngram 1=%" PRIu64 "\nngram 2=%" PRIu64 "\nngram 3=%" PRIu64 "\n\n\\1-grams:\n",
          wordLines(*lm), lm->nBigrams, trigrams);
  forEachUnigram(*lm, [&](uint32_t id) {
    double lp = kLmLogZero;
    if (seen(id)) {
      lp = zarn_lm_log10(ratio(lm->nPrecede[id], total));
    } else if (id == eosId(*lm)) {
      if (mass > 1.0) {
        printOut("Error! Unigram probabilities do not sum to 1.0. This could be a serious bug\n");
        flushOut();
      } else {
        lp = zarn_lm_log10(1 - mass);
      }
    }
    out.unigram(id, lp, weight(id), true);
  });

  VRN_TRY(writeKnTrigramModelBigrams(*lm, out));
  VRN_TRY(writeKnTrigrams(*lm, out));
  lmPrint(out.stream(), "\n\\end\\\n");
  return DataFlowRC::Ok;
}

Status computeKnLm(zarn_kn_lm* lm, ByteStream* stream) {
  if (!lm || lm->order < 1 || lm->order > 3) return lmFailure(kLmBadOrder);
  if (lm->order == 1) return computeKnUnigrams(lm, stream);
  if (lm->order == 2) return computeKnBigrams(lm, stream);
  return computeKnTrigrams(lm, stream);
}

void backoff_kn_unigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err) {
  lmErrorKeep(err, computeKnUnigrams(lm, stream));
}
void backoff_kn_bigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err) {
  lmErrorKeep(err, computeKnBigrams(lm, stream));
}
void backoff_kn_trigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err) {
  lmErrorKeep(err, computeKnTrigrams(lm, stream));
}

void zarn_kn_lm_write(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  lmErrorKeep(err, computeKnLm(lm, stream));
}

int32_t zarn_kn_lm_write_counts(zarn_kn_lm* lm, const char* path) {
  if (!lm) return -1;
  if (lm->order < 1 || lm->order > 3) return -2;
  if (!path) return 1;
  LmWriter file;
  if (!file.open(path, "w")) {
    consolePrint(Console::Err, "Could not create: %s\n", path);
    return -3;
  }
  const uint64_t n = lm->d;
  const auto word = [&](uint64_t id) { return lm->vocab->word(static_cast<uint32_t>(id)); };
  const uint64_t w = std::min<uint64_t>(wordCount(*lm), n);
  for (uint64_t id = 0; id < w; ++id) file.print("%s %.6f\n", word(id), lm->uni[id]);
  for (uint64_t w1 = 0; lm->order >= 2 && w1 < n; ++w1)
    if (const u64hash* set = lm->biSet.at(w1))
      set->forEach([&](const u64hash::Entry& entry) {
        const uint64_t w2 = entry.value - w1 * n;
        file.print("%s %s %.6f\n", word(w1), word(w2), countAt(lm->bi, w1, w2));
      });
  for (uint64_t w1 = 0; lm->order == 3 && w1 < n; ++w1)
    if (const u64hash* set = lm->triSet.at(w1))
      set->forEach([&](const u64hash::Entry& entry) {
        file.print("%s %s %s %.6f\n", word(w1), word(entry.value / n), word(entry.value % n),
                   countAt(lm->tri, w1, entry.value));
      });
  if (!file.close()) {
    consolePrint(Console::Err, "Could not create: %s\n", path);
    return -3;
  }
  return 1;
}

}  // namespace vrn
