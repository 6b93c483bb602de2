// The interpolated Kneser-Ney trainer of orders 1 to 3, with an absolute discount of 1.
//
// Sentences (words separated by blanks; callers write "<s>" and "</s>" themselves) or single counts are accumulated
// into raw counts and the continuation counts of the smoothing. Each sentence opening counts as a new left context of
// its first bigram. The model is then written as ARPA text, or kept in memory as per-order tables of log10
// probabilities and back-off weights. Word ids index every per-word array, which is sized for the vocabulary's room at
// creation; a word beyond it ends the processing of its sentence with a message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/base/maps.h"
#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/stream/byte_stream.h"
#include "core/util/lm_error.h"
#include "lm/words/word_list.h"

namespace vrn {

struct ngramCounts;

inline constexpr double kLmLogZero = -30.999999;

// One table per first word, made on first use. Bigrams are kept under the key w2, trigrams under w2*N + w3.
template <typename Table>
class FirstWordTables {
 public:
  using Kind = Table;
  FirstWordTables(uint64_t n, uint64_t expected) : tables_(n), expected_(expected) {}
  uint64_t size() const { return tables_.size(); }
  const Table* at(uint64_t w1) const { return w1 < tables_.size() ? tables_[w1].get() : nullptr; }
  Table& make(uint64_t w1) {
    if (!tables_[w1]) tables_[w1] = std::make_unique<Table>(expected_);
    return *tables_[w1];
  }
  void clear() {
    for (auto& table : tables_) table.reset();
  }

 private:
  Vector<std::unique_ptr<Table>> tables_;
  uint64_t expected_;
};

// The counts of the n-grams of one first word, under their 64-bit keys. Only their look-ups matter, never their order,
// so a plain growing table serves: the many words with few followers cost little, and the few with many stay fast.
class KnCounts {
 public:
  struct Entry {
    uint64_t key;
    double value;
  };

  explicit KnCounts(uint64_t expected) { counts_.reserve(expected); }
  double* lookup(std::string_view key) {
    const auto found = counts_.find(load(key));
    return found == counts_.end() ? nullptr : &found->second;
  }
  const double* lookup(std::string_view key) const {
    const auto found = counts_.find(load(key));
    return found == counts_.end() ? nullptr : &found->second;
  }
  double* insert(std::string_view key, double value) { return &(counts_[load(key)] = value); }
  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const auto& [key, value] : counts_) fn(Entry{key, value});
  }

 private:
  static uint64_t load(std::string_view key) {
    uint64_t value = 0;
    std::memcpy(&value, key.data(), std::min(key.size(), sizeof value));
    return value;
  }

  HashMap<uint64_t, double> counts_;
};
using CountTables = FirstWordTables<KnCounts>;
inline constexpr uint64_t kFirstCountBuckets = 8;   // Room that a new table of counts starts with.
inline constexpr uint64_t kFirstIndexBuckets = 12;  // The sets of seen n-grams and the look-up tables, which grow.

struct zarn_kn_lm {
  Owned<lm_wordlist> vocab;
  uint64_t d = 0;  // Per-word arrays and first-word tables.
  Vector<double> uni;
  CountTables bi{0, kFirstCountBuckets};
  CountTables tri{0, kFirstCountBuckets};
  FirstWordTables<u64hash> biSet{0, kFirstIndexBuckets};
  FirstWordTables<u64hash> triSet{0, kFirstIndexBuckets};
  Vector<double> nFollow;
  uint64_t nBigrams = 0;
  Vector<double> nPrecede;
  Vector<double> nMiddle;
  CountTables nPrecede2{0, kFirstCountBuckets};
  CountTables nFollow2{0, kFirstCountBuckets};
  double discount = 1.0;
  uint16_t order = 0;
  uint64_t modelSize[3] = {};
  Vector<double> backoff[3];
  Vector<double> logProb[3];
  FirstWordTables<u64hash> bigramIndex{0, kFirstIndexBuckets};
  FirstWordTables<u64hash> trigramIndex{0, kFirstIndexBuckets};
};

Owned<zarn_kn_lm> zarn_kn_lm_new(uint16_t order, uint32_t dictSize, const char* countsPath, uint8_t binaryCounts,
                                 const ngramCounts* counts);
Owned<zarn_kn_lm> zarn_kn_lm_new_size(uint16_t order, uint32_t dictSize);
Owned<zarn_kn_lm> zarn_kn_lm_new_counts(uint16_t order, uint32_t dictSize, const ngramCounts* counts);
Owned<zarn_kn_lm> zarn_kn_lm_new_words(uint16_t order, uint32_t n, const char* const* words);

void zarn_lm_add_data_kn(zarn_kn_lm* lm, const char* sentence);
// The same, answering kLmOutOfMemory when memory runs out, after which the model is only to be freed.
Status addKnSentence(zarn_kn_lm* lm, const char* sentence);
void zarn_lm_add_data_kn_bigram(zarn_kn_lm* lm, const char* sentence, uint8_t countUnigrams);
void zarn_lm_add_data_kn_trigram(zarn_kn_lm* lm, const char* sentence);
void zarn_lm_add_data_unigram(zarn_kn_lm* lm, const char* sentence);
void zarn_lm_add_word(zarn_kn_lm* lm, const char* word, uint8_t count);

// Compute the model of order 1, 2 or 3: as ARPA text to the stream, or without one into the in-memory model, which
// each build starts afresh. kLmUnigramsAboveOne when order-1 probabilities exceed 1, kLmStoreFailed when an n-gram
// cannot be indexed.
Status computeKnUnigrams(zarn_kn_lm* lm, ByteStream* stream);
Status computeKnBigrams(zarn_kn_lm* lm, ByteStream* stream);
Status computeKnTrigrams(zarn_kn_lm* lm, ByteStream* stream);
// kLmBadOrder for an order outside 1..3, else the builder of the order.
Status computeKnLm(zarn_kn_lm* lm, ByteStream* stream);

// The same, keeping a failure in the record; the last clears it first.
void backoff_kn_unigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err);
void backoff_kn_bigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err);
void backoff_kn_trigramModel(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err);
void zarn_kn_lm_write(zarn_kn_lm* lm, ByteStream* stream, zarn_lm_error* err);

// The raw counts as a text count file: -1 for no model, -2 for a bad order, -3 when the file cannot be created or
// written; 1 otherwise, also for no path.
int32_t zarn_kn_lm_write_counts(zarn_kn_lm* lm, const char* path);

// Count look-ups: -1 (bigrams) or 0 (trigrams) and found 0 when absent or out of range.
double get_lm_dhash2(const CountTables& t, uint64_t w1, uint64_t w2, uint8_t* found);
double get_lm_dhash3(const CountTables& t, uint64_t w1, uint64_t w2, uint64_t w3, uint8_t* found);
// A first-word table's entry under the key (w2, or w2*N + w3): whether there is one, and adding to it (from 0).
bool kn_table_has(const CountTables& t, uint64_t w1, uint64_t key);
void kn_table_add(CountTables& t, uint64_t w1, uint64_t key, double amount);
double* kn_table_find(CountTables& t, uint64_t w1, uint64_t key);  // Null when absent.
void kn_set_insert(FirstWordTables<u64hash>& t, uint64_t w1, uint64_t key, uint64_t value);
// The in-memory slot of an n-gram, or all ones.
uint64_t kn_bigram_slot(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2);
uint64_t kn_trigram_slot(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2, uint64_t w3);

// One ARPA n-gram line, as both Kneser-Ney writers print it: the log10 probability, the words, and the back-off
// weight when it is above log 0, separated by single blanks.
void kn_print_arpa_line(ByteStream& stream, const zarn_kn_lm& lm, const uint64_t* ids, uint16_t n, double lp,
                        double bow);

void check_lm_index(const char* name, const char* what, uint64_t value, uint64_t min, uint64_t max);
double zarn_lm_log10(double x);
bool is_listen_or_how(const char* word);

}  // namespace vrn
