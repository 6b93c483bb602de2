/*
 * Keeps the n-grams of one order in dense arrays and finds them through a separate hash index that
 * holds positions. A lookup hashes the ids, masks the hash to a slot and probes onward until the
 * ids match or a free slot is met. Changes to the arrays and the index must go together, which is
 * why growing and removing end in rebuildIndex. On top of the tables, fix_ngram_counts derives
 * lower orders through the positions that get_lower_ngram_inds looks up, and two writers save a
 * whole count set as text or binary.
 */
#include "lm/counts/ngram_counts.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/base/console.h"

namespace vrn {
namespace {

// The mask replaces a modulo and works only because the index size is a power of two: with 8
// slots, hash 13 lands in slot 13 & 7 = 5.
uint64_t slotOf(const ngramTable& table, uint64_t hash) { return hash & (table.index.size() - 1); }

bool sameIds(const ngramTable& table, uint64_t position, const uint64_t* ids) {
  return std::memcmp(table.wid.data() + position * table.N, ids, table.N * sizeof(uint64_t)) == 0;
}

// The index keeps at least two slots per position, so probes stay short.
void rebuildIndex(ngramTable& table) {
  // Sized by the allocated positions, not the used ones, so the index stays at most half full
  // until the next growth. The free slots are what ends each probe loop.
  const uint64_t slots = std::bit_ceil(std::max<uint64_t>(2 * table.Sz, 2));
  table.index.assign(slots, 0);
  for (uint64_t position = 0; position < table.S; ++position) {
    uint64_t slot = slotOf(table, ngram_hash(table.ids(position)));
    while (table.index[slot] != 0) slot = (slot + 1) & (slots - 1);
    // Stored one higher because 0 marks a free slot.
    table.index[slot] = position + 1;
  }
}

// Doubling needs Sz to be at least 1, which new_ngramTable provides. The index is rebuilt because
// a larger mask sends hashes to other slots. Resizing may move the ids, so spans from ids() do not
// survive it.
void growTable(ngramTable& table) {
  table.Sz *= 2;
  table.wid.resize(table.Sz * table.N, 0);
  table.c.resize(table.Sz, 0);
  rebuildIndex(table);
}

// floor(c + 0.5), and 0 for what no count can be.
double roundedCount(double count) {
  // The negated test catches NaN together with zero and negative counts.
  if (!(count > 0)) return 0;
  return std::floor(count + 0.5);
}

uint64_t wholeCount(double count) {
  const double rounded = roundedCount(count);
  // Converting a double of 2^64 or more to uint64_t is undefined, so such counts are written as
  // the largest value.
  return rounded >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(rounded);
}

double storedCount(double count, uint8_t integerMode) {
  if (integerMode) return roundedCount(count);
  return std::isnan(count) ? 0 : count;
}

// With `complete` false the file is discarded without trying to close it as a good one.
bool finish(LmWriter& file, const char* path, bool complete) {
  if (complete && file.close()) return true;
  file.discard();
  printOut("Error! Cannot create %s\n", path);
  return false;
}

void reportMissingLower(const char* heading, const char* mark, std::span<const uint64_t> ids, const wordTable& words) {
  printOut("%s", heading);
  for (const uint64_t id : ids) {
    // An id outside the word table prints N/A, while one inside it that has no word prints the
    // caller's mark.
    if (id >= words.W) {
      printOut(" N/A");
    } else if (const char* word = words.word(id)) {
      printOut(" %s", word);
    } else {
      printOut(" %s", mark);
    }
  }
  printOut("\n");
}

}  // namespace

uint64_t ngram_hash(std::span<const uint64_t> ids) {
  uint64_t h = 1;
  // Ids 2, 3 give 2 + 179 + 1 = 182, then 3 + 182*179 + 1 = 32582, while 3, 2 give 32760, so the
  // order of the words matters.
  for (const uint64_t x : ids) h = x + h * 179 + 1;
  return h;
}

Owned<ngramTable> new_ngramTable(uint16_t N) {
  auto table = makeOwned<ngramTable>();
  table->N = N;
  table->Sz = 1;
  table->wid.assign(N, 0);
  table->c.assign(1, 0);
  rebuildIndex(*table);
  return table;
}

uint64_t find_ngram(const ngramTable& table, const uint64_t* ids) {
  // An empty table returns before the index is touched, which also covers a default table whose
  // index has no slots to mask with.
  if (!ids || table.S == 0) return kNoNgram;
  uint64_t slot = slotOf(table, ngram_hash({ids, table.N}));
  while (table.index[slot] != 0) {
    const uint64_t position = table.index[slot] - 1;
    // Different n-grams can share a slot, so the ids themselves decide.
    if (sameIds(table, position, ids)) return position;
    slot = (slot + 1) & (table.index.size() - 1);
  }
  return kNoNgram;
}

// Does not look for an equal n-gram, so a caller that appends must know it is absent, as
// find_or_add_ngram does. When appending, `ids` must not point into this table, since growing may
// move its storage before the copy.
uint64_t index_ngram(ngramTable& table, const uint64_t* ids, uint64_t position) {
  if (position == kNoNgram) {
    if (table.S == table.Sz) growTable(table);
    position = table.S++;
    std::memcpy(table.wid.data() + position * table.N, ids, table.N * sizeof(uint64_t));
    table.c[position] = 0;
  }
  // The probe stops at a free slot or at one that already holds this position, so entering a
  // position twice changes nothing.
  uint64_t slot = slotOf(table, ngram_hash({ids, table.N}));
  while (table.index[slot] != 0 && table.index[slot] != position + 1) slot = (slot + 1) & (table.index.size() - 1);
  table.index[slot] = position + 1;
  return position;
}

uint64_t find_or_add_ngram(ngramTable& table, const uint64_t* ids) {
  const uint64_t found = find_ngram(table, ids);
  return found != kNoNgram ? found : index_ngram(table, ids, kNoNgram);
}

void remove_ngrams_with_word(ngramTable& table, uint64_t id) {
  if (table.N <= 1) return;
  uint64_t position = 0;
  while (position < table.S) {
    const std::span<const uint64_t> ids = table.ids(position);
    // The search leaves out the last id, so reaching ends() - 1 means that the word was not found
    // before it.
    if (std::find(ids.begin(), ids.end() - 1, id) == ids.end() - 1) {
      ++position;
      continue;
    }
    // The position is not advanced after a removal, because the n-gram moved into it has yet to be
    // tested. With S = 4 and a match at 1, the n-gram at 3 moves to 1, S becomes 3 and position 1
    // is tested again.
    const uint64_t last = --table.S;
    std::memmove(table.wid.data() + position * table.N, table.wid.data() + last * table.N, table.N * sizeof(uint64_t));
    table.c[position] = table.c[last];
    std::fill_n(table.wid.data() + last * table.N, table.N, 0);
    table.c[last] = 0;
  }
  // Moved n-grams have new positions, so the old index entries no longer hold; positions kept by
  // callers are stale too.
  rebuildIndex(table);
}

void print_ngrams(const ngramTable* table, const wordTable* words) {
  if (table) {
    printOut("g->N=%u\n", table->N);
    printOut("g->S=%" PRIu64 "\n", table->S);
    printOut("g->Sz=%" PRIu64 "\n", table->Sz);
    if (table->wid.empty()) printOut("print_ngrams --> Empty g->wid\n");
    for (uint64_t position = 0; position < table->S && !table->wid.empty(); ++position) {
      const std::span<const uint64_t> ids = table->ids(position);
      for (size_t i = 0; i < ids.size(); ++i) {
        // Without a word the id itself is printed.
        const char* word = words ? words->word(ids[i]) : nullptr;
        if (i > 0) printOut(" ");
        if (word) {
          printOut("%s", word);
        } else {
          printOut("%" PRIu64, ids[i]);
        }
      }
      printOut(" %.6f\n", table->c[position]);
    }
  }
  flushOut();
}

Owned<ngramCounts> new_ngramCounts(uint16_t K, uint64_t n) {
  auto counts = makeOwned<ngramCounts>();
  counts->K = K;
  if (K == 0) return counts;
  // The tables start null, so users of g test each one before use.
  counts->g.resize(K);
  counts->t = new_wordTable(n);
  return counts;
}

void add_word_ngramCounts(ngramCounts* counts, const char* word) {
  if (!counts) return;
  // A set made with K 0 has no word table, so one is created at the first word.
  if (!counts->t) counts->t = new_wordTable(0);
  wordTable_append(*counts->t, word);
}

void get_lower_ngram_inds(const ngramTable* table, const ngramTable* lower, const wordTable* words,
                          Vector<uint64_t>* left, Vector<uint64_t>* right) {
  if (!table || !lower || !words || !left || !right) return;
  left->clear();
  right->clear();
  if (table->N <= 1) {
    printOut("Error! No 1-lower order ngrams for 1-grams\n");
    return;
  }
  // find_ngram reads lower->N ids from each pointer, so this check also keeps the right lookup,
  // which starts at the second id, within the n-gram.
  if (lower->N != table->N - 1) {
    printOut("Error! Only 1-lower order supported\n");
    return;
  }
  // Preset to lower->S, one past the last valid position, so users must test against it before
  // indexing.
  left->assign(table->S, lower->S);
  right->assign(table->S, lower->S);
  for (uint64_t i = 0; i < table->S; ++i) {
    const std::span<const uint64_t> ids = table->ids(i);
    const uint64_t l = find_ngram(*lower, ids.data());
    if (l != kNoNgram) {
      (*left)[i] = l;
    } else {
      reportMissingLower("Error! Cannot find 1-lower order left ngram for -->", "Error1 in get_lower_ngram_inds", ids,
                         *words);
    }
    const uint64_t r = find_ngram(*lower, ids.data() + 1);
    if (r != kNoNgram) {
      (*right)[i] = r;
    } else {
      reportMissingLower("Error! Cannot find 1-lower order right ngram for -->", "Error2 in get_lower_ngram_inds", ids,
                         *words);
    }
  }
}

void fix_ngram_counts(ngramCounts* counts, double x) {
  if (!counts || counts->K == 0) return;
  if (counts->K > 3) {
    printOut("Error! Don't know how to fix counts beyond trigrams!\n");
    return;
  }
  const uint16_t K = counts->K;
  if (ngramTable* top = counts->g[K - 1].get()) {
    for (uint64_t i = 0; i < top->S; ++i) top->c[i] += x;
  }
  const int64_t start = counts->t ? counts->t->st : -1;
  // One pass over the order above, in position order, gives each lower n-gram the same sum as scanning for it would.
  for (uint16_t n = K; n >= 2; --n) {
    // Going from the top down lets the unigrams be summed from bigrams that are already
    // recomputed.
    const ngramTable* upper = counts->g[n - 1].get();
    ngramTable* lower = counts->g[n - 2].get();
    if (!upper || !lower || !counts->t) continue;
    Vector<uint64_t> left;
    Vector<uint64_t> right;
    get_lower_ngram_inds(upper, lower, counts->t.get(), &left, &right);
    // A refused lookup leaves `left` empty; the lower counts are then kept instead of being
    // cleared.
    if (left.size() != upper->S) continue;
    std::fill_n(lower->c.begin(), lower->S, 0.0);
    auto beginsWithStart = [&](uint64_t position) {
      return start >= 0 && lower->ids(position)[0] == static_cast<uint64_t>(start);
    };
    for (uint64_t i = 0; i < upper->S; ++i) {
      // One n-gram can feed two lower ones: "<s> a" with count 2 adds 2 to "<s>" on the left and 2
      // to "a" on the right. If "b a" has 3, "a" ends at 5.
      if (left[i] < lower->S && beginsWithStart(left[i])) lower->c[left[i]] += upper->c[i];
      if (right[i] < lower->S && !beginsWithStart(right[i])) lower->c[right[i]] += upper->c[i];
    }
  }
}

bool ngramsToTextFile(const ngramCounts* counts, const char* path, uint8_t integerMode) {
  if (!counts || !path) return false;
  LmWriter file;
  if (!file.open(path, "w")) {
    printOut("Error! Cannot create %s\n", path);
    return false;
  }
  for (uint16_t k = 0; k < counts->K; ++k) {
    const ngramTable* table = counts->g[k].get();
    if (!table) continue;
    for (uint64_t position = 0; position < table->S; ++position) {
      for (const uint64_t id : table->ids(position)) {
        // An id without a word is written as "(null)", which keeps the number of columns right.
        const char* word = counts->t && id < counts->t->W ? counts->t->word(id) : nullptr;
        file.print("%s ", word ? word : "(null)");
      }
      if (integerMode) {
        file.print("%" PRIu64 "\n", wholeCount(table->c[position]));
      } else {
        file.print("%.6f\n", storedCount(table->c[position], 0));
      }
    }
  }
  return finish(file, path, true);
}

bool ngramsToBinaryFile(const ngramCounts* counts, const char* path, uint8_t integerMode) {
  if (!counts) printOut("Error! ngramsToBinaryFile-> p should not be NULL\n");
  if (!path) printOut("Error! ngramsToBinaryFile-> counts_file should not be NULL\n");
  if (!counts || !path) return false;
  LmWriter file;
  if (!file.open(path, "wb")) {
    printOut("Error! Cannot create %s\n", path);
    return false;
  }
  if (!write_binary_wordTable(&file, counts->t.get())) return finish(file, path, false);
  file.writeValue<uint16_t>(counts->K);
  for (uint16_t k = 0; k < counts->K; ++k) {
    const ngramTable* table = counts->g[k].get();
    // A missing order still gets its header, with k + 1 and a size of 0, so each of the K orders
    // has the same layout.
    file.writeValue<uint16_t>(table ? table->N : static_cast<uint16_t>(k + 1));
    file.writeValue<uint64_t>(table ? table->S : 0);
    for (uint64_t position = 0; table && position < table->S; ++position) {
      file.write(table->wid.data() + position * table->N, table->N * sizeof(uint64_t));
      // The count takes eight bytes as a double even in integer mode, where only its value is
      // rounded; a trigram record is thus 3*8 + 8 = 32 bytes.
      file.writeValue<double>(storedCount(table->c[position], integerMode));
    }
  }
  return finish(file, path, true);
}

}  // namespace vrn
