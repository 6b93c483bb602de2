/*
 * Turns the counts of a trainer into a back-off model in ARPA text, or writes the counts
 * themselves as lines of text. For the model, discountKatz prunes the counts, then goes up the
 * orders: each order's probabilities fix the back-off weights of the order below, which can then
 * be written. The stages share the trainer's tables and change them, marking pruned entries with a
 * count of -1 but leaving them in place, so readers of a table test is_writable_katz_ngram_32
 * before using an entry. Nnz must be recounted after any change of counts, because the writer
 * checks its number of lines against it. Shrinking is a separate step that renumbers entries and
 * repairs the tables of the orders next to them.
 */
#include "lm/katz/katz_writer.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/base/console.h"
#include "core/stream/file_streams.h"
#include "lm/words/lm_files.h"
#include "lm/words/trace_text.h"

namespace vrn {
namespace {

constexpr float kTiny = 1e-31f;
// Kept below 1 so that a history whose extensions take everything still leaves a little for
// backing off.
constexpr float kMaxProbability = 0.999f;
constexpr double kUnigramSlack = 1.0001;
constexpr float kLogZero = -30.999999f;
constexpr float kLogStart = -30.999998f;
// Its address stands for an empty higher order: writeKatzOrder then gets a non-null pointer and
// fails on the empty table before it reads a value.
constexpr float kNoProbabilities = 0;
constexpr double kNoRoomLeft = 1e-6;  // What rounding leaves of a history's mass when its extensions take it all.

// Written as a test for greater, so that zero, negative values and NaN all give the floor instead
// of reaching log10.
float logOf(float value) { return value > kTiny ? std::log10(value) : kLogZero; }

bool isStartWord(const katzTrainer& kt, uint32_t index) { return kt.wlist && index == kt.wlist->bosId; }

// An order 1 entry has no w, since its index is already the word id.
uint32_t lastWord(const katzTrainer& kt, uint16_t n, uint32_t index) {
  return n == 1 ? index : kt.ngrams[n - 1].w[index];
}

// The test of eosId against kNoId matters: an entry whose last word is unset also holds kNoId and
// would otherwise match a list that has no sentence end.
bool endsSentence(const katzTrainer& kt, uint16_t n, uint32_t index) {
  return kt.wlist && kt.wlist->eosId != kNoId && lastWord(kt, n, index) == kt.wlist->eosId;
}

// Needs n >= 2 and an entry whose prefix is set; callers test p against kNoId first, as it is used
// here as an index.
float prefixCount(const katzTrainer& kt, uint16_t n, uint32_t index) {
  const uint32_t prefix = kt.ngrams[n - 1].p[index];
  return kt.ngrams[n - 2].counts[prefix];
}

// Unigram probabilities: (count + delta) / total, normalised once more over what the model can give.
Status unigramProbabilities(katzTrainer& kt, Vector<float>& probabilities) {
  const katzNgrams32& unigrams = kt.ngrams[0];
  float sum = 0;
  for (uint32_t i = 0; i < unigrams.N; ++i) {
    // The clamp keeps a saturated count plus delta finite. Entries at 0 or -1 get no delta, so
    // words that were not counted stay at probability 0.
    if (unigrams.counts[i] > 0) sum += std::min(unigrams.counts[i] + kt.delta, kMaxCount);
  }
  for (uint32_t i = 0; i < unigrams.N; ++i) {
    if (!(sum > kTiny)) {
      // With no positive count at all, every word gets the same share, which also avoids dividing
      // by zero.
      probabilities[i] = 1.0f / static_cast<float>(unigrams.N);
    } else {
      probabilities[i] = unigrams.counts[i] > 0 ? std::min(unigrams.counts[i] + kt.delta, kMaxCount) / sum : 0.0f;
    }
  }
  // Summed in double, so that rounding alone cannot fail a good model.
  double total = 0;
  const auto startShare = static_cast<float>(std::pow(10.0f, kLogStart));
  // The start word enters with the tiny value it is written with, not its counted share, so its
  // mass goes to the other words. With counts of 2 for the start and 1 each for two words, and
  // delta 0, the shares are 0.5, 0.25 and 0.25; the total is about 0.5, and both words end at 0.5.
  for (uint32_t i = 0; i < unigrams.N; ++i) total += isStartWord(kt, i) ? startShare : probabilities[i];
  if (total > kUnigramSlack) {
    printOut("Error! Total unigram probabilities(%.6f) is greater than 1.0f. This could be a serious bug\n", total);
    return lmFailure(kLmUnigramsAboveOne);
  }
  const auto divisor = static_cast<float>(total);
  for (uint32_t i = 0; i < unigrams.N; ++i) {
    probabilities[i] = std::min(std::max(probabilities[i] / divisor, 0.0f), kMaxProbability);
  }
  return DataFlowRC::Ok;
}

// The probabilities of every order computed so far, as the model gives them to a reader: a written n-gram's own, and
// for any other the back-off weight of its history times the probability of its shorter form.
class BackedOff {
 public:
  explicit BackedOff(const katzTrainer& kt) : kt_(kt), probabilities_(kt.maxOrder) {}

  Vector<float>& of(uint16_t n) { return probabilities_[n - 1]; }

  // The weight that the written model carries for the history of order n (1 when it carries none).
  double weight(uint16_t n, uint32_t index) const {
    if (index == kNoId || n >= kt_.maxOrder) return 1;
    const katzNgrams32& table = kt_.ngrams[n - 1];
    if (index >= table.N || table.alphas.empty() || !is_writable_katz_ngram_32(&kt_, n, index)) return 1;
    if (!(table.alphas[index] > 1e-20f) || endsSentence(kt_, n, index)) return 1;
    return table.alphas[index];
  }

  // P(ids[n-1] | ids[0..n-2]).
  double probability(const uint32_t* ids, uint16_t n) const {
    if (n == 1) {
      if (ids[0] >= probabilities_[0].size()) return 0;
      return isStartWord(kt_, ids[0]) ? std::pow(10.0, double{kLogStart}) : probabilities_[0][ids[0]];
    }
    const uint32_t index = words2ngram(&kt_, ids, n, nullptr);
    if (index != kNoId && is_writable_katz_ngram_32(&kt_, n, index)) return probabilities_[n - 1][index];
    const uint32_t history = words2ngram(&kt_, ids, static_cast<uint16_t>(n - 1), nullptr);
    return weight(static_cast<uint16_t>(n - 1), history) * probability(ids + 1, static_cast<uint16_t>(n - 1));
  }

 private:
  const katzTrainer& kt_;
  Vector<Vector<float>> probabilities_;
};

// The words of entry `index` of order n, from its prefixes.
void idsOf(const katzTrainer& kt, uint16_t n, uint32_t index, uint32_t* ids) {
  for (uint16_t level = n; level >= 2; --level) {
    ids[level - 1] = kt.ngrams[level - 1].w[index];
    index = kt.ngrams[level - 1].p[index];
  }
  ids[0] = index;
}

// The probabilities of order P, then the back-off weights of order P-1: for each history, what its written
// extensions leave over what their shorter forms take, so that the history's probabilities add up to 1.
Status higherProbabilities(katzTrainer& kt, uint16_t P, BackedOff& model) {
  katzNgrams32& table = kt.ngrams[P - 1];
  katzNgrams32& lower = kt.ngrams[P - 2];
  Vector<float>& probabilities = model.of(P);
  for (uint32_t i = 0; i < table.N; ++i) {
    probabilities[i] = 0;
    // Comes before prefixCount, which would use the unset prefix as an index.
    if (table.p[i] == kNoId) continue;
    const float c = table.counts[i];
    const float prefix = prefixCount(kt, P, i);
    // A prefix occurs at least as often as any one extension, so a larger extension count means
    // inconsistent counts. Pruned entries hold -1 and pass.
    if (c > prefix) {
      printOut("Error! Current %u-gram count (%.6f) should never be larger than prefix %d-gram count (%.6f)\n", P, c,
               P - 1, prefix);
      return lmFailure(kLmLineCountMismatch);
    }
    if (prefix > kTiny) {
      // With a count of 3, a discount of 0.5 and a prefix count of 10 this gives 0.25. Where the
      // prefix count is zero or below, the probability stays 0.
      probabilities[i] = std::min(std::max(std::max(c - table.absDiscount, 0.0f) / prefix, 0.0f), kMaxProbability);
    }
  }
  Vector<float> childSums(lower.N, 0.0f);
  for (uint32_t i = 0; i < table.N; ++i) {
    if (table.p[i] < lower.N) childSums[table.p[i]] += probabilities[i];
  }
  for (uint32_t j = 0; j < lower.N; ++j) printOut("j=%" PRIu32 " pCheck[j]=%.6f\n", j, childSums[j]);
  // In counts-only mode there are no weights to fill, and the order's probabilities are already
  // complete.
  if (lower.alphas.empty()) return DataFlowRC::Ok;
  Vector<double> seen(lower.N, 0.0);
  Vector<double> shorter(lower.N, 0.0);
  Vector<uint32_t> ids(P);
  for (uint32_t i = 0; i < table.N; ++i) {
    // Pruned extensions are left out of both sums, because a reader will reach them through the
    // back-off weight, and their share must stay in what is left over.
    if (table.p[i] >= lower.N || !is_writable_katz_ngram_32(&kt, P, i)) continue;
    idsOf(kt, P, i, ids.data());
    seen[table.p[i]] += probabilities[i];
    // Looks up the same last word with the history's first word dropped. This may itself back off
    // through the weights of order P-2, which the previous round has set; hence the orders must be
    // handled upwards.
    shorter[table.p[i]] += model.probability(ids.data() + 1, static_cast<uint16_t>(P - 1));
  }
  for (uint32_t j = 0; j < lower.N; ++j) {
    // If the written extensions take 0.6 and their shorter forms would take 0.2, then 0.4 is left
    // for words worth 0.8, and the weight is 0.5. A history without written extensions has both
    // sums at 0 and gets weight 1.
    const double left = std::max(1.0 - seen[j], 0.0);
    const double unseen = 1.0 - shorter[j];
    // A history followed by every word has nothing to give the others.
    lower.alphas[j] = unseen > kNoRoomLeft ? static_cast<float>(std::min(left / unseen, double{kMaxCount})) : 1.0f;
  }
  return DataFlowRC::Ok;
}

// Stable counting sort of the entries by a key below `keys`.
template <typename Key>
Vector<uint32_t> sortedBy(const Vector<uint32_t>& entries, size_t keys, Key key) {
  Vector<uint32_t> start(keys + 1, 0);
  for (const uint32_t e : entries) ++start[key(e) + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  Vector<uint32_t> sorted(entries.size());
  for (const uint32_t e : entries) sorted[start[key(e)]++] = e;
  return sorted;
}

// The entries of order n in the order they are written, which is that of a trie walk: by the written position of the
// prefix, then by the last word's id. Some readers find an n-gram only by searching its history's successors so.
Vector<uint32_t> byHistory(const katzTrainer& kt, uint16_t n) {
  const uint32_t words = kt.ngrams[0].N;
  Vector<uint32_t> order(words);
  for (uint32_t i = 0; i < words; ++i) order[i] = i;
  for (uint16_t level = 2; level <= n; ++level) {
    const katzNgrams32& table = kt.ngrams[level - 1];
    const auto histories = static_cast<uint32_t>(order.size());
    // Ranks start at `histories`, one past the last real position. Entries with no usable prefix
    // share that extra bucket and sort last, as do unset words in the bucket `words`; this is why
    // both sorts get one more key.
    Vector<uint32_t> rank(kt.ngrams[level - 2].N, histories);
    for (uint32_t r = 0; r < histories; ++r) rank[order[r]] = r;
    Vector<uint32_t> entries(table.N);
    for (uint32_t i = 0; i < table.N; ++i) entries[i] = i;
    entries = sortedBy(entries, size_t{words} + 1, [&](uint32_t i) { return std::min(table.w[i], words); });
    order = sortedBy(entries, size_t{histories} + 1,
                     [&](uint32_t i) { return table.p[i] < rank.size() ? rank[table.p[i]] : histories; });
  }
  return order;
}

// Answers whether the entry passes the cut-off and its words are found, not whether the write
// worked; that goes to wroteFailed, which is set but never cleared here. A count equal to the
// cut-off passes: with k = 2 a count of 2 is written, whereas pruning at full percentage keeps
// just counts above 2.
bool writeCountLine(katzTrainer& kt, ByteStream* stream, uint16_t n, uint32_t index, String& text, bool* wroteFailed) {
  const katzNgrams32& table = kt.ngrams[n - 1];
  const float count = table.counts[index];
  if (!(count > kTiny) || count < static_cast<float>(table.k)) return false;
  if (!ngram2wordstr_katz_32_1(&kt, n, index, &text, 1)) return false;
  if (stream) {
    streamPrint(*stream, "%s\t%.1f\n", text.c_str(), count);
    if (!streamOk(*stream)) *wroteFailed = true;
  }
  return true;
}

// Walks depth first through the child lists, so each n-gram is followed by its extensions. An
// entry that fails the cut-off ends its branch, even if an extension would pass the cut-off of its
// own order. The text buffer can be shared by all levels because a line is printed before the walk
// goes deeper. The index must lie below N.
void writeSuffixes(katzTrainer& kt, uint16_t n, uint32_t index, String& text, ByteStream* stream, bool* wroteFailed) {
  printOut("counts_to_file_all_suffix_ngrams --> currOrder=%u\n", n);
  if (!writeCountLine(kt, stream, n, index, text, wroteFailed)) return;
  if (n >= kt.maxOrder) return;
  for (const uint32_t child : kt.ngrams[n - 1].ci[index]) writeSuffixes(kt, n + 1, child, text, stream, wroteFailed);
}

// Sentence ends and the sentence start stay in the model whatever their count, and keep it, so that they are given
// what they were seen to take rather than nothing.
bool keptAtAnyCount(const katzTrainer& kt, int n, uint32_t index) {
  return endsSentence(kt, static_cast<uint16_t>(n), index) || (n == 1 && isStartWord(kt, index));
}

}  // namespace

// The one test of whether an entry belongs to the model; counting, pruning, weights and output all
// rely on it agreeing with itself. Sentence ends and the start word qualify even with a count of
// 0, but an entry of order 2 or more also needs a prefix that was not pruned.
bool is_writable_katz_ngram_32(const katzTrainer* kt, uint16_t n, uint32_t index) {
  if (!kt || n == 0 || n > kt->maxOrder) return false;
  const katzNgrams32& table = kt->ngrams[n - 1];
  if (index >= table.N) return false;
  bool writable = table.counts[index] > 0 || endsSentence(*kt, n, index) || (n == 1 && isStartWord(*kt, index));
  // A prefix count of 0 is accepted, since it marks mere context; a negative one means the prefix
  // was pruned and its extensions must go too.
  if (writable && n >= 2) writable = table.p[index] != kNoId && prefixCount(*kt, n, index) >= 0;
  return writable;
}

void compute_non_zero_counts_katz(katzTrainer* kt) {
  if (!kt) return;
  // Goes upwards so that a removal spreads within one pass: a plain context word with count 0
  // becomes -1 here, and a bigram that extends it, even with count 5, then fails the prefix test
  // and becomes -1 as well.
  for (uint16_t n = 1; n <= kt->maxOrder; ++n) {
    katzNgrams32& table = kt->ngrams[n - 1];
    table.Nnz = 0;
    for (uint32_t i = 0; i < table.N; ++i) {
      if (is_writable_katz_ngram_32(kt, n, i)) {
        ++table.Nnz;
      } else {
        table.counts[i] = -1;
      }
    }
  }
}

// Must run before pruning, which acts on the value set here. With a cut-off of 3 and a count of 2,
// forcing raises the count to 4, just enough to survive; without forcing, the count of 0 makes the
// word unwritable, and its extensions follow.
void force_unknown_katz_32(katzTrainer* kt) {
  if (!kt || !kt->wlist || kt->wlist->unkId == kNoId || kt->wlist->unkId >= kt->ngrams[0].N) return;
  float& count = kt->ngrams[0].counts[kt->wlist->unkId];
  const auto k = static_cast<float>(kt->ngrams[0].k);
  if (kt->forcedUnknown == 1) {
    if (!(count > k)) count = k + 1;
  } else {
    count = 0;
  }
}

void prune_counts_katz_ngram_range_32(katzTrainer* kt, uint16_t orderIndexMin, uint16_t orderIndexMax, uint8_t shrink,
                                      float percent) {
  if (!kt || kt->maxOrder == 0) return;
  printOut("prune_counts_katz_ngram_range_32 --> START\n");
  // Both ends are clamped to the top order and may be given in either order; they are indices, one
  // less than the n-gram order.
  const auto en = std::min<uint16_t>(std::max(orderIndexMin, orderIndexMax), kt->maxOrder - 1);
  const uint16_t st = std::min(std::min(orderIndexMin, orderIndexMax), en);
  // A percentage outside 0 to 100, or either end itself, means the full cut-off. With k = 10 and
  // 50 percent the threshold is 5: a count of 5 is pruned, 5.1 stays.
  const float pruner = percent > 0 && percent < 100 ? percent / 100.0f : 1.0f;
  printOut("prune_counts_katz_ngram_range_32: ngramIndMin=%u ngramIndMax=%u st=%u en=%u\n", orderIndexMin,
           orderIndexMax, st, en);
  for (uint16_t i = st; i <= en; ++i) {
    katzNgrams32& table = kt->ngrams[i];
    const auto k = static_cast<float>(table.k);
    printOut("prune_counts_katz_ngram_range_32: i=%u k=%.6f prePruner=%.6f threshold=%.6f\n", i, k, pruner, k * pruner);
    if (table.k != 0) {
      for (uint32_t e = 0; e < table.N; ++e) {
        if (table.counts[e] > 0 && !(table.counts[e] > k * pruner) && !keptAtAnyCount(*kt, i + 1, e)) {
          table.counts[e] = -1;
        }
      }
    }
    // Runs even when the cut-off is 0, and before the next order is looked at, so that extensions
    // of what was just pruned are found unwritable there.
    for (uint32_t e = 0; e < table.N; ++e) {
      if (!is_writable_katz_ngram_32(kt, static_cast<uint16_t>(i + 1), e)) table.counts[e] = -1;
    }
  }
  compute_non_zero_counts_katz(kt);
  printOut("After compute_non_zero_counts_katz: N=%" PRIu32 " Nnz=%" PRIu32 "\n", kt->ngrams[0].N, kt->ngrams[0].Nnz);
  if (shrink == 1) {
    // Starts at order 2 at the lowest, because a unigram's index is its word id and cannot be
    // renumbered. Lower orders go first, as each shrink rewrites the prefixes held by the order
    // above.
    for (uint16_t i = std::max<uint16_t>(st, 1); i <= en; ++i) shrink_katzNgrams_32(kt, static_cast<uint16_t>(i + 1));
  }
  flushOut();
}

void prune_counts_katz_32(katzTrainer* kt) {
  if (kt && kt->maxOrder > 0) prune_counts_katz_ngram_range_32(kt, 0, kt->maxOrder - 1, 0, 100.0f);
}

namespace {

// Moves the entries that keep a count down over those pruned, in their order, and answers how many stay.
// `renumbered` gets each entry's new index, kNoId for one pruned.
uint32_t compactEntries(katzNgrams32& table, Vector<uint32_t>& renumbered) {
  renumbered.assign(table.N, kNoId);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < table.N; ++i) {
    if (table.counts[i] < 0) continue;
    renumbered[i] = kept;
    table.counts[kept] = table.counts[i];
    table.w[kept] = table.w[i];
    table.p[kept] = table.p[i];
    table.linked[kept] = table.linked[i];
    if (!table.alphas.empty()) table.alphas[kept] = table.alphas[i];
    if (!table.ci.empty()) table.ci[kept] = std::move(table.ci[i]);
    ++kept;
  }
  return kept;
}

// Empties the entries from `kept` to `before`, and hashes those that stay anew.
void truncateEntries(katzNgrams32& table, uint32_t kept, uint32_t before) {
  // The arrays keep their length, so the freed slots are reset to the unset state.
  for (uint32_t i = kept; i < before; ++i) {
    table.counts[i] = 0;
    table.w[i] = table.p[i] = kNoId;
    table.linked[i] = 0;
    if (!table.alphas.empty()) table.alphas[i] = 0;
    if (!table.ci.empty()) table.ci[i].clear();
  }
  table.N = kept;
  table.Nnz = kept;
  // The old hash maps keys to indexes that have just moved, so it is built again, sized for the
  // entries allocated rather than those in use.
  table.vh.emplace(table.Nmax);
  for (uint32_t i = 0; i < kept; ++i) table.vh->insert(table.p[i], table.w[i], i);
}

// The order below lists the entries of order `n` as children, and the order above names them as prefixes: both
// follow the new indexes, and lose what was pruned.
void renumberNeighbours(katzTrainer& kt, uint16_t n, const Vector<uint32_t>& renumbered, uint32_t before) {
  // The lists are filtered in place; the write position never passes the read position.
  for (Vector<uint32_t>& children : kt.ngrams[n - 2].ci) {
    size_t out = 0;
    for (const uint32_t child : children) {
      if (child < before && renumbered[child] != kNoId) children[out++] = renumbered[child];
    }
    children.resize(out);
  }
  if (n >= kt.maxOrder) return;
  katzNgrams32& above = kt.ngrams[n];
  // The prefix index is part of the key, so the order above needs a new hash although its own
  // indexes do not change. Entries whose prefix is gone stay in the table with p unset, but can no
  // longer be found by key.
  above.vh.emplace(above.Nmax);
  for (uint32_t i = 0; i < above.N; ++i) {
    if (above.p[i] != kNoId) above.p[i] = above.p[i] < before ? renumbered[above.p[i]] : kNoId;
    if (above.p[i] != kNoId) above.vh->insert(above.p[i], above.w[i], i);
  }
}

}  // namespace

// Relies on Nnz being current, and does nothing when it equals N. Any index of this order held
// outside the trainer, or a probability array laid out by the old indexes, no longer matches
// afterwards.
void shrink_katzNgrams_32(katzTrainer* kt, uint16_t n) {
  if (!kt || n < 2 || n > kt->maxOrder) return;
  katzNgrams32& table = kt->ngrams[n - 1];
  printOut("=== START: shrink_katzNgrams_32 ===\n");
  printOut("i=%u kt->maxOrder=%u kt->ngrams[i].Nnz=%" PRIu32 " kt->ngrams[i].N=%" PRIu32 "\n", n - 1, kt->maxOrder,
           table.Nnz, table.N);
  if (table.Nnz < table.N) {
    const uint32_t before = table.N;
    Vector<uint32_t> renumbered;
    const uint32_t kept = compactEntries(table, renumbered);
    printOut("shrink_katzNgrams_32 before copyData_katzNgrams_32 --> original %d-grams=%" PRIu32 " shrinked=%" PRIu32
             " (shrinking percentage=%.2f)\n",
             n, before, kept, before == 0 ? 0.0 : kept * 100.0 / before);
    truncateEntries(table, kept, before);
    renumberNeighbours(*kt, n, renumbered, before);
    printOut("shrink_katzNgrams_32 after copyData_katzNgrams_32 --> %d-grams --> Nnz=%" PRIu32 " N=%" PRIu32 "\n", n,
             table.Nnz, table.N);
  }
  printOut("=== END: shrink_katzNgrams_32 ===\n");
}

// Slot r-1 counts the entries whose count, rounded down, is r; with 5 bins r runs from 1 to 6, so
// 2.5 goes to slot 1 and a count of 7 is dropped. Run it after pruning so that removed entries do
// not take part.
void count_of_counts_katz_32(katzTrainer* kt) {
  if (!kt) return;
  for (uint16_t o = 0; o < kt->maxOrder; ++o) {
    auto& cc = kt->cc[o];
    cc.fill(0.0f);
    const katzNgrams32& table = kt->ngrams[o];
    for (uint32_t i = 0; i < table.N; ++i) {
      const float count = table.counts[i];
      if (!(count >= 1) || count > static_cast<float>(kt->bins + 1) + 1) continue;
      const auto r = static_cast<uint32_t>(std::floor(count));
      if (r >= 1 && r <= kt->bins + 1u) cc[r - 1] += 1;
    }
  }
}

// Compares the slot just above the bins with the lowest slot in use. With 5 bins, one entry seen 6
// times and 12 seen once, this is 6*1 / (1*12) = 0.5. If no slot at all is filled, the division is
// 0/0 and gives NaN, which compute_katz_discounts_32 replaces by its default.
float compute_sane_katz_rnorm_32(katzTrainer* kt, uint16_t orderIndex) {
  if (!kt || orderIndex >= kt->maxOrder) return 0;
  const auto& cc = kt->cc[orderIndex];
  const uint16_t bins = kt->bins;
  const float numerator = static_cast<float>(bins + 1) * cc[bins];
  uint16_t level = bins;
  for (uint16_t b = 0; b < bins; ++b) {
    if (cc[b] > 0) {
      level = b;
      break;
    }
  }
  const float denominator = static_cast<float>(level + 1) * cc[level];
  const float rnorm = numerator / denominator;
  printOut("compute_sane_katz_rnorm_32: rnorm_numerator1=%.6f order=%u bins_=%u", static_cast<double>(bins + 1),
           orderIndex, bins);
  printOut(" lm->cc[orderInd][lm->bins]=%.6f rnorm_numerator2=%.6f", cc[bins], numerator);
  printOut(" rlevel1=%d", 0);
  printOut(" rlevel2=%d", level);
  printOut(" rnorm_denom1=%.6f", static_cast<double>(level + 1));
  printOut(" rnorm_denom1=%.6f rnorm_numerator/rnorm_denom=%.6f\n", denominator, rnorm);
  return rnorm;
}

void compute_katz_discounts_32(katzTrainer* kt) {
  if (!kt) return;
  const uint16_t bins = kt->bins;
  for (uint16_t o = 0; o < kt->maxOrder; ++o) {
    const float rnorm = compute_sane_katz_rnorm_32(kt, o);
    const auto& cc = kt->cc[o];
    auto& discounts = kt->discounts[o];
    for (uint16_t b = 0; b < bins; ++b) {
      printOut("CalculateKatzDiscount: bin=%u Offset(bin)=%d rstar=%.6f rnorm=%.6f\n", b, b + 1,
               static_cast<double>(b + 2), rnorm);
      float d = static_cast<float>(b + 2);
      // Empty slots are left out of the product and the division, so that gaps in the counts cause
      // neither a zero factor nor a division by zero.
      if (cc[b + 1] > 0) d *= cc[b + 1];
      if (cc[b] > 0) d /= cc[b];
      // With 12 entries seen once, 5 seen twice and rnorm 0.5, the first bin gets 2*5/12 - 0.5 =
      // 0.333, divided by 0.5, which is 0.667.
      d = d / static_cast<float>(b + 1) - rnorm;
      if (1 - rnorm > 0) d /= 1 - rnorm;
      discounts[b] = d;
    }
    for (uint16_t b = 0; b <= bins; ++b) {
      // The test is phrased so that NaN fails it too. Values outside 0 to 1, and the slot past the
      // last bin, become 0.999, which is almost no discount.
      if (!(discounts[b] > 0 && discounts[b] < 1) || b == bins) discounts[b] = 1 - 0.001f;
    }
  }
}

void print_katz_table_32(const Vector<std::array<float, kKatzBins + 1>>& table, uint16_t orders, uint16_t width) {
  printOut("discount=[\n");
  for (uint16_t o = 0; o < orders && o < table.size(); ++o) {
    printOut("          ");
    for (uint16_t b = 0; b < width && b < table[o].size(); ++b) printOut(b == 0 ? "%.6f" : " %.6f", table[o][b]);
    printOut(o + 1 < orders ? "\n" : "]\n");
  }
  flushOut();
}

void print_katz_count_of_counts_32(const katzTrainer* kt) {
  if (!kt || kt->cc.empty()) return printOut("Error! Can't display count of counts table. It's either NULL or empty\n");
  printOut("Count of counts table:");
  print_katz_table_32(kt->cc, kt->maxOrder, static_cast<uint16_t>(kt->bins + 1));
}

void print_katz_discounts_32(const katzTrainer* kt) {
  if (!kt || kt->discounts.empty()) return printOut("Error! Can't display discount table. It's either NULL or empty\n");
  printOut("Discounts table:");
  print_katz_table_32(kt->discounts, kt->maxOrder, static_cast<uint16_t>(kt->bins + 1));
}

void print_katzTrainer_32(const katzTrainer* kt) {
  printOut("===== <START> katzTrainer kt=%p =====\n", static_cast<const void*>(kt));
  if (kt) {
    printOut("maxOrder=%u\ndelta=%.6f\nprePruneMult=%.6f\ndoMultipass=%u\nforcedUnknown=%u\nbins=%u\n", kt->maxOrder,
             kt->delta, kt->prePruneMult, kt->doMultipass, kt->forcedUnknown, kt->bins);
    print_katz_discounts_32(kt);
    print_wordlist_32(kt->wlist.get());
    for (uint16_t i = 0; i < kt->maxOrder; ++i) {
      printOut("ngrams[%u]:\n", i);
      print_katzNgrams_32(kt, static_cast<uint16_t>(i + 1));
    }
  }
  printOut("===== <END> katzTrainer kt=%p =====\n", static_cast<const void*>(kt));
  flushOut();
}

// Writes one section of the model. The probabilities are indexed by entry, so they must come from
// the table as it is now, and wordBuffer needs room for n pointers. For orders below the top the
// back-off weights must be final, which takes the probabilities of order n+1.
Status writeKatzOrder(katzTrainer* kt, ByteStream* stream, const char** wordBuffer, uint16_t n,
                      const float* probabilities) {
  auto fail = [&](uint32_t code) {
    printOut("Error! write_ngrams_to_arpa_file_32 --> err->code=%d\n", static_cast<int>(code));
    return lmFailure(code);
  };
  if (!kt) return DataFlowRC::Ok;
  if (!wordBuffer) return fail(kLmNoWordBuffer);
  if (!probabilities) return fail(kLmNoProbabilities);
  if (n == 0 || n > kt->maxOrder) return fail(kLmOrderTooHigh);
  katzNgrams32& table = kt->ngrams[n - 1];
  if (table.N == 0) return fail(kLmEmptyOrder);
  lmPrint(stream, "\n\\%u-grams:\n", n);
  const bool weights = n < kt->maxOrder && !table.alphas.empty();
  uint32_t lines = 0;
  uint32_t writable = 0;
  for (const uint32_t i : byHistory(*kt, n)) {
    const bool hasWeight = weights && table.alphas[i] > 1e-20f;
    ngram2words_katz_32(kt, n, i, wordBuffer, 0);
    float logProbability = logOf(probabilities[i]);
    if (n == 1 && isStartWord(*kt, i)) logProbability = kLogStart;
    if (!is_writable_katz_ngram_32(kt, n, i)) continue;
    ++writable;
    lmPrint(stream, "%.6f\t", logProbability);
    for (uint16_t w = 0; w < n; ++w) lmPrint(stream, w == 0 ? "%s" : " %s", wordBuffer[w] ? wordBuffer[w] : "");
    // The top order has no longer n-grams to back off from, and nothing follows a sentence end, so
    // neither carries a weight; a reader takes a missing weight as 1.
    if (hasWeight && !endsSentence(*kt, n, i)) lmPrint(stream, "\t%.6f", logOf(table.alphas[i]));
    lmPrint(stream, "\n");
    ++lines;
  }
  // The header of the model has already announced Nnz lines for this order, so a different number
  // would make the text inconsistent.
  if (lines != table.Nnz) {
    printOut("Error! Expected to write %" PRIu32 " %u-grams but wrote %" PRIu32 " (totalWritable was %" PRIu32 ")z\n",
             table.Nnz, n, lines, writable);
    return lmFailure(kLmLineCountMismatch);
  }
  return DataFlowRC::Ok;
}

// The result is always 0; success or failure shows in the record alone.
int write_ngrams_to_arpa_file_32(katzTrainer* kt, ByteStream* stream, const char** wordBuffer, uint16_t n,
                                 const float* probabilities, zarn_lm_error* err) {
  lmErrorKeep(err, writeKatzOrder(kt, stream, wordBuffer, n, probabilities));
  return 0;
}

namespace {

// Prunes the counts and computes the discounts from the counts of counts, printing both.
void prepareDiscounts(katzTrainer& kt) {
  if (kt.doMultipass == 0) force_unknown_katz_32(&kt);
  prune_counts_katz_ngram_range_32(&kt, 0, kt.maxOrder - 1, 0, 100.0f);
  count_of_counts_katz_32(&kt);
  print_katz_count_of_counts_32(&kt);
  compute_katz_discounts_32(&kt);
  print_katz_discounts_32(&kt);
  compute_non_zero_counts_katz(&kt);
}

}  // namespace

// Changes the trainer even when it fails: counts are pruned and weights may be overwritten. A
// failure in a later order also leaves the header and any lower orders already written in the
// stream.
Status discountKatz(katzTrainer* kt, ByteStream* stream) {
  auto fail = [&](Status failure) {
    printOut("ERROR --> discount_backoff_katz_32 failed\n");
    flushOut();
    return failure;
  };
  if (!kt) return lmNothingMade();
  if (kt->maxOrder == 0) return fail(lmFailure(kLmZeroOrder));
  Vector<const char*> words(kt->maxOrder, nullptr);
  prepareDiscounts(*kt);
  lmPrint(stream, "\n\\data\\\n");
  for (uint16_t n = 1; n <= kt->maxOrder && kt->ngrams[n - 1].N > 0; ++n) {
    lmPrint(stream, "ngram %u=%" PRIu32 "\n", n, kt->ngrams[n - 1].Nnz);
  }
  // An empty first order has no probabilities; an empty higher order is refused for its emptiness.
  const auto probabilitiesOf = [](const Vector<float>& order, uint16_t n) -> const float* {
    return !order.empty() ? order.data() : n == 1 ? nullptr : &kNoProbabilities;
  };
  BackedOff model(*kt);
  // Writing lags one order behind computing. With a top order of 3, round 1 computes unigrams,
  // round 2 computes bigrams and writes unigrams, round 3 computes trigrams and writes bigrams,
  // and the trigrams are written after the loop.
  for (uint16_t P = 1; P <= kt->maxOrder; ++P) {
    katzNgrams32& table = kt->ngrams[P - 1];
    printOut("PROCESSING: %u-grams (N=%" PRIu32 ")\n", P, table.Nnz);
    model.of(P).assign(table.N, 0.0f);
    if (P == 1) {
      if (Status computed = unigramProbabilities(*kt, model.of(1)); !computed.ok()) return fail(std::move(computed));
      continue;
    }
    if (Status computed = higherProbabilities(*kt, P, model); !computed.ok()) return fail(std::move(computed));
    const auto n = static_cast<uint16_t>(P - 1);
    if (Status written = writeKatzOrder(kt, stream, words.data(), n, probabilitiesOf(model.of(n), n)); !written.ok()) {
      return fail(std::move(written));
    }
  }
  const uint16_t top = kt->maxOrder;
  if (Status written = writeKatzOrder(kt, stream, words.data(), top, probabilitiesOf(model.of(top), top));
      !written.ok()) {
    return fail(std::move(written));
  }
  lmPrint(stream, "\n\\end\\\n");
  flushOut();
  return DataFlowRC::Ok;
}

bool discount_backoff_katz_32(katzTrainer* kt, ByteStream* stream, zarn_lm_error* err) {
  const Status discounted = discountKatz(kt, stream);
  lmErrorKeep(err, discounted);
  return discounted.ok();
}

void counts_to_file_all_suffix_ngrams(katzTrainer* kt, uint16_t n, uint32_t index, String* buffer, uint8_t,
                                      ByteStream* stream) {
  if (!kt || !buffer || n == 0 || n > kt->maxOrder) return;
  bool wroteFailed = false;
  writeSuffixes(*kt, n, index, *buffer, stream, &wroteFailed);
}

// Mode 0 writes order by order and tests each n-gram against its own cut-off alone; other modes
// walk the trie and drop everything below a prefix that fails. Without a path the same entries are
// visited, but no file is written.
Status writeKatzCounts(katzTrainer* kt, const char* path, uint8_t suffixMode) {
  if (!kt) return lmFailure(kLmNoTrainer);
  RcPtr<ByteStream> stream;
  if (path) {
    stream = streamFromFileName(path, "w");
    if (streamOpen(*stream) != StreamCode::Ok) return lmFailure(kLmCannotWrite);
  }
  tracePrint("lm is not NULL, lm->maxOrder=%u\n", kt->maxOrder);
  String text;
  bool wroteFailed = false;
  if (suffixMode == 0) {
    for (uint16_t n = 1; n <= kt->maxOrder; ++n) {
      const katzNgrams32& table = kt->ngrams[n - 1];
      tracePrint("Writing %d-gram counts (%" PRIu32 " items)\n", n, table.N);
      for (uint32_t j = 0; j < table.N; ++j) {
        const float count = table.counts[j];
        const bool found = ngram2wordstr_katz_32_1(kt, n, j, &text, 1);
        if (!found) printOut("Not found 1\n");
        if (count < static_cast<float>(table.k)) tracePrint("Not found 2: %.6f < %.6f\n", count, double(table.k));
        if (!found) {
          printOut("Error! Failed finding ngram i=%u j=%" PRIu32 "\n", n - 1, j);
          if (text.empty()) printOut("Error! Failed finding ngram string i=%u j=%" PRIu32 "\n", n - 1, j);
        } else if (count > kTiny && count >= static_cast<float>(table.k) && stream) {
          streamPrint(*stream, "%s\t%.1f\n", text.c_str(), count);
          if (!streamOk(*stream)) wroteFailed = true;
        }
      }
    }
  } else {
    const katzNgrams32& unigrams = kt->ngrams[0];
    for (uint32_t word = 0; word < unigrams.N; ++word) {
      if (unigrams.counts[word] > kTiny) writeSuffixes(*kt, 1, word, text, stream.get(), &wroteFailed);
    }
  }
  flushOut();
  // The close stands first in the test so that the stream is closed even when an earlier write
  // failed. It can itself report an error, which counts as a failed write.
  if (stream && (streamClose(*stream) != StreamCode::Ok || wroteFailed)) return lmFailure(kLmCannotWrite);
  return DataFlowRC::Ok;
}

bool katz_counts_to_file_32(katzTrainer* kt, const char* path, uint8_t suffixMode, zarn_lm_error* err) {
  const Status written = lmGuarded([&] { return writeKatzCounts(kt, path, suffixMode); });
  lmErrorKeep(err, written);
  return written.ok();
}

}  // namespace vrn
