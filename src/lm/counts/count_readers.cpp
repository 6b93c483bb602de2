/*
 * Feeds n-gram counts from binary files, text lines or id arrays into a Kneser-Ney model or a Katz
 * trainer. The readers fill a reusable record held in a slot, check its count, choose the cut-off
 * of its order and pass it on by smoothing type. The trainer comes as an untyped pointer, so the
 * smoothing value must match its real type. For Kneser-Ney, the adders also keep the numbers of
 * distinct contexts, which change only when an n-gram is first seen, apart from sentence openings.
 * A file's word list goes to the trainer before its counts, because the ids in the records refer
 * to that list.
 */
#include "lm/counts/count_readers.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"

namespace vrn {
namespace {

constexpr const char* kBlanks = " \r\t\n";

// The comparison is strict: with a cut-off of 2 a count of 2 is dropped and 2.5 is kept. It looks
// at the count of one call, not at the sum, so two calls with count 1 and cut-off 1 both add
// nothing.
bool passes(double count, float cutoff) { return cutoff <= 0 || count > cutoff; }

Status damagedCounts() { return lmFailure(kLmCannotReadCounts); }

// True when every id names a slot of the per-word arrays; otherwise the n-gram is reported and refused.
bool idsFit(const zarn_kn_lm& lm, std::initializer_list<uint64_t> ids) {
  for (const uint64_t id : ids) {
    // Absent ids are all ones and so fail this test as well, which keeps n-grams with unknown
    // words out of the model.
    if (id >= lm.d) {
      printOut("Skipping %hu-gram\n", static_cast<unsigned short>(ids.size()));
      return false;
    }
  }
  return true;
}

void resetSlot(Owned<ngram_record>* slot) {
  if (slot && *slot) reset_ngram_record(slot->get());
}

// A record of at least `order` slots in the slot, reset.
ngram_record& recordFor(Owned<ngram_record>* slot, uint16_t order) {
  // A larger record is kept and keeps its order: a trigram record reused for a bigram still says
  // 3, with the third id absent. For this reason callers pass the order they read next to the
  // record instead of taking record.order.
  if (!*slot || (*slot)->order < order)
    *slot = new_ngram_record(order);
  else
    reset_ngram_record(slot->get());
  return **slot;
}

// One n-gram of a count file or line into a Kneser-Ney model, by its order.
void addToKneserNey(zarn_kn_lm* lm, const ngram_record& record, uint16_t order, float cutoff) {
  if (order >= 1 && order <= 3) {
    kn_add_ngram_record(lm, &record, cutoff, order);
    return;
  }
  printOut("Error! zarn_lm_add_count_kn -> %d-gram not supported\n", static_cast<int>(order));
}

}  // namespace

Owned<ngram_record> new_ngram_record(uint16_t order) {
  if (order == 0) return nullptr;
  Owned<ngram_record> record = makeOwned<ngram_record>();
  record->order = order;
  // Slots start as absent, so one that is never filled cannot be taken for word 0.
  record->ids.assign(order, kNoWord64);
  return record;
}

void reset_ngram_record(ngram_record* record) {
  if (!record) return;
  record->text.clear();
  // The order and the slots stay, which lets recordFor use the record again without a new
  // allocation.
  std::fill(record->ids.begin(), record->ids.end(), kNoWord64);
  record->count = 0;
}

void clear_ngram_record(ngram_record* record) {
  if (!record) return;
  record->text = String();
  record->ids = Vector<uint64_t>();
  // With order 0 the record is too small for any n-gram, so recordFor will replace it.
  record->order = 0;
  record->count = 0;
}

const char* ngram_record_text(const ngram_record* record) { return record ? record->text.c_str() : nullptr; }
uint16_t ngram_record_order(const ngram_record* record) { return record ? record->order : 0; }
double ngram_record_count(const ngram_record* record) { return record ? record->count : 0.0; }

// A record is `order` ids of 8 bytes followed by a count of 8 bytes, 32 bytes for a trigram. For
// an order above 0 the slot pointer must not be null. After a short read the record may be partly
// filled and must not be used.
bool read_next_ngram(LmReader& reader, Owned<ngram_record>* slot, uint16_t order) {
  if (order == 0) {
    resetSlot(slot);
    return true;
  }
  ngram_record& record = recordFor(slot, order);
  if (!reader.readExact(record.ids.data(), sizeof(uint64_t) * order)) {
    printOut("Error! read_next_ngram failed to read ngram\n");
    return false;
  }
  if (!reader.readExact(&record.count, sizeof record.count)) {
    printOut("Error! read_next_ngram failed to read count\n");
    return false;
  }
  return true;
}

float katz_count32(double count) {
  // The clamp comes before the cast because converting a double outside the range of float is
  // undefined. A count of 1e40 becomes FLT_MAX.
  return static_cast<float>(std::clamp(count, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

float cutoff_of_order(const float* cutoffs, uint16_t cutoffCount, uint16_t order) {
  // Element 0 belongs to unigrams. With cut-offs {1, 2}, order 2 gets 2 and order 3 gets 0, which
  // lets every count pass.
  return cutoffs && order >= 1 && order <= cutoffCount ? cutoffs[order - 1] : 0;
}

namespace {

// Hands the file's word list to the trainer; false when the trainer cannot take it.
bool giveWordList(Owned<lm_wordlist> list, zarn_kn_lm* kn, katzTrainer* kt) {
  // Without a Kneser-Ney model `kt` must be set; the caller ensures this by checking the smoothing
  // type and the trainer first.
  if (!kn) {
    kt->wlist = std::move(list);
    return true;
  }
  // The per-word arrays were made for the list of the trainer's creation; a longer one would index past them.
  if (list->count > kn->d) {
    printOut("Error! read_binary_counts_file-> The file holds %u words, the model has room for %" PRIu64 "\n",
             list->count, kn->d);
    return false;
  }
  kn->vocab = std::move(list);
  return true;
}

// One block of counts: its order and n-gram total, then the n-grams, each added to the trainer. Fails when the file
// ends or holds what no block can.
Status readCountBlock(const char* path, LmReader& reader, Owned<ngram_record>* slot, zarn_kn_lm* kn, katzTrainer* kt,
                      const float* cutoffs, uint16_t cutoffCount, float& cutoff) {
  uint16_t order = 0;
  uint64_t total = 0;
  if (!reader.readExact(&order, sizeof order)) {
    printOut("Error! read_binary_counts_file-> Cannot read ngramOrder\n");
    return damagedCounts();
  }
  if (!reader.readExact(&total, sizeof total)) {
    printOut("Error! read_binary_counts_file-> Cannot read total ngrams\n");
    return damagedCounts();
  }
  if (total == 0) {
    printOut("Error! read_binary_counts_file-> Total ngrams is 0\n");
    return damagedCounts();
  }
  // Records of no words take no bytes, so nothing would ever end such a block.
  if (order == 0) {
    printOut("Error! zarn_lm_add_count_kn -> %d-gram not supported\n", 0);
    return damagedCounts();
  }
  // An order beyond the array keeps the cut-off of an earlier block: with {1, 2} and blocks of
  // orders 1, 2 and 3, trigrams are cut at 2. Text lines go through cutoff_of_order instead and
  // would use 0. Order 0 was refused above, so the index cannot wrap.
  if (cutoffs && order <= cutoffCount) cutoff = cutoffs[order - 1];
  for (uint64_t i = 0; i < total; ++i) {
    if (!read_next_ngram(reader, slot, order)) return damagedCounts();
    // Taken anew for each n-gram, since the read may put a different record into the slot.
    const ngram_record& record = **slot;
    if (isDamagedCount(record.count)) {
      printOut("Error! read_binary_counts_file-> %s: count %g of %u-gram %" PRIu64 " is not a count\n", path,
               record.count, static_cast<unsigned>(order), i + 1);
      return damagedCounts();
    }
    // A Katz trainer skips orders above its own without a message, but their records are still
    // read so that the next block starts at the right byte. A Kneser-Ney model reports each n-gram
    // of an order above 3.
    if (kn)
      addToKneserNey(kn, record, order, cutoff);
    else if (order <= kt->maxOrder)
      // A count that the trainer refuses is reported by it, and the file goes on.
      static_cast<void>(countKatzNgram64(kt, record.ids.data(), order, katz_count32(record.count), cutoff, 1));
    reset_ngram_record(slot->get());
  }
  return DataFlowRC::Ok;
}

}  // namespace

// The file holds a word list, a 16-bit number of blocks and then the blocks. The smoothing type is
// checked before the file is opened, so an unknown type leaves the trainer untouched.
Status readBinaryCountsFile(const char* path, void* trainer, Owned<ngram_record>* slot, const float* cutoffs,
                            uint16_t cutoffCount, uint8_t smoothing, uint8_t wordsOnly) {
  if (smoothing != kSmoothKneserNey && smoothing != kSmoothKatz) {
    printOut("Error! Backoff smoothing method(%u) undefined\n", static_cast<unsigned>(smoothing));
    return lmFailure(kLmUndefinedType);
  }
  Owned<ngram_record> local;
  // The code below relies on having a slot; a caller that passes none gets a temporary one.
  if (!slot) slot = &local;
  const RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return damagedCounts();
  LmReader reader(*stream);
  Owned<lm_wordlist> list = countsfile_binary_to_wordlist_stream(&reader);
  if (!list) return damagedCounts();
  // Without a trainer the call only tests that the file opens and its word list can be read.
  if (!trainer) return DataFlowRC::Ok;
  auto* kn = smoothing == kSmoothKneserNey ? static_cast<zarn_kn_lm*>(trainer) : nullptr;
  auto* kt = smoothing == kSmoothKatz ? static_cast<katzTrainer*>(trainer) : nullptr;
  // Installed before any count is read, so a failure further on leaves the trainer with the new
  // list and the counts added up to then.
  if (!giveWordList(std::move(list), kn, kt)) return damagedCounts();
  if (wordsOnly) return DataFlowRC::Ok;

  uint16_t blocks = 0;
  if (!reader.readExact(&blocks, sizeof blocks)) {
    printOut("Error! read_binary_counts_file-> Cannot read max ngram order\n");
    return damagedCounts();
  }
  float cutoff = 0;  // The last one set stays in force, across blocks too.
  for (uint16_t b = 0; b < blocks; ++b) {
    VRN_TRY(readCountBlock(path, reader, slot, kn, kt, cutoffs, cutoffCount, cutoff));
  }
  // The file ends after the last record of the last block: more bytes mean that a total or the block count is wrong.
  char more = 0;
  // Here a successful read is the failure: nothing may follow the last block.
  if (reader.readExact(&more, 1)) {
    printOut("Error! read_binary_counts_file-> %s: bytes after the last of %u blocks\n", path,
             static_cast<unsigned>(blocks));
    return damagedCounts();
  }
  return DataFlowRC::Ok;
}

bool read_binary_counts_file(const char* path, void* trainer, Owned<ngram_record>* slot, const float* cutoffs,
                             uint16_t cutoffCount, uint8_t smoothing, uint8_t wordsOnly, zarn_lm_error* err) {
  const Status read = readBinaryCountsFile(path, trainer, slot, cutoffs, cutoffCount, smoothing, wordsOnly);
  lmErrorKeep(err, read);
  return read.ok();
}

uint16_t count_line_to_ngram(const char* line, Owned<ngram_record>* slot, uint8_t minOrder, uint8_t maxOrder,
                             const lm_wordlist* words) {
  if (!line) return 0;
  Vector<std::string_view> tokens;
  const std::string_view text(line);
  for (size_t i = text.find_first_not_of(kBlanks); i != std::string_view::npos;) {
    const size_t end = std::min(text.find_first_of(kBlanks, i), text.size());
    tokens.push_back(text.substr(i, end - i));
    i = text.find_first_not_of(kBlanks, end);
  }
  // The last token is the count: 'the cat sat 3' has four tokens and order 3. A line with a single
  // token has order 0 and is not taken.
  const auto order = static_cast<uint16_t>(tokens.empty() ? 0 : std::min<size_t>(tokens.size() - 1, UINT16_MAX));
  // The order is returned even when the line is not taken, so that the caller can name it in a
  // message. An empty slot stays empty here, so callers must test it before use.
  if ((minOrder && order < minOrder) || (maxOrder && order > maxOrder) || order == 0 || !slot) {
    resetSlot(slot);
    return order;
  }
  ngram_record& record = recordFor(slot, order);
  String word;
  for (uint16_t i = 0; i < order; ++i) {
    if (i) record.text += ' ';
    record.text += tokens[i];
    // The token is a view into the line without a terminator of its own; the copy supplies the C
    // string that the lookup needs.
    word.assign(tokens[i]);
    const uint32_t id = words ? wordlist_to_index_32_2(words, word.c_str()) : kNoId;
    // The 32-bit mark for a missing word is widened to the 64-bit one. Copied as it is, it would
    // look like an ordinary id to code that compares with kNoWord64.
    record.ids[i] = id == kNoId ? kNoWord64 : id;
  }
  word.assign(tokens[order]);
  record.count = order + 1u <= tokens.size() ? parseDouble(word.c_str(), nullptr) : 0;
  return order;
}

Status addCountLine(void* trainer, const char* line, Owned<ngram_record>* slot, const float* cutoffs,
                    uint16_t cutoffCount, uint8_t smoothing, uint8_t addMissingContextNgrams) {
  Owned<ngram_record> local;
  if (!slot) slot = &local;
  auto* kn = smoothing == kSmoothKneserNey ? static_cast<zarn_kn_lm*>(trainer) : nullptr;
  auto* kt = smoothing == kSmoothKatz ? static_cast<katzTrainer*>(trainer) : nullptr;
  if (smoothing != kSmoothKneserNey && smoothing != kSmoothKatz) {
    // An unknown type is reported but returns Ok, whereas readBinaryCountsFile returns a failure
    // for it.
    printOut("Error! Backoff smoothing method(%u) undefined\n", static_cast<unsigned>(smoothing));
    resetSlot(slot);
    return DataFlowRC::Ok;
  }
  // A limit of 0 means no upper limit, which is what a call without a trainer gets. Such a line is
  // still parsed and its count checked, but it is added nowhere.
  const uint16_t limit = kn ? kn->order : kt ? kt->maxOrder : 0;
  const lm_wordlist* words = kn ? kn->vocab.get() : kt ? kt->wlist.get() : nullptr;
  const uint16_t order = count_line_to_ngram(line, slot, 1, static_cast<uint8_t>(limit & 0xFF), words);
  // This must come before the test for counts above 0: a negative count or a NaN fails that test
  // too and would be skipped as if it were 0. Counts too large for a Katz trainer are refused
  // here, so katz_count32 does not saturate for text lines.
  if (*slot && (isDamagedCount((*slot)->count) || (kt && (*slot)->count > double{FLT_MAX}))) {
    const Quoted q = quoted(line);
    printOut("Error! Bad count in count line: %.*s%s\n", q.length, q.text, q.more);
    resetSlot(slot);
    return damagedCounts();
  }
  // Also catches lines whose order is outside the limits, since their record was reset to count 0
  // or never made. A 5-gram line for a trigram model ends here with 'Skipping 5-gram'.
  if (!*slot || !((*slot)->count > 0)) {
    printOut("Skipping %hu-gram\n", static_cast<unsigned short>(order));
    resetSlot(slot);
    return DataFlowRC::Ok;
  }
  const float cutoff = cutoff_of_order(cutoffs, cutoffCount, order);
  if (kn) addToKneserNey(kn, **slot, order, cutoff);
  Status counted;
  if (kt && order <= kt->maxOrder) {
    counted =
        countKatzNgram64(kt, (*slot)->ids.data(), order, katz_count32((*slot)->count), cutoff, addMissingContextNgrams);
  }
  resetSlot(slot);
  return counted;
}

void zarn_lm_add_count_kn(void* trainer, const char* line, Owned<ngram_record>* slot, const float* cutoffs,
                          uint16_t cutoffCount, uint8_t smoothing, uint8_t addMissingContextNgrams,
                          zarn_lm_error* err) {
  lmErrorKeepFirst(err, addCountLine(trainer, line, slot, cutoffs, cutoffCount, smoothing, addMissingContextNgrams));
}

void kn_add_unigram_count(zarn_kn_lm* lm, uint64_t id, double count, float cutoff) {
  // Comes first, so a count that is cut off gives no message even when the word is unknown.
  if (!passes(count, cutoff)) return;
  if (!lm || id == kNoWord64 || lm->uni.empty()) {
    printOut("Error! Unknown unigram\n");
    return;
  }
  if (idsFit(*lm, {id})) lm->uni[id] += count;
}

void kn_add_bigram_count(zarn_kn_lm* lm, uint64_t w1, uint64_t w2, double count, float cutoff) {
  if (!lm || !passes(count, cutoff) || !idsFit(*lm, {w1, w2})) return;
  // A bigram seen before only gains count. Adding (5, 7) with 3 and then with 2 gives it a count
  // of 5, while nFollow[5], nPrecede[7] and nBigrams each grow by 1 in total.
  if (double* known = kn_table_find(lm->bi, w1, w2)) {
    *known += count;
    return;
  }
  lm->nFollow[w1] += 1;
  lm->nBigrams += 1;
  lm->nPrecede[w2] += 1;
  kn_table_add(lm->bi, w1, w2, count);
  // The key is unique because idsFit has ensured w2 < d: with d = 1000, (5, 7) gives 5007.
  kn_set_insert(lm->biSet, w1, w2, w1 * lm->d + w2);
}

void kn_add_trigram_count(zarn_kn_lm* lm, uint64_t w1, uint64_t w2, uint64_t w3, double count, float cutoff) {
  if (!lm || !passes(count, cutoff) || !idsFit(*lm, {w1, w2, w3})) return;
  // Without a vocabulary no sentence start is known, and a mark for a missing id stands in for it.
  const uint64_t bos = lm->vocab ? lm->vocab->bosId : kNoId;
  // Every sentence opening is a new left context of its first bigram, however often it was seen.
  if (w1 == bos) {
    // Runs before the lookup below, which returns early for a known trigram; placed after it,
    // repeated sentence openings would be lost. An opening trigram added with 4 and then 2 puts 6
    // into nMiddle[w1] and into the entry for (w1, w2).
    lm->nMiddle[w1] += count;
    kn_table_add(lm->nPrecede2, w1, w2, count);
  }
  // Words two and three are packed into one number so that a table with two keys can hold
  // trigrams: with d = 1000, (2, 3, 4) is stored under 2 and 3004.
  const uint64_t key = w2 * lm->d + w3;
  if (double* known = kn_table_find(lm->tri, w1, key)) {
    *known += count;
    return;
  }
  // Reached once for each distinct trigram: w1 is a new left context of (w2, w3), w3 a new
  // follower of (w1, w2), and the pair around w2 is new. Doing this for known trigrams would turn
  // numbers of contexts into numbers of calls.
  kn_table_add(lm->nPrecede2, w2, w3, 1);
  kn_table_add(lm->nFollow2, w1, w2, 1);
  // The entry of the sentence start holds the summed counts from above, so contexts are not mixed
  // into it.
  if (w2 != bos) lm->nMiddle[w2] += 1;
  kn_set_insert(lm->triSet, w1, key, key);
  kn_table_add(lm->tri, w1, key, count);
}

void kn_add_unigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff) {
  if (record && record->order >= 1) kn_add_unigram_count(lm, record->ids[0], record->count, cutoff);
}

void kn_add_bigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff) {
  // A longer record is accepted and its first two ids are used, as happens when recordFor reuses a
  // trigram record for a bigram.
  if (record && record->order >= 2) kn_add_bigram_count(lm, record->ids[0], record->ids[1], record->count, cutoff);
}

void kn_add_trigram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff) {
  if (record && record->order >= 3)
    kn_add_trigram_count(lm, record->ids[0], record->ids[1], record->ids[2], record->count, cutoff);
}

// An order outside 1 to 3 does nothing here; addToKneserNey is where it gets reported.
void kn_add_ngram_record(zarn_kn_lm* lm, const ngram_record* record, float cutoff, uint16_t order) {
  if (order == 1) kn_add_unigram_record(lm, record, cutoff);
  if (order == 2) kn_add_bigram_record(lm, record, cutoff);
  if (order == 3) kn_add_trigram_record(lm, record, cutoff);
}

int kn_add_ngram_ids(zarn_kn_lm* lm, uint16_t order, const uint64_t* ids, double count, const float* cutoffs,
                     uint16_t cutoffCount, uint8_t smoothing) {
  // Bad arguments are reported before the model is looked at, so they give 1 even without a model,
  // while good ones without a model give 0.
  if (smoothing != kSmoothKneserNey || order < 1 || order > 3 || !ids) return 1;
  if (!lm) return 0;
  for (uint16_t i = 0; i < order; ++i) {
    // An absent unigram is let through so that kn_add_unigram_count prints its message, and the
    // result is 0. In longer n-grams an absent id gives 2.
    const bool absentUnigram = order == 1 && ids[i] == kNoWord64;
    if (!absentUnigram && ids[i] >= lm->d) return 2;
  }
  const float cutoff = cutoff_of_order(cutoffs, cutoffCount, order);
  if (order == 1) kn_add_unigram_count(lm, ids[0], count, cutoff);
  if (order == 2) kn_add_bigram_count(lm, ids[0], ids[1], count, cutoff);
  if (order == 3) kn_add_trigram_count(lm, ids[0], ids[1], ids[2], count, cutoff);
  return 0;
}

Status addKatzRecord(katzTrainer* kt, const ngram_record* record, float cutoff, uint8_t addMissingContextNgrams) {
  // The order is the record's own here, so every slot counts as a word. A record reused for a
  // shorter n-gram would pass its absent trailing ids along.
  if (!kt || !record || record->order == 0 || record->order > kt->maxOrder) return DataFlowRC::Ok;
  return countKatzNgram64(kt, record->ids.data(), record->order, katz_count32(record->count), cutoff,
                          addMissingContextNgrams);
}

void katz_add_ngram_record(katzTrainer* kt, const ngram_record* record, float cutoff, uint8_t addMissingContextNgrams,
                           zarn_lm_error* err) {
  lmErrorKeepFirst(err, addKatzRecord(kt, record, cutoff, addMissingContextNgrams));
}

Status addKatzIds32(katzTrainer* kt, const uint32_t* ids, uint16_t order, float count, float cutoff,
                    uint8_t addMissingContextNgrams) {
  // A missing trainer or array and an order out of range are all ignored and return Ok, so success
  // does not prove that anything was added.
  if (!kt || !ids || order == 0 || order > kt->maxOrder) return DataFlowRC::Ok;
  return countKatzNgrams(kt, ids, order <= 1 ? 1 : 2, order, 0, count, cutoff, addMissingContextNgrams);
}

void katz_add_ngram_ids32(katzTrainer* kt, const uint32_t* ids, uint16_t order, float count, float cutoff,
                          uint8_t addMissingContextNgrams, zarn_lm_error* err) {
  lmErrorKeepFirst(err, addKatzIds32(kt, ids, order, count, cutoff, addMissingContextNgrams));
}

const char* mapped_word(std::span<const uint64_t> map, uint64_t index, std::span<const char* const> words) {
  // Both steps are checked: with map {2, kNoWord64} and three words, index 0 gives words[2], while
  // index 1 and index 2 give null.
  if (index >= map.size() || map[index] == kNoWord64 || map[index] >= words.size()) return nullptr;
  return words[map[index]];
}

void print_ngram_record(const ngram_record* record, std::span<const char* const> words) {
  printOut("PRINT_NGRAM_START: ");
  if (record) {
    for (const uint64_t id : record->ids) {
      // Stops at the first absent id, which hides the unused slots of a longer record but also any
      // words after an unknown one. An id outside `words` prints NULL and the loop goes on.
      if (id == kNoWord64) break;
      const char* word = id < words.size() ? words[id] : nullptr;
      if (word)
        printOut("%s ", word);
      else
        printOut("NULL ");
    }
    printOut("%.6f\n", record->count);
  }
  printOut("PRINT_NGRAM_END\n");
  flushOut();
}

}  // namespace vrn
