/*
 * Counts the n-grams of text for a Katz language model, with one table per order that together
 * form a trie. An entry of order two or more is keyed by its context's index in the table one
 * order below and by its last word; in the unigram table the index is the word id itself. A
 * constructor sizes the tables and may install a word list, which sets the number of known words.
 * Counting then turns words into ids, walks each n-gram up from its shortest order, makes the
 * entries it lacks, adds the count and links the entry to its context. Ids not below the unigram
 * table's N are refused, so the words must be in place before n-grams are counted.
 */
#include "lm/katz/katz_trainer.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "core/base/console.h"
#include "lm/counts/ngram_counts.h"
#include "lm/words/trace_text.h"

namespace vrn {
namespace {

// Used for each order when the caller passes no discount array.
constexpr float kDefaultDiscount = 0.5f;
// Multiplied by the highest order to reserve the id list of a sentence; longer sentences only make
// the list grow.
constexpr uint32_t kSentenceIdsAtFirst = 10;

// The unigram table's N doubles as the vocabulary size, because a unigram's index is its word id.
uint32_t wordCount(const katzTrainer& kt) { return kt.ngrams.empty() ? 0 : kt.ngrams[0].N; }

// Ids index the unigram arrays directly, so this check has to come before any id is used as an
// index or as a context. With n of 0 it is true.
bool idsAreWords(const katzTrainer& kt, const uint32_t* ids, uint16_t n) {
  const uint32_t words = wordCount(kt);
  for (uint16_t i = 0; i < n; ++i) {
    if (ids[i] >= words) return false;
  }
  return true;
}

// `known` is the prefix's index when the caller has looked it up already (kNoId for a missing one); kUnknownPrefix
// makes this call look it up.
constexpr uint32_t kUnknownPrefix = kNoId - 1;

// Inside the counting, which runs once for every n-gram of the text, a failure is its code alone: that says all there
// is to say of it, and the Status is made of it where it leaves the trainer.
struct Added {
  uint32_t index;  // kNoId on failure.
  uint32_t code;
};

// Why an n-gram of order `n` cannot be added, whatever its context; kLmOk when it may be.
uint32_t orderRefusal(const katzTrainer& kt, const uint32_t* ids, uint16_t n) {
  // Orders 0 and above the maximum are turned away first, since the next test indexes the tables
  // with n - 1.
  if (n == 0) return kLmZeroOrder;
  if (n > kt.maxOrder) return kLmOrderTooHigh;
  // A full table refuses the n-gram before any lookup, so even one that is already in the table
  // fails here.
  if (kt.ngrams[n - 1].N == kFullTable) return kLmTableFull;
  // Unigrams come from the word list and not from this path: an id without an entry is a missing
  // word, and an id with one needs no adding.
  if (n == 1) {
    printOut("add_ngram1\n");
    return kLmMissingUnigram;
  }
  return idsAreWords(kt, ids, n) ? kLmOk : kLmMissingNgram;
}

// Declared ahead because contextOf and addNgram call each other: a missing context is itself an
// n-gram to add, one word shorter at each step, until the context is a single word.
Added addNgram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip, uint8_t addMissingContext,
               uint64_t count, uint32_t known = kUnknownPrefix);

// The index of the n-gram's context among the n-grams one shorter, or kNoId. A missing context of two words or more
// is added first when `addMissingContext` is 1.
uint32_t contextOf(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip, uint8_t addMissingContext,
                   uint64_t count, uint32_t known, TraceText& trace) {
  const uint32_t below = n - 1u;
  trace << "add_ngram: before words2ngram i=" << below << "\n";
  // A caller that has walked the trie passes the index in `known`, and kNoId there still means
  // "looked up and missing". Only kUnknownPrefix starts a new walk from the first word.
  uint32_t prefix = known != kUnknownPrefix ? known : words2ngram(kt, ids, n - 1, skip);
  if (skip) *skip = 0;
  trace << "add_ngram: after words2ngram i=" << below << "\n";
  // A one-word context is a vocabulary word and cannot be made here, so its lookup result is
  // final. For longer contexts only the exact value 1 allows adding.
  if (n - 1 < 2 || addMissingContext != 1) return prefix;
  trace << "*skipUnknown2=" << uint32_t{skip ? *skip : 0u} << "\n";
  if (prefix != kNoId) return prefix;
  trace << "add_ngram: before adding recursive prefix ngram i=" << below << "\n";
  trace.print();
  // A context that cannot be added is reported, and then this n-gram fails for the missing context.
  prefix = addNgram(kt, ids, n - 1, skip, 1, count).index;
  trace << "add_ngram: after adding recursive prefix ngram i=" << below << "\n";
  return prefix;
}

// The n-gram's index in its table, where it is made if it is new; the table has room for it.
uint32_t findOrInsert(katzNgrams32& table, uint32_t prefix, uint32_t word) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a table of order two or more has its hash from the start.
  uint32_t index = table.vh->find(prefix, word);
  // An n-gram that is already there keeps its index, so adding it twice changes neither N nor the
  // arrays.
  if (index != kNoId) return index;
  // New entries take the next free position, so indices run from 0 to N - 1 without gaps. Children
  // in the next order store this index as their context, so entries must not be moved or
  // renumbered.
  index = table.N++;
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a table of order two or more has its hash from the start.
  table.vh->insert(prefix, word, index);
  // The hash leads from context and word to the index; `w` and `p` hold the way back, which
  // ngram2wordIds_katz_32 follows to recover the words.
  table.w[index] = word;
  table.p[index] = prefix;
  return index;
}

// Takes the checks in order: the order and ids, then the context, then room in the table, and only
// then the insert. For ids 4 7 2 with no entry for 4 7, the context is added first, say as bigram
// 0, and the trigram is then stored under context 0 and word 2.
Added addNgram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip, uint8_t addMissingContext,
               uint64_t count, uint32_t known) {
  auto fail = [&](uint32_t code) {
    printOut("Error! add_ngram failed err->code=%d addMissingContextNgrams=%u\n", static_cast<int>(code),
             addMissingContext);
    return Added{kNoId, code};
  };
  if (const uint32_t code = orderRefusal(*kt, ids, n); code != kLmOk) return fail(code);
  // The reference stays good through the recursion below: adding contexts grows arrays inside the
  // tables of lower orders, while the vector of tables keeps its size.
  katzNgrams32& table = kt->ngrams[n - 1];
  TraceText trace;
  const uint32_t prefix = contextOf(kt, ids, n, skip, addMissingContext, count, known, trace);
  const uint32_t refusal = prefix == kNoId ? kLmMissingNgram : table.N == kFullTable ? kLmTableFull : kLmOk;
  if (refusal != kLmOk) {
    trace.print();
    return fail(refusal);
  }
  // Room is made before the insert because findOrInsert writes at position N without a check. With
  // N and Nmax both 4, the test 4 < 5 grows the table to 6. The growth also happens when the
  // n-gram then turns out to exist.
  if (table.Nmax < table.N + 1) {
    trace.print();
    grow_katzNgrams_32(kt, n);
  }
  const uint32_t word = ids[n - 1];
  const uint32_t index = findOrInsert(table, prefix, word);
  trace << "add_ngram_32: order=" << uint32_t{n} << " i=" << n - 1u << " check[0]=" << prefix << " check[1]=" << word
        << " ngram=" << index << " lm->ngrams[i].N=" << table.N << "\n";
  trace << "ngram=" << index << "\n";
  return {index, kLmOk};
}

// The caller must have checked the id against the word count; there is no check here.
void countUnigram(katzTrainer& kt, uint32_t id, float count) {
  katzNgrams32& unigrams = kt.ngrams[0];
  unigrams.counts[id] = add_katz_count(unigrams.counts[id], count);
}

// The entry of the first `n` ids, whose context has the entry `prefix`, made with its missing context when it is new;
// kNoId with the code of the failure when it cannot be.
Added entryOf(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint32_t prefix, uint8_t& skip,
              uint8_t addMissingContext) {
  const katzNgrams32& table = kt->ngrams[n - 1];
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a table of order two or more has its hash from the start.
  const uint32_t found = prefix == kNoId ? kNoId : table.vh->find(prefix, ids[n - 1]);
  // The usual case in running text: the entry exists and one hash lookup ends the work, without
  // the checks and trace text of addNgram.
  if (found != kNoId) return {found, kLmOk};
  // The prefix is handed on even when it is kNoId, so addNgram does not repeat the failed lookup
  // and goes straight to adding the context, if that is allowed.
  const Added added = addNgram(kt, ids, n, &skip, addMissingContext, 1, prefix);
  if (added.code != kLmOk) return added;
  return {added.index, added.index == kNoId ? kLmMissingNgram : kLmOk};
}

// The code of an n-gram that could not be added, or kLmMissingNgram for one that names no word.
uint32_t updateCounts(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, uint8_t countAll, float count,
                      float threshold, uint8_t addMissingContext) {
  // A threshold of 0 or less lets every count pass; otherwise the count must be strictly greater.
  // With a threshold of 2, a count of 2 does not pass and 3 does.
  const bool passes = threshold <= 0 || threshold < count;
  // The two orders may come in either sequence; the smaller becomes the lower bound and the larger
  // the upper.
  const uint16_t highest = std::max(a, b);
  auto fail = [&](uint32_t code = kLmMissingNgram) {
    printOut("Error! update_katz_ngram_counts0_32 failed with err->code=%d\n", static_cast<int>(code));
    return code;
  };
  // With a highest order of 1 in the trainer, a longer n-gram also ends here and counts only its
  // first word.
  if (highest <= 1 || kt->maxOrder == 1) {
    // A one-word n-gram is a unigram count.
    if (!idsAreWords(*kt, ids, 1)) return fail();
    if (countAll || passes) countUnigram(*kt, ids[0], count);
    return kLmOk;
  }
  // Brings an order into the range 2 to maxOrder, which is not empty because a maximum of 1 has
  // returned above. With maxOrder 3, the orders 1 and 5 become 2 and 3, so the loop below leaves
  // unigram counts alone.
  auto clip = [&](uint16_t order) { return std::min<uint16_t>(std::max<uint16_t>(order, 2), kt->maxOrder); };
  const uint16_t lo = clip(std::min(a, b));
  const uint16_t hi = clip(highest);
  // An id that names no word fails the first order that holds it; the shorter orders are counted.
  if (!idsAreWords(*kt, ids, lo - 1)) return fail();
  uint8_t skip = 0;
  // The trie is walked once: each order's entry is the prefix of the next.
  uint32_t prefix = lo == 2 ? ids[0] : words2ngram(kt, ids, lo - 1, &skip);
  for (uint16_t n = lo; n <= hi; ++n) {
    katzNgrams32& table = kt->ngrams[n - 1];
    // Only the newest id needs a check, as the earlier ones were checked before the loop or in
    // earlier rounds.
    if (!idsAreWords(*kt, ids + n - 1, 1)) return fail();
    const Added entry = entryOf(kt, ids, n, prefix, skip, addMissingContext);
    if (entry.code != kLmOk) return fail(entry.code);
    const uint32_t g = entry.index;
    // The count, context and word arrays are indexed with `g` below, so it must lie within both
    // the used and the allocated part. An order that fails this is skipped, and the next one
    // starts without a known context.
    if (g >= table.N || g >= table.Nmax) {
      printOut("ERROR in update_katz_ngram_counts0_32! ngram=%" PRIu32 " exceeds lm->ngrams[i-1].N=%" PRIu32
               " or lm->ngrams[i-1].Nmax=%" PRIu32 "\n",
               g, table.N, table.Nmax);
      prefix = kNoId;
      continue;
    }
    // Without `countAll` only the highest order gets the count, and only when it passes the
    // threshold; the shorter entries are still made, because the longer one needs them as its
    // context. For ids 4 7 2 over orders 2 to 3, the bigram 4 7 is created with count 0 and the
    // trigram receives the count.
    if (countAll == 1 || (n == hi && passes)) table.counts[g] = add_katz_count(table.counts[g], count);
    prefix = table.p[g];  // Made by now, if it was missing.
    table.w[g] = ids[n - 1];
    // Must follow the count update, since linking ignores entries whose count is still zero. An
    // entry made only as a context is linked later, when an update first gives it a count.
    link_katz_child_32(kt, n - 1, g, prefix);
    prefix = g;
  }
  return kLmOk;
}

Status statusOf(uint32_t code) { return code == kLmOk ? Status() : lmFailure(code); }

// The common constructor behind all the public ones. Null arrays select the automatic cutoffs and
// the default discount, each independently of the other; a maximum order of 0 gives null.
Owned<katzTrainer> newTrainer(uint16_t maxOrder, uint32_t dictSize, const uint16_t* kPerOrder,
                              const float* absDiscountPerOrder, float delta, float prePruneMult, uint8_t doMultipass,
                              uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  if (maxOrder == 0) return nullptr;
  auto kt = makeOwned<katzTrainer>();
  kt->maxOrder = maxOrder;
  kt->delta = delta;
  kt->prePruneMult = prePruneMult;
  kt->doMultipass = doMultipass;
  kt->forcedUnknown = forcedUnknown;
  kt->countsOnlyMode = countsOnlyMode;
  kt->discounts.assign(maxOrder, {});
  kt->cc.assign(maxOrder, {});
  kt->ngrams.resize(maxOrder);
  for (uint16_t i = 0; i < maxOrder; ++i) {
    katzNgrams32& table = kt->ngrams[i];
    // The order has to be set before the resize below, which does nothing for order 0 and uses the
    // order to choose which arrays the table gets.
    table.order = static_cast<uint16_t>(i + 1);
    // A single order can ask for its automatic cutoff by holding kAutoCutoff, while the others
    // keep the values given.
    const bool automatic = !kPerOrder || kPerOrder[i] == kAutoCutoff;
    table.k = automatic ? set_katz_auto_k(table.order) : kPerOrder[i];
    table.absDiscount = absDiscountPerOrder ? absDiscountPerOrder[i] : kDefaultDiscount;
    resize_katzNgrams_32(&table, dictSize, maxOrder, countsOnlyMode);
  }
  kt->wlist = wordlist_new_32(dictSize);
  return kt;
}

// Replaces the trainer's word list with a copy and makes every listed word a unigram entry. An
// empty list leaves the trainer as it was built.
void installWords(katzTrainer& kt, const lm_wordlist& list) {
  if (list.count == 0) return;
  kt.wlist = wordlist_copy_32(&list);
  katzNgrams32& unigrams = kt.ngrams[0];
  // Keeps at least one unigram slot beyond the words: a list of 1000 words in a table of 1000
  // grows it to 1001.
  if (list.count >= unigrams.Nmax) resize_katzNgrams_32(&unigrams, list.count + 1, kt.maxOrder, kt.countsOnlyMode);
  // From here on the ids below the list's count are accepted as words; the resize alone changes
  // only Nmax.
  unigrams.N = list.count;
}

}  // namespace

// Adds with a ceiling at kMaxCount, and treats a negative current value as 0, so -1 plus 2 gives
// 2.
float add_katz_count(float current, float count) {
  if (current < 0) current = 0;
  // Compares by subtraction, so the sum is not formed until it is known to stay below the ceiling.
  if (kMaxCount - count <= current) return kMaxCount;
  return current + count;
}

// The cutoff falls as the order rises: 500 for unigrams, 50 for bigrams and 5 for each order
// above.
uint32_t set_katz_auto_k(uint16_t order) {
  const uint32_t k = order == 1 ? 500 : order == 2 ? 50 : 5;
  tracePrint("set_katz_auto_k: order=%u kDefault set to %" PRIu32 "\n", order, k);
  return k;
}

Owned<katzTrainer> new_katzTrainer_32(uint16_t maxOrder, uint32_t dictSize, uint16_t k, float absDiscount, float delta,
                                      float prePruneMult, uint8_t doMultipass, uint8_t forcedUnknown,
                                      uint8_t countsOnlyMode) {
  tracePrint("START: new_katzTrainer_32 --> maxOrder=%u\n", maxOrder);
  if (maxOrder == 0) {
    flushOut();
    return nullptr;
  }
  // Spreads the single cutoff and discount over all orders. The arrays are only read while the
  // trainer is built, so they may end with this call.
  const Vector<uint16_t> cutoffs(maxOrder, k);
  const Vector<float> discounts(maxOrder, absDiscount);
  Owned<katzTrainer> kt = newTrainer(maxOrder, dictSize, cutoffs.data(), discounts.data(), delta, prePruneMult,
                                     doMultipass, forcedUnknown, countsOnlyMode);
  flushOut();
  return kt;
}

Owned<katzTrainer> new_katzTrainer_32_orders(uint16_t maxOrder, uint32_t dictSize, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  Owned<katzTrainer> kt = newTrainer(maxOrder, dictSize, kPerOrder, absDiscountPerOrder, delta, prePruneMult,
                                     doMultipass, forcedUnknown, countsOnlyMode);
  flushOut();
  return kt;
}

// Automatic cutoffs, the default discount, unknown words forced, and full mode with back-off
// weights. It installs no words.
Owned<katzTrainer> new_katzTrainer_32_default(uint16_t maxOrder, uint32_t dictSize) {
  return new_katzTrainer_32_orders(maxOrder, dictSize, nullptr, nullptr, 1.0f, 1.0f, 0, 1, 0);
}

Owned<katzTrainer> new_katzTrainer_32_arrays(uint16_t maxOrder, uint32_t dictSize, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  // The two arrays count only as a pair: if either is missing, both fall back to the defaults.
  // new_katzTrainer_32_orders, in contrast, uses whichever one is given.
  if (!kPerOrder || !absDiscountPerOrder) kPerOrder = nullptr, absDiscountPerOrder = nullptr;
  return new_katzTrainer_32_orders(maxOrder, dictSize, kPerOrder, absDiscountPerOrder, delta, prePruneMult, doMultipass,
                                   forcedUnknown, countsOnlyMode);
}

Owned<katzTrainer> new_katzTrainer_32_wordlist(uint16_t maxOrder, const lm_wordlist* list, const uint16_t* kPerOrder,
                                               const float* absDiscountPerOrder, float delta, float prePruneMult,
                                               uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  if (!list) return nullptr;
  // The tables are sized by the list's allocated room and not by its word count, so a list with
  // spare room gives tables with spare room.
  Owned<katzTrainer> kt = newTrainer(maxOrder, list->allocated, kPerOrder, absDiscountPerOrder, delta, prePruneMult,
                                     doMultipass, forcedUnknown, countsOnlyMode);
  if (kt) installWords(*kt, *list);
  flushOut();
  return kt;
}

Owned<katzTrainer> new_katzTrainer_32_uniform(uint16_t maxOrder, const lm_wordlist* list, uint16_t k, float absDiscount,
                                              float delta, float prePruneMult, uint8_t doMultipass,
                                              uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  if (maxOrder == 0) return nullptr;
  const Vector<uint16_t> cutoffs(maxOrder, k);
  const Vector<float> discounts(maxOrder, absDiscount);
  return new_katzTrainer_32_wordlist(maxOrder, list, cutoffs.data(), discounts.data(), delta, prePruneMult, doMultipass,
                                     forcedUnknown, countsOnlyMode);
}

Owned<katzTrainer> new_katzTrainer_32_counts(uint16_t maxOrder, uint32_t dictSize, const char* countsPath,
                                             uint8_t binary, const ngramCounts* counts, const uint16_t* kPerOrder,
                                             const float* absDiscountPerOrder, float delta, float prePruneMult,
                                             uint8_t doMultipass, uint8_t forcedUnknown, uint8_t countsOnlyMode) {
  if (dictSize == 0) {
    printOut("Error! dict_size must be >= 0\n");
    flushOut();
    return nullptr;
  }
  // The word list can be drawn from a file or from a structure in memory, and giving both is
  // refused before either is read.
  if (countsPath && counts) {
    printOut("Error! You cannot specify counts file and counts structure at the same time\n");
    flushOut();
    return nullptr;
  }
  const Owned<lm_wordlist> list = wordlist_for_counts_32(dictSize, countsPath, binary, counts);
  if (!list) {
    flushOut();
    return nullptr;
  }
  // The local list may be freed on return because installWords has put a copy into the trainer.
  return new_katzTrainer_32_wordlist(maxOrder, list.get(), kPerOrder, absDiscountPerOrder, delta, prePruneMult,
                                     doMultipass, forcedUnknown, countsOnlyMode);
}

void clear_katzNgrams_32(katzNgrams32* table) {
  if (!table) return;
  // Saved first, since the assignment below resets every field to its default, including the
  // order, the cutoff and the hash.
  const float absDiscount = table->absDiscount;
  *table = katzNgrams32{};
  table->absDiscount = absDiscount;
}

// Grows a table and does not shrink it: capacity 0 means "half as much again", and a capacity not
// above Nmax changes nothing. Existing entries keep their positions and values, and N is left
// alone.
void resize_katzNgrams_32(katzNgrams32* table, uint32_t capacity, uint16_t maxOrder, uint8_t countsOnlyMode) {
  if (!table || table->order == 0) return;
  if (capacity == 0) {
    // For example, 10 entries become 15; 1 entry gives 1.5, which is cut to 1 and then raised to 2
    // below.
    const float grown = static_cast<float>(table->Nmax) * 1.5f;
    capacity = grown > 4294967294.0f ? kFullTable : static_cast<uint32_t>(grown);
    // Tables of 0 or 1 entries would not grow by half.
    if (capacity <= table->Nmax && table->Nmax < kFullTable) capacity = table->Nmax + 1;
  } else if (capacity <= table->Nmax) {
    return;
  }
  // Made once and kept through later resizes, as it holds the only lookup from context and word to
  // index. Unigrams need none, because their index is the word id.
  if (table->order >= 2 && !table->vh) table->vh.emplace(capacity);
  // Child lists exist only below the highest order, whose entries cannot be a context.
  if (table->order < maxOrder) table->ci.resize(capacity);
  // Back-off weights are left out when only counts are wanted, so readers of `alphas` must allow
  // for an empty array.
  if (!countsOnlyMode) {
    tracePrint("NO countsOnlyMode!!!\n");
    table->alphas.resize(capacity, 0.0f);
  } else {
    tracePrint("YES countsOnlyMode!!!\n");
  }
  table->counts.resize(capacity, 0.0f);
  // New slots start with no word, no context and not linked. The unigram table has none of these
  // three arrays, so code that reads them must exclude order 1.
  if (table->order >= 2) {
    table->w.resize(capacity, kNoId);
    table->p.resize(capacity, kNoId);
    table->linked.resize(capacity, 0);
  }
  // Set last, once every array has reached the new size; addNgram relies on Nmax to know that it
  // may write.
  table->Nmax = capacity;
}

void grow_katzNgrams_32(katzTrainer* kt, uint16_t order) {
  if (!kt || order == 0 || order > kt->maxOrder) return;
  resize_katzNgrams_32(&kt->ngrams[order - 1], 0, kt->maxOrder, kt->countsOnlyMode);
}

// Walks the trie from the first word: for ids 4 7 2 it looks up (4, 7) among the bigrams and, if
// that gives 12, then (12, 2) among the trigrams. The first missing step ends the walk with kNoId.
uint32_t words2ngram(const katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip) {
  if (skip) *skip = 0;
  if (!kt || !ids || n == 0 || n > kt->maxOrder) return kNoId;
  uint32_t index = ids[0];
  // Only the first id is compared with the word count; a later id that names no word is simply not
  // found in the hash.
  if (index >= wordCount(*kt)) return kNoId;
  for (uint16_t level = 2; level <= n && index != kNoId; ++level) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a table of order two or more has its hash from the start.
    index = kt->ngrams[level - 1].vh->find(index, ids[level - 1]);
  }
  return index;
}

StatusOr<uint32_t> addKatzNgram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip,
                                uint8_t addMissingContext, uint64_t count) {
  if (!kt || !ids) return lmNothingMade();
  const Added added = addNgram(kt, ids, n, skip, addMissingContext, count);
  flushOut();
  if (added.code != kLmOk) return lmFailure(added.code);
  return added.index;
}

uint32_t add_ngram(katzTrainer* kt, const uint32_t* ids, uint16_t n, uint8_t* skip, uint8_t addMissingContext,
                   uint64_t count, zarn_lm_error* err) {
  StatusOr<uint32_t> index = addKatzNgram(kt, ids, n, skip, addMissingContext, count);
  // The status is read before the next line moves the result out.
  lmErrorKeep(err, index.status());
  return std::move(index).valueOr(kNoId);
}

Status countKatzNgrams(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, uint8_t countAll, float count,
                       float threshold, uint8_t addMissingContext) {
  // Null arguments count as nothing to do and not as an error.
  if (!kt || !ids) return DataFlowRC::Ok;
  const uint32_t code = updateCounts(kt, ids, a, b, countAll, count, threshold, addMissingContext);
  flushOut();
  return statusOf(code);
}

void update_katz_ngram_counts0_32(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, uint8_t countAll,
                                  float count, float threshold, uint8_t addMissingContext, zarn_lm_error* err) {
  lmErrorKeepFirst(err, countKatzNgrams(kt, ids, a, b, countAll, count, threshold, addMissingContext));
}

// Every order from the smaller of `a` and `b` to the larger gets the count, whatever the
// threshold.
void update_katz_ngram_counts_all_32(katzTrainer* kt, const uint32_t* ids, uint16_t a, uint16_t b, float threshold,
                                     uint8_t addMissingContext, float count, zarn_lm_error* err) {
  update_katz_ngram_counts0_32(kt, ids, a, b, 1, count, threshold, addMissingContext, err);
}

void update_katz_ngram_counts_32(katzTrainer* kt, const uint32_t* ids, uint16_t n, float count, float threshold,
                                 uint8_t addMissingContext, zarn_lm_error* err) {
  // Starts at order 2 so that missing contexts are met on the way up, while only the order `n`
  // itself, limited to the trainer's highest, is counted.
  update_katz_ngram_counts0_32(kt, ids, n <= 1 ? 1 : 2, n, 0, count, threshold, addMissingContext, err);
}

// The tables are keyed by 32-bit ids, so the 64-bit ids are copied into a narrower array and then
// counted as in update_katz_ngram_counts_32.
Status countKatzNgram64(katzTrainer* kt, const uint64_t* ids, uint16_t n, float count, float threshold,
                        uint8_t addMissingContext) {
  if (!ids || n == 0) return DataFlowRC::Ok;
  Vector<uint32_t> narrow(n);
  for (uint16_t i = 0; i < n; ++i) {
    if (ids[i] > kFullTable) {
      printOut("Error! update_katz_ngram_count_64to32 --> Word index %" PRIu64 " exceeds 32-bit limits\n", ids[i]);
    }
    narrow[i] = static_cast<uint32_t>(ids[i]);
  }
  return countKatzNgrams(kt, narrow.data(), n <= 1 ? 1 : 2, n, 0, count, threshold, addMissingContext);
}

void update_katz_ngram_count_64to32(katzTrainer* kt, const uint64_t* ids, uint16_t n, float count, float threshold,
                                    uint8_t addMissingContext, zarn_lm_error* err) {
  lmErrorKeepFirst(err, countKatzNgram64(kt, ids, n, count, threshold, addMissingContext));
}

namespace {

// Works in two passes: the words become ids and, if asked, unigram counts, and then the n-grams
// starting at each position are counted. A failure in the second pass stops the sentence, but what
// has been counted until then stays.
Status countSentence(katzTrainer* kt, const char* sentence, uint16_t minOrderIndex, uint16_t maxOrderIndex,
                     uint8_t countUnigrams, uint8_t addMissingContext) {
  if (!kt || !sentence || !kt->wlist) return DataFlowRC::Ok;
  const auto top = static_cast<uint16_t>(kt->maxOrder - 1);
  minOrderIndex = std::min(minOrderIndex, top);
  maxOrderIndex = std::min(maxOrderIndex, top);
  // Orders start at 2 here because unigrams have their own switch; counting them in both passes
  // would double them.
  uint16_t lo = std::max<uint16_t>(minOrderIndex + 1, 2);
  const auto hiLimit = static_cast<uint16_t>(maxOrderIndex + 1);

  Vector<uint32_t> ids;
  ids.reserve(kSentenceIdsAtFirst * kt->maxOrder);
  const lm_wordlist& list = *kt->wlist;
  String word;
  for (const char* p = sentence; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    // Reached after trailing spaces, where no word is left. Only the space separates words, so a
    // tab or line end becomes part of a word.
    if (p == start) break;
    word.assign(start, p);
    uint32_t id = list.h.find(word);
    // An unlisted word is counted as the unknown word. If the list has none, the id stays kNoId
    // but is still stored, so that its neighbours do not look adjacent; an n-gram that reaches it
    // then fails.
    if (id == kNoId) id = list.unkId;
    if (countUnigrams && id != kNoId && id < wordCount(*kt)) countUnigram(*kt, id, 1.0f);
    ids.push_back(id);
  }
  const size_t tokens = ids.size();
  uint32_t code = kLmOk;
  if (kt->maxOrder > 1) {
    // The last word starts no bigram, so it is left out as a start. For four words and orders 2 to
    // 3, the starts 0 and 1 each give a bigram and a trigram, and start 2 gives only the bigram of
    // the last two words.
    for (size_t s = 0; s + 1 < tokens; ++s) {
      const auto hi = static_cast<uint16_t>(std::min<size_t>({tokens - s, size_t{kt->maxOrder}, size_t{hiLimit}}));
      // Near the end fewer words remain than the lower order may ask for. updateCounts takes its
      // two orders in either sequence, so a lower bound left above `hi` would become the upper one
      // and read past the last id.
      lo = std::min(lo, hi);
      code = updateCounts(kt, ids.data() + s, lo, hi, 1, 1.0f, 0, addMissingContext);
      if (code != kLmOk) {
        printOut("Error! zarn_lm_add_data_katz_32 failed\n");
        break;
      }
    }
  }
  flushOut();
  return statusOf(code);
}

}  // namespace

Status addKatzSentence(katzTrainer* kt, const char* sentence, uint16_t minOrderIndex, uint16_t maxOrderIndex,
                       uint8_t countUnigrams, uint8_t addMissingContext) {
  return lmGuarded(
      [&] { return countSentence(kt, sentence, minOrderIndex, maxOrderIndex, countUnigrams, addMissingContext); });
}

void zarn_lm_add_data_katz_32(katzTrainer* kt, const char* sentence, uint16_t minOrderIndex, uint16_t maxOrderIndex,
                              uint8_t countUnigrams, uint8_t addMissingContext, zarn_lm_error* err) {
  lmErrorKeepFirst(err, addKatzSentence(kt, sentence, minOrderIndex, maxOrderIndex, countUnigrams, addMissingContext));
}

void zarn_lm_add_sentence_katz_32(katzTrainer* kt, const char* sentence, uint8_t addMissingContext,
                                  zarn_lm_error* err) {
  if (!kt) return;
  // All orders of the trainer, unigrams included. The null test comes first because the highest
  // order is read from the trainer here.
  zarn_lm_add_data_katz_32(kt, sentence, 0, static_cast<uint16_t>(kt->maxOrder - 1), 1, addMissingContext, err);
}

// Returns the word's id, or that of the unknown word if it is not listed. An id outside the
// unigram table is returned but not counted.
uint32_t katz_word_id_32(katzTrainer* kt, const char* word, uint8_t countIt) {
  if (!kt || !kt->wlist || !word) return kNoId;
  uint32_t id = kt->wlist->h.find(word);
  if (id == kNoId) id = kt->wlist->unkId;
  if (countIt && id != kNoId && id < wordCount(*kt)) countUnigram(*kt, id, 1.0f);
  return id;
}

// Records an entry in the child list of its context; `orderIndex` is the child's order less one.
// Calls that do not fit, or that come too early, are ignored, so it can be called after every
// count update.
void link_katz_child_32(katzTrainer* kt, uint16_t orderIndex, uint32_t child, uint32_t prefix) {
  if (!kt || orderIndex == 0 || orderIndex >= kt->maxOrder || child == kNoId || prefix == kNoId) return;
  katzNgrams32& children = kt->ngrams[orderIndex];
  katzNgrams32& parents = kt->ngrams[orderIndex - 1];
  if (child >= children.N || prefix >= parents.ci.size()) return;
  // An entry without a positive count is not listed yet, and the flag keeps one counted many times
  // from being listed more than once.
  if (!(children.counts[child] > 1e-31f) || children.linked[child]) return;
  children.linked[child] = 1;
  parents.ci[prefix].push_back(child);
}

// Follows the contexts from the entry down to its first word, so `ids` is filled from the back and
// needs room for `n` values. If a step fails, the values already written at the end remain. Order
// 0 succeeds and writes nothing.
bool ngram2wordIds_katz_32(const katzTrainer* kt, uint16_t n, uint32_t index, uint32_t* ids) {
  if (!kt || !ids || n > kt->maxOrder) return false;
  const bool trace = lmTracing();
  if (trace) printOut("START: ngram2wordIds_katz_32\n");
  for (uint16_t level = n; level >= 1; --level) {
    const katzNgrams32& table = kt->ngrams[level - 1];
    if (index == kNoId || index >= table.N) return false;
    // A unigram's index is its word, and its table has no `w` or `p` to read.
    if (level == 1) {
      ids[0] = index;
      break;
    }
    ids[level - 1] = table.w[index];
    if (trace)
      printOut("ngram2wordIds_katz_32 --> i=%u check=%d ngram=%" PRIu32 " lm->ngrams[i-1].N=%" PRIu32 "\n", level, 0,
               index, table.N);
    index = table.p[index];
  }
  if (!trace) return true;
  printOut("wids=[");
  for (uint16_t i = 0; i < n; ++i) printOut(i == 0 ? "%" PRIu32 : " %" PRIu32, ids[i]);
  printOut("]\n");
  printOut("END: ngram2wordIds_katz_32\n");
  return true;
}

// Fills `strings` with pointers obtained from the word list, without copying the text. If the
// n-gram is not found, all `n` of them are null; if only some words are missing, those are null,
// the rest are set and the result is false.
bool ngram2words_katz_32(const katzTrainer* kt, uint16_t n, uint32_t index, const char** strings, uint8_t verbose) {
  if (!kt || !strings) return false;
  if (!lmTracing()) verbose = 0;
  // At least one slot, so that order 0 still has a valid array to pass.
  Vector<uint32_t> ids(std::max<uint16_t>(n, 1));
  const bool found = ngram2wordIds_katz_32(kt, n, index, ids.data());
  if (verbose == 1) printOut("order=%u ngram=%" PRIu32 " found=%u\n", n, index, found ? 1u : 0u);
  for (uint16_t i = 0; i < n; ++i) strings[i] = found && kt->wlist ? kt->wlist->word(ids[i]) : nullptr;
  if (found) {
    for (uint16_t i = 0; i < n; ++i) {
      if (!strings[i]) return false;
    }
  }
  return found;
}

bool ngram2wordstr_katz_32_1(const katzTrainer* kt, uint16_t n, uint32_t index, String* text, uint8_t verbose) {
  if (!kt || !text) return false;
  if (!lmTracing()) verbose = 0;
  if (verbose == 1) printOut("ngram2wordstr_katz_32_1: order=%u ngram=%" PRIu32 "\n", n, index);
  Vector<uint32_t> ids(std::max<uint16_t>(n, 1));
  const bool found = ngram2wordIds_katz_32(kt, n, index, ids.data());
  if (verbose == 1) {
    if (found) {
      printOut("Success! Found ngram=%" PRIu32 " for order=%u after ngram2wordIds_katz\n", index, n);
    } else {
      printOut("Error! Cannot find ngram=%" PRIu32 " for order=%u after ngram2wordIds_katz\n", index, n);
    }
  }
  if (!found || !kt->wlist) return false;
  if (verbose == 1) printOut("loop start!\n");
  uint64_t length = 0;
  // Checks every word before the text is touched, so a false result leaves the caller's string as
  // it was.
  for (uint16_t i = 0; i < n; ++i) {
    if (verbose == 1) printOut("loop start --> i=%u wids[i]=%" PRIu32 "\n", i, ids[i]);
    const char* word = kt->wlist->word(ids[i]);
    if (!word) return false;
    length += std::strlen(word);
  }
  if (verbose == 1) printOut("ngram2wordstr_katz_32_2: len=%" PRIu64 "\n", length);
  text->clear();
  for (uint16_t i = 0; i < n; ++i) {
    if (i > 0) text->push_back(' ');
    text->append(kt->wlist->word(ids[i]));
    if (verbose == 1) printOut("ngram2wordstr_katz_32_3: i=%u *str=%s\n", i, text->c_str());
  }
  if (verbose == 1) printOut("ngram2wordstr_katz_32_4: *str=%s\n", text->c_str());
  return true;
}

// Tells whether the n-gram's last word is the end-of-sentence word. `ids` needs room for `n`
// values and receives the words on the way. False also stands for an n-gram that cannot be found,
// which is reported in the output.
bool check_sent_end(const katzTrainer* kt, uint16_t n, uint32_t index, uint32_t* ids) {
  if (!kt || !ids || n == 0) return false;
  if (!ngram2wordIds_katz_32(kt, n, index, ids)) {
    printOut("Error! Cannot find ngram in check_sent_end order=%u ngram=%" PRIu32 "\n", n, index);
    return false;
  }
  return kt->wlist && ids[n - 1] == kt->wlist->eosId;
}

void print_katzNgrams_32(const katzTrainer* kt, uint16_t n) {
  if (!kt) return printOut("Error! print_katzNgrams_32 kt can''t be NULL\n");
  if (n < 1) return printOut("Error! print_katzNgrams_32 order(%u) should be >=1\n", n);
  if (kt->ngrams.empty()) return printOut("Error! print_katzNgrams_32 kt->ngrams can''t be NULL\n");
  if (n > kt->maxOrder) return printOut("Error! print_katzNgrams_32 order(%u) should be <=%u\n", n, kt->maxOrder);
  const katzNgrams32& t = kt->ngrams[n - 1];
  // An array that this table does not have shows length 0 instead of N; the allocated size is the
  // real size of the array.
  auto length = [&](const auto& array) { return array.empty() ? 0u : t.N; };
  auto allocated = [&](const auto& array) { return static_cast<uint32_t>(array.size()); };
  printOut("===== <START> katzNgrams32 kn=%p =====\n", static_cast<const void*>(&t));
  printOut("order=%u\nN=%" PRIu32 "\nNmax=%" PRIu32 "\nNnz=%" PRIu32 "\nk=%" PRIu32 "\n", t.order, t.N, t.Nmax, t.Nnz,
           t.k);
  printOut("alphas=%p len=%" PRIu32 " allocated=%" PRIu32 "\n", static_cast<const void*>(t.alphas.data()),
           length(t.alphas), allocated(t.alphas));
  printOut("w=%p len=%" PRIu32 " allocated=%" PRIu32 "\n", static_cast<const void*>(t.w.data()), length(t.w),
           allocated(t.w));
  printOut("p=%p len=%" PRIu32 " allocated=%" PRIu32 "\n", static_cast<const void*>(t.p.data()), length(t.p),
           allocated(t.p));
  printOut("vh=%p size=%" PRIu64 "\n", t.vh ? static_cast<const void*>(&*t.vh) : nullptr, t.vh ? t.vh->size() : 0);
  printOut("counts=%p len=%" PRIu32 " allocated=%" PRIu32 "\n", static_cast<const void*>(t.counts.data()),
           length(t.counts), allocated(t.counts));
  printOut("ci=%p size=%" PRIu32 "\n", static_cast<const void*>(t.ci.data()), allocated(t.ci));
  for (uint32_t i = 0; i < t.N && !t.ci.empty(); ++i) {
    printOut("kn->ci[%" PRIu32 "]=[", i);
    for (size_t c = 0; c < t.ci[i].size(); ++c) printOut(c == 0 ? "%" PRIu32 : " %" PRIu32, t.ci[i][c]);
    printOut("]\n");
  }
  for (uint32_t i = 0; i < t.N && !t.alphas.empty(); ++i) printOut("alphas[%" PRIu32 "]=%.6f\n", i, t.alphas[i]);
  for (uint32_t i = 0; i < t.N; ++i) {
    // True for the unigram table, which keeps no contexts or words of its own.
    if (t.p.empty()) {
      printOut("p=NULL\nw=NULL\n");
      continue;
    }
    printOut("p[%" PRIu32 "]=%" PRIu32 " w[%" PRIu32 "]=%" PRIu32 "\n", i, t.p[i], i, t.w[i]);
  }
  String text;
  for (uint32_t i = 0; i < t.N; ++i) {
    if (ngram2wordstr_katz_32_1(kt, n, i, &text, 0)) {
      printOut("counts[%" PRIu32 "]=%.6f ngramStr=%s\n", i, t.counts[i], text.c_str());
    } else {
      printOut("counts[%" PRIu32 "]=%.6f ngramStr=NOT_FOUND!\n", i, t.counts[i]);
    }
  }
  printOut("===== <END> katzNgrams32 kn=%p =====\n", static_cast<const void*>(&t));
  flushOut();
}

void print_katz_totals_32(const katzTrainer* kt) {
  if (!kt) return;
  printOut("Total unique(32-bit):");
  for (const katzNgrams32& table : kt->ngrams) printOut(" %d-grams=%d", table.order, static_cast<int>(table.N));
  printOut("\n");
  flushOut();
}

void someCount(const katzTrainer* kt, uint16_t n, uint32_t index) {
  // Order 1 is turned away because the line printed below reads `w` and `p`, which unigrams lack.
  if (!kt || n < 2 || n > kt->maxOrder) return;
  const katzNgrams32& t = kt->ngrams[n - 1];
  if (index >= t.N) return;
  const float alpha = t.alphas.empty() ? 0.0f : t.alphas[index];
  printOut("someCount: order=%u ngramInd=%" PRIu32 " count=%.6f alpha=%.6f w=%" PRIu32 " p=%" PRIu32 "\n", n, index,
           t.counts[index], alpha, t.w[index], t.p[index]);
  flushOut();
}

// Tests the pointer alone; the tables are not looked at.
void check_katzTrainer_32(const katzTrainer* kt) {
  if (!kt) printOut("Error! check_katzTrainer_32: kt is NULL\n");
  flushOut();
}

}  // namespace vrn
