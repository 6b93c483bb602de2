/*
 * Turns binary count files, made of fixed-size records of n 32-bit word ids and a 64-bit count,
 * into text in three ways. The full conversion loads the records into a Katz trainer and has that
 * write its counts; the simple one streams lines straight from each record; the splitter spreads
 * lines over bucket files chosen by the start of the first word. All three open their inputs
 * through openInputs, which rejects order 0, and loop over readRecord until it reports End. Ids
 * are checked against the vocabulary before any word is looked up. A hash table exercise and a
 * trainer consistency check sit beside them.
 */
#include "lm/katz/kenlm_counts.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/base/console.h"
#include "core/base/format.h"
#include "lm/katz/katz_writer.h"
#include "lm/words/lm_files.h"
#include "lm/words/lm_random.h"

namespace vrn {
namespace {

constexpr uint32_t kMaxBuckets = 65535;
constexpr uint32_t kBucketFilesAtFirst = 10;
constexpr size_t kNameWidth = 8;

// End arises only at a record boundary, so the read loops take it as success, while Cut becomes
// kLmCutRecord.
enum class RecordRead { Record, End, Cut };

// One record of n ids and a count. Ending inside the ids or the count is a cut record.
RecordRead readRecord(LmReader& reader, uint32_t* ids, uint16_t n, uint64_t* count) {
  // The first byte is read alone to tell a finished file from a broken record: failing here means
  // nothing was left, failing later means Cut. For n = 3 a record is 1 + 11 bytes of ids and 8 of
  // count, in the machine's own byte order. n must be at least 1, or the remaining length would
  // wrap around.
  uint8_t first = 0;
  if (!reader.readExact(&first, 1)) return RecordRead::End;
  std::memcpy(ids, &first, 1);
  if (!reader.readExact(reinterpret_cast<uint8_t*>(ids) + 1, size_t{n} * sizeof(uint32_t) - 1)) return RecordRead::Cut;
  return reader.readExact(count, sizeof *count) ? RecordRead::Record : RecordRead::Cut;
}

// Has to succeed before words.word() is called with these ids, since that lookup is given them as
// they came from the file.
bool idsInVocabulary(const lm_wordlist& list, const uint32_t* ids, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (ids[i] >= list.count) return false;
  }
  return true;
}

// The inputs of a conversion: the open count file and the vocabulary.
struct Inputs {
  RcPtr<ByteStream> counts;
  Owned<lm_wordlist> words;
};

// Only a count file that won't open gets cannotOpenCode; a missing path or an unusable vocabulary
// gives kLmCannotReadCounts. On failure inputs may be partly filled, and its owner releases
// whatever was opened.
Status openInputs(const char* countsPath, const char* vocabPath, uint16_t n, Inputs* inputs, uint32_t cannotOpenCode) {
  if (n == 0) return lmFailure(kLmBadOrder);
  if (!countsPath) return lmFailure(kLmCannotReadCounts);
  inputs->counts = openLmInput(countsPath);
  if (!inputs->counts) return lmFailure(cannotOpenCode);
  inputs->words = vocabPath ? wordlist_from_vocab_32(vocabPath) : nullptr;
  if (!inputs->words) return lmFailure(kLmCannotReadCounts);
  return DataFlowRC::Ok;
}

// Prints the record's ids and then its words; false, after saying so, when an id is beyond the vocabulary.
bool traceRecord(const lm_wordlist& words, const uint32_t* ids, uint16_t n) {
  printOut("word indices = ");
  for (uint16_t i = 0; i < n; ++i) printOut(i == 0 ? "%" PRIu32 : " %" PRIu32, ids[i]);
  printOut("\n");
  // The ids are printed before this check so that the offending one shows in the output; the words
  // can only be looked up after it.
  if (!idsInVocabulary(words, ids, n)) {
    printOut("Error! Word index beyond the vocabulary of %" PRIu32 " words\n", words.count);
    return false;
  }
  printOut("words = ");
  for (uint16_t i = 0; i < n; ++i) printOut(i == 0 ? "%s" : " %s", words.word(ids[i]));
  printOut("\n");
  return true;
}

// Adds the count of one n-gram of the highest order, reporting a failure.
Status addRecordCount(katzTrainer& kt, const uint32_t* ids, uint16_t n, uint64_t count) {
  uint8_t skip = 0;
  // This finds or creates the entry, and the count is then added to the entry's own float, so
  // repeated records of one n-gram add up.
  StatusOr<uint32_t> index = addKatzNgram(&kt, ids, n, &skip, 1, count);
  if (index.ok()) {
    float& stored = kt.ngrams[n - 1].counts[*index];
    stored = add_katz_count(stored, static_cast<float>(count));
  }
  printOut("ngram = %" PRIu32 " count = %" PRIu64 "\n", index.ok() ? *index : kNoId, count);
  if (index.ok()) return DataFlowRC::Ok;
  // The code is printed before takeStatus(), which hands the status over to the caller.
  printOut("Error adding ngram in zarn_convert_kenlm_counts: err.code=%d\n", static_cast<int>(index.status().detail()));
  return index.takeStatus();
}

// A count that cannot be added is reported and the next one read; the last such failure is the conversion's.
Status convertFull(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n) {
  Inputs inputs;
  VRN_TRY(openInputs(countsPath, vocabPath, n, &inputs, kLmCannotReadCounts));
  const lm_wordlist& words = *inputs.words;
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(n, &words, 0, 0, 0, 1.0f, 0, 0, 1);
  if (!kt) return lmFailure(kLmCannotReadCounts);
  Status failure;
  LmReader reader(*inputs.counts);
  Vector<uint32_t> ids(n);
  uint64_t count = 0;
  for (;;) {
    printOut("In while loop\n");
    const RecordRead read = readRecord(reader, ids.data(), n, &count);
    if (read == RecordRead::End) break;
    if (read == RecordRead::Cut) {
      failure = lmFailure(kLmCutRecord);
      break;
    }
    if (!traceRecord(words, ids.data(), n)) {
      failure = lmFailure(kLmParse);
      break;
    }
    // A failed addition lets the loop go on, so later records are still traced and tried, but any
    // failure kept here stops the output file from being written below.
    if (Status added = addRecordCount(*kt, ids.data(), n, count); !added.ok()) failure = std::move(added);
  }
  if (!failure.ok()) return failure;
  // Only prints its findings; a mismatch does not hold back the writing that follows.
  check_katz_children_32(kt.get());
  printOut("START: Writing output counts file: %s\n", outPath ? outPath : "(null)");
  Status written = writeKatzCounts(kt.get(), outPath, 0);
  printOut("END: Writing output counts file\n");
  return written;
}

// Writes the words at the positions that `use` accepts, blank-separated, the last followed by a tab, and then the
// count. Nothing when no word is accepted.
template <typename Use>
bool writeWords(LmWriter& out, const lm_wordlist& words, const uint32_t* ids, uint16_t from, uint16_t to, Use use,
                uint64_t count) {
  bool any = false;
  for (uint16_t s = from; s <= to; ++s) {
    if (!use(s)) continue;
    out.print("%s%s", words.word(ids[s]), s == to ? "\t" : " ");
    any = true;
  }
  if (any) out.print("%" PRIu64 "\n", count);
  return any;
}

// Writes the record's prefixes and, if it holds a sentence end, its suffixes too, each with the
// full count. With n = 3, "a b </s>" and count 4 give "a", "a b", "a b </s>" and then "b </s>",
// all with 4. Nothing is merged across records: the same n-gram can appear on many lines, and
// whoever reads the file has to sum them.
void write_kenlm_record_simple(LmWriter& out, const lm_wordlist& words, uint16_t n, const uint32_t* ids, uint64_t count,
                               uint16_t starts, uint16_t ends) {
  for (uint16_t t = 0; t < n; ++t) {
    writeWords(
        out, words, ids, 0, t,
        [&](uint16_t s) {
          // With repeated starts, all of the padding is dropped: "<s> <s> a" has starts = 2 and
          // yields just "a". The line "<s> a" comes from a record with a single start, such as
          // "<s> a b".
          if (starts >= 2 && s < starts) return false;
          // A start in last position is left out, so "<s> a b" writes no line for "<s>" alone;
          // convertSimple sums that count and writes it once at the end.
          return !(s == t && ids[s] == words.bosId);
        },
        count);
  }
  if (ends == 0 || n <= 1) return;
  for (uint16_t from = 1; from < n; ++from) {
    // The lone "</s>" is likewise left to the total that convertSimple keeps.
    if (from == n - 1 && ids[from] == words.eosId) continue;
    writeWords(
        out, words, ids, from, n - 1,
        [&](uint16_t s) {
          // Unlike the prefix loop, this keeps the last of several starts: "<s> <s> </s>" gives
          // "<s> </s>" from position 1.
          if (starts != 0 && s + 1 < starts) return false;
          return !(s == n - 1 && ids[s] == words.bosId);
        },
        count);
  }
}

Status convertSimple(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n) {
  if (!countsPath) return lmFailure(kLmCannotReadCounts);
  if (!outPath) return lmFailure(kLmNoOutput);
  Inputs inputs;
  VRN_TRY(openInputs(countsPath, vocabPath, n, &inputs, kLmCannotReadCounts));
  LmWriter out;
  // Opened after the inputs, because mode "w" empties an existing file: a missing input leaves the
  // old output untouched.
  if (!out.open(outPath, "w")) return lmFailure(kLmNoOutput);
  Status failure;
  const lm_wordlist& words = *inputs.words;
  LmReader reader(*inputs.counts);
  Vector<uint32_t> ids(n);
  uint64_t count = 0;
  uint64_t startTotal = 0;
  uint64_t endTotal = 0;
  for (;;) {
    const RecordRead read = readRecord(reader, ids.data(), n, &count);
    if (read == RecordRead::End) break;
    if (read == RecordRead::Cut) {
      failure = lmFailure(kLmCutRecord);
      break;
    }
    if (!idsInVocabulary(words, ids.data(), n)) {
      failure = lmFailure(kLmParse);
      break;
    }
    uint16_t starts = 0;
    uint16_t ends = 0;
    for (uint16_t i = 0; i < n; ++i) {
      starts += ids[i] == words.bosId ? 1 : 0;
      ends += ids[i] == words.eosId ? 1 : 0;
    }
    // Only records with exactly one start count towards the total. For n = 3, "<s> <s> a" and "<s>
    // a b" with 5 each add 5, not 10, so the padded record of a sentence is not counted again.
    if (starts == 1) startTotal += count;
    if (ends == 1) endTotal += count;
    write_kenlm_record_simple(out, words, n, ids.data(), count, starts, ends);
  }
  // Reached after a cut record or a bad id as well, so a failed run still leaves the totals of
  // what was read.
  if (startTotal != 0) out.print("%s\t%" PRIu64 "\n", "<s>", startTotal);
  if (endTotal != 0) out.print("%s\t%" PRIu64 "\n", "</s>", endTotal);
  // close() comes first in the condition so that it runs even after a failure; the earlier failure
  // is the one returned.
  if (!out.close() && failure.ok()) return lmFailure(kLmNoOutput);
  return failure;
}

// The bucket files of the splitter, opened for appending when first needed.
class Buckets {
 public:
  Buckets(const char* prefix, const char* suffix)
      : prefix_(prefix ? prefix : ""), suffix_(suffix ? suffix : ""), keys_(500) {
    files_.resize(kBucketFilesAtFirst);
  }

  // The open file of the key's bucket, or why there is none.
  StatusOr<LmWriter*> fileFor(std::string_view key) {
    uint32_t bucket = keys_.find(key);
    if (bucket == kNoId) {
      // Numbers are given in order of first appearance, from 0 to 65534; one more distinct key is
      // refused.
      if (keys_.size() >= kMaxBuckets) return lmFailure(kLmTooManyBuckets);
      bucket = static_cast<uint32_t>(keys_.size());
      keys_.insert(key, bucket);
    }
    if (bucket >= files_.size()) {
      // Everything is closed before the table doubles, so the swap discards only empty slots.
      // Bucket 10 meets 10 slots: the files close, the table grows to 20, and each bucket reopens
      // when next needed. Append mode is what lets a reopened file continue where it stopped; it
      // also adds to files already present under the same names.
      if (!closeAll()) return refuse();
      Vector<Owned<LmWriter>> grown(files_.size() * 2);
      files_.swap(grown);
      while (bucket >= files_.size()) files_.resize(files_.size() * 2);
    }
    Owned<LmWriter>& file = files_[bucket];
    if (!file) {
      file = makeOwned<LmWriter>();
      const String name = split_file_name(bucket, prefix_.c_str(), suffix_.empty() ? nullptr : suffix_.c_str());
      // Out of descriptors, the open buckets make room.
      if (!file->open(name.c_str(), "a+")) {
        file.reset();
        if (!closeAll()) return refuse();
        file = makeOwned<LmWriter>();
        if (!file->open(name.c_str(), "a+")) return refuse();
      }
    }
    // The pointer holds until the next fileFor or closeAll, either of which may close the file, so
    // the caller must finish its line first.
    return file.get();
  }

  // False when a file could not be written, at this closing or at an earlier one.
  bool closeAll() {
    for (Owned<LmWriter>& file : files_) {
      // failed_ is never reset, so a write error met while making room still surfaces at the final
      // closing.
      if (file && !file->close()) failed_ = true;
      file.reset();
    }
    return !failed_;
  }

 private:
  Status refuse() {
    closeAll();
    return lmFailure(kLmNoOutput);
  }

  String prefix_;
  String suffix_;
  WordHash keys_;
  Vector<Owned<LmWriter>> files_;
  bool failed_ = false;
};

// minCounts is borrowed from the caller and applies only if minCountsLength equals n. A negative
// maxUnk sets no limit. With eosBoundary, "</s>" marks a sentence boundary just as "<s>" does.
struct SplitSettings {
  uint16_t n;
  uint16_t prefixLength;
  const uint16_t* minCounts;
  uint16_t minCountsLength;
  bool eosBoundary;
  int32_t maxUnk;
};

// Whether a record that begins at a sentence boundary meets another before its last word.
bool spansSentences(const SplitSettings& settings, const lm_wordlist& words, const uint32_t* ids) {
  const auto boundary = [&](uint32_t id) { return id == words.bosId || (settings.eosBoundary && id == words.eosId); };
  if (settings.n < 2 || !boundary(ids[0])) return false;
  // The last word is exempt, so with eosBoundary "</s> a </s>" passes while "</s> </s> a" is
  // dropped. A record that does not begin at a boundary passes whatever follows.
  for (uint16_t i = 1; i + 1 < settings.n; ++i) {
    if (boundary(ids[i])) return true;
  }
  return false;
}

// Whether the record holds no more unknown words than the settings allow.
bool unknownsAllowed(const SplitSettings& settings, const lm_wordlist& words, const uint32_t* ids) {
  const uint16_t n = settings.n;
  // A limit of n or more could not be exceeded, and single words are exempt. With n = 3 and maxUnk
  // = 1, "<unk> a <unk>" has 2 and is refused.
  if (n <= 1 || settings.maxUnk < 0 || settings.maxUnk >= n) return true;
  int32_t unknown = 0;
  for (uint16_t i = 0; i < n; ++i) unknown += ids[i] == words.unkId ? 1 : 0;
  return unknown <= settings.maxUnk;
}

Status splitRecord(const SplitSettings& settings, const lm_wordlist& words, const lm_wordlist* filter, uint32_t* ids,
                   uint64_t count, Buckets& buckets) {
  const uint16_t n = settings.n;
  bool keep = true;
  if (settings.minCountsLength == n && settings.minCounts && settings.minCounts[n - 1] != 0) {
    // The comparison is strict: a minimum of 2 keeps count 3 and drops count 2. A minimum of 0
    // switches the test off.
    keep = settings.minCounts[n - 1] < count;
  }
  if (spansSentences(settings, words, ids)) return DataFlowRC::Ok;
  if (filter) {
    for (uint16_t i = 0; i < n; ++i) {
      // The ids are changed in place, so the count of unknowns and the bucket keys below see the
      // replacements. split() makes sure that unkId exists when there is a filter.
      if (wordlist_find_32(filter, words.word(ids[i])) == kNoId) ids[i] = words.unkId;
    }
  }
  const bool unkOk = unknownsAllowed(settings, words, ids);
  const bool endsSentence = ids[n - 1] == words.eosId;
  // Without eosBoundary, a record ending a sentence is written once from each of its positions,
  // filled up with "</s>" to n words. For n = 3, "a b </s>" gives "a b </s>", "b </s> </s>" and
  // "</s> </s> </s>", each in the bucket of its own first word.
  const uint16_t lastStart = !settings.eosBoundary && endsSentence ? n : 1;
  for (uint16_t s = 1; s <= lastStart; ++s) {
    String key(words.word(ids[s - 1]));
    // Short words are padded with blanks and long ones cut, counted in bytes: with prefixLength 2,
    // "a" becomes "a " and "apple" shares the bucket of "ap".
    key.resize(settings.prefixLength, ' ');
    StatusOr<LmWriter*> opened = buckets.fileFor(key);
    if (!opened.ok()) return opened.takeStatus();
    LmWriter* file = *opened;
    // The bucket has been numbered and its file opened by now, so even a record that writes
    // nothing can claim a bucket number.
    if (count == 0) continue;
    bool any = false;
    auto put = [&](const char* word, uint32_t offset) {
      // A record at or below its minimum loses just its last word: "a b c" with count 2 and
      // minimum 2 becomes "a b|2", which keeps the shorter n-grams counted. Too many unknowns
      // suppress the whole line.
      if (!((keep || offset + 1 < n) && unkOk)) return;
      file->print(any ? " %s" : "%s", word);
      any = true;
    };
    for (uint16_t i = static_cast<uint16_t>(s - 1); i < n; ++i) put(words.word(ids[i]), i);
    if (endsSentence) {
      for (uint16_t pad = 0; pad + 1 < s; ++pad) put("</s>", n + pad);
    }
    if (any) file->print("|%" PRIu64 "\n", count);
    // For single words with eosBoundary, each sentence end also stands for a start, so "<s>" gets
    // the same count, in the bucket of "</s>".
    if (settings.eosBoundary && n == 1 && endsSentence && unkOk) file->print("%s|%" PRIu64 "\n", "<s>", count);
  }
  return DataFlowRC::Ok;
}

Status split(const char* countsPath, const char* outPrefix, const char* outSuffix, const SplitSettings& settings,
             const char* vocabPath, const char* filterPath) {
  Inputs inputs;
  VRN_TRY(openInputs(countsPath, vocabPath, settings.n, &inputs, kLmCannotOpenCounts));
  const lm_wordlist& words = *inputs.words;
  printOut("zarn_split_kenlm_counts --> wlist->h->size = %" PRIu64 "\n", wordlist_size_32(&words));
  Owned<lm_wordlist> filter;
  if (filterPath) {
    uint64_t lines = 0;
    filter = wordlist_from_lines_32(filterPath, 5000, "<s>", "</s>", "<unk>", &lines);
    if (!filter) return lmFailure(kLmCannotReadCounts);
    // splitRecord replaces filtered words by unkId and then looks that id up, so the vocabulary
    // must contain it.
    if (words.unkId == kNoId) {
      printOut("Error! A filter list needs \"<unk>\" in the vocabulary\n");
      return lmFailure(kLmMissingUnigram);
    }
  }
  Buckets buckets(outPrefix, outSuffix);
  LmReader reader(*inputs.counts);
  Vector<uint32_t> ids(settings.n);
  uint64_t count = 0;
  Status failure;
  for (;;) {
    const RecordRead read = readRecord(reader, ids.data(), settings.n, &count);
    if (read == RecordRead::End) break;
    if (read == RecordRead::Cut) {
      failure = lmFailure(kLmCutRecord);
      break;
    }
    if (!idsInVocabulary(words, ids.data(), settings.n)) {
      failure = lmFailure(kLmParse);
      break;
    }
    failure = splitRecord(settings, words, filter.get(), ids.data(), count, buckets);
    if (!failure.ok()) break;
  }
  // Runs after a failure too, so the lines written so far reach their files; a closing error
  // counts only if nothing failed before.
  if (!buckets.closeAll() && failure.ok()) return lmFailure(kLmNoOutput);
  return failure;
}

// Inserts keys of two random halves with the values 0, 10, 20, ... below `limit`; returns the keys that did not read
// back their value.
uint32_t insertAndCheck(v32hash& table, uint32_t limit, uint32_t* total) {
  // The shifts place 15, 15 and 2 bits side by side to fill 32 bits, which relies on lm_rand()
  // giving no more than 15 bits at a time.
  auto half = [] {
    return static_cast<uint32_t>(lm_rand()) | static_cast<uint32_t>(lm_rand()) << 15 |
           static_cast<uint32_t>(lm_rand() & 3) << 30;
  };
  uint32_t failed = 0;
  *total = 0;
  for (uint32_t value = 0; value < limit; value += 10) {
    const uint32_t key[] = {half(), half()};
    const std::string_view bytes(reinterpret_cast<const char*>(key), sizeof key);
    table.insert(bytes, static_cast<int32_t>(value));
    // Each key is read back right after its own insertion; whether older keys outlast later
    // insertions is not tested.
    if (table.find(bytes) != static_cast<int32_t>(value)) ++failed;
    ++*total;
  }
  return failed;
}

}  // namespace

// The first round inserts 100000 keys, the number given to the constructor; the second puts 10
// million more into the same table without clearing it, and each round reports its own failures.
void test_v32hash() {
  printOut("START --> test_v32hash\n");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  v32hash table(100000);
  uint32_t total = 0;
  const uint32_t failed = insertAndCheck(table, 1000000, &total);
  printOut("Done: totalFailed=%" PRIu32 " total=%" PRIu32 "\n", failed, total);
  const uint32_t expandFailed = insertAndCheck(table, 100000000, &total);
  printOut("Done: expandFailed=%" PRIu32 " total=%" PRIu32 "\n", expandFailed, total);
  table.clear();
  printOut("END --> test_v32hash\n");
  flushOut();
}

// Returns true on failure, the reverse of katz_counts_to_file_32 and discount_backoff_katz_32.
bool zarn_convert_kenlm_counts(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n) {
  const Status converted = convertFull(countsPath, outPath, vocabPath, n);
  if (!converted.ok()) {
    printOut("Error! Failed in zarn_convert_kenlm_counts: err.code=%d\n\n", static_cast<int>(converted.detail()));
  }
  flushOut();
  return !converted.ok();
}

// True means failure here as well, and the output file may then hold the lines of the records
// before it.
bool zarn_convert_kenlm_counts_simple(const char* countsPath, const char* outPath, const char* vocabPath, uint16_t n) {
  const Status converted = convertSimple(countsPath, outPath, vocabPath, n);
  if (!converted.ok()) {
    printOut("Error! Failed in zarn_convert_kenlm_counts_simple: err.code=%d\n\n",
             static_cast<int>(converted.detail()));
  }
  flushOut();
  return !converted.ok();
}

void zarn_split_kenlm_counts(const char* countsPath, const char* outPrefix, const char* outSuffix, uint16_t n,
                             const char* vocabPath, const char* filterPath, uint16_t prefixLength,
                             const uint16_t* minCounts, uint16_t minCountsLength, uint8_t eosBoundary, int32_t maxUnk,
                             zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  // A prefix length of 0 becomes 1, since empty keys would put all words into one bucket. Only the
  // value 1 turns eosBoundary on; other non-zero values leave it off.
  const SplitSettings settings{
      n, prefixLength == 0 ? uint16_t{1} : prefixLength, minCounts, minCountsLength, eosBoundary == 1, maxUnk};
  const Status done = split(countsPath, outPrefix, outSuffix, settings, vocabPath, filterPath);
  lmErrorKeep(err, done);
  if (!done.ok()) printOut("Error! zarn_katz32 --> zarn_split_kenlm_counts failed\n");
  flushOut();
}

// Builds prefix, zero-padded number and suffix, with a dot put in unless the suffix brings one:
// bucket 42 with suffix "txt" ends in "00000042.txt". A null suffix adds nothing.
String split_file_name(uint32_t bucket, const char* prefix, const char* suffix) {
  size_t digits = 0;
  for (uint32_t rest = bucket; rest > 0; rest /= 10) ++digits;
  String name(prefix ? prefix : "");
  // The minimum keeps the subtraction from wrapping around for numbers longer than the width,
  // which then get no padding.
  name.append(kNameWidth - std::min(digits, kNameWidth), '0');
  appendFormat(name, "%" PRIu32, bucket);
  if (suffix) {
    if (*suffix != '.') name.push_back('.');
    name.append(suffix);
  }
  return name;
}

// Each n-gram above the first order belongs to the child list of one prefix, so the list sizes of
// order i must sum to the number of entries of order i + 1. Lists of 2, 0 and 3 children call for
// 5 entries. Orders without child lists are skipped, and the result is only printed.
void check_katz_children_32(const katzTrainer* kt) {
  if (!kt || kt->maxOrder < 2) return;
  for (uint16_t i = 1; i < kt->maxOrder; ++i) {
    const katzNgrams32& table = kt->ngrams[i - 1];
    if (table.ci.empty()) continue;
    uint64_t observed = 0;
    String text;
    for (uint32_t e = 0; e < table.N; ++e) {
      const uint64_t children = table.ci[e].size();
      observed += children;
      // Childless entries are reported only below the next-to-highest order: with maxOrder 3, for
      // unigrams but not for bigrams.
      if (children == 0 && i + 1 < kt->maxOrder) {
        ngram2wordstr_katz_32_1(kt, i, e, &text, 0);
        printOut("Warning! No children found for %u-gram ngram=%" PRIu32 " str=%s\n", i, e, text.c_str());
      }
    }
    // Tables are indexed from 0, so ngrams[i] is order i + 1, the one that the lists of order i
    // point into.
    const uint32_t expected = kt->ngrams[i].N;
    if (observed == expected) {
      printOut("OK, total %d-gram counts using %d-gram children ngram indices match (Expected=%d, Observed=%d)\n",
               i + 1, i, static_cast<int>(expected), static_cast<int>(observed));
    } else {
      printOut(
          "Error! Cannot match total %d-gram counts using %d-gram children ngram indices (Expected=%d, "
          "Observed=%d)\n",
          i + 1, i, static_cast<int>(expected), static_cast<int>(observed));
    }
  }
  flushOut();
}

}  // namespace vrn
