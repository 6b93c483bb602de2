/*
 * Turns words and the files that hold them into lists with dense ids, and sorts words by how often
 * they occur. Additions end in add_word_base_32, which keeps the hash, the word vector and the
 * count in step. Where an id is a position in the source (tables, binary files, vocabularies),
 * addNext makes a refused or repeated word fail the whole list; the text readers skip refused
 * words and let repeats keep their first id. The most-common path counts occurrences by id, ranks
 * the ids with sort2 and builds a second list from the ranking.
 */
#include "lm/words/word_list.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/base/console.h"
#include "lm/counts/ngram_counts.h"
#include "lm/words/lm_files.h"

namespace vrn {
namespace {

// Besides the first growth, this is the room used when a caller passes 0, the default for
// maxWords, and the cap on room planned from a binary file's count.
constexpr uint32_t kFirstGrowth = 10000;
constexpr uint64_t kProgressLines = 50000;

// Doubles, but stops at UINT32_MAX instead of wrapping: 10000 gives 20000, while 3000000000 gives
// UINT32_MAX.
uint32_t grownSize(uint32_t allocated) {
  if (allocated == 0) return kFirstGrowth;
  return allocated > UINT32_MAX / 2 ? UINT32_MAX : allocated * 2;
}

// strchr also finds the NUL that ends the set, so without the first test a NUL byte in the text
// would count as a delimiter.
bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Calls `take` with each token of the text, the tokens being separated by runs of the delimiters.
template <typename Take>
void forEachToken(std::string_view text, const char* delimiters, Take take) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isOneOf(text[i], delimiters)) ++i;
    const size_t start = i;
    while (i < text.size() && !isOneOf(text[i], delimiters)) ++i;
    // Trailing delimiters leave an empty range at the end of the text, which is no token: "a b "
    // gives "a" and "b" only.
    if (i > start) take(text.substr(start, i - start));
  }
}

// A view has no NUL at its end, so the word is copied into a String that lives until the call
// returns.
uint32_t addView(lm_wordlist* list, std::string_view word) {
  return add_word_base_32(list, String(word).c_str(), nullptr, false);
}

// Adds a word that must get the next id: a refused or repeated word would shift the ids of all that follow.
bool addNext(lm_wordlist& list, const char* word) {
  uint8_t isNew = 0;
  // A repeated word is answered with its old id, not kNoId, so only isNew shows that the ids would
  // no longer match the positions.
  if (!word || *word == '\0' || add_word_base_32(&list, word, &isNew, false) == kNoId || !isNew) {
    printOut("Error! new_wordlist cannot add this word\n");
    return false;
  }
  return true;
}

Owned<lm_wordlist> listOfTable(const wordTable* table, const char* caller) {
  if (!table || table->words.empty()) {
    printOut("Error! %s -> t->words is NULL\n", caller);
    if (!table || table->W == 0) printOut("Error! lm_wordlist_new2_32 -> t->W is 0\n");
    return nullptr;
  }
  // W has 64 bits and ids have 32, so the range is checked before the cast below can drop bits.
  if (table->W == 0 || table->W > UINT32_MAX - 1) {
    printOut("Error! lm_wordlist_new2_32 -> t->W is 0\n");
    return nullptr;
  }
  Owned<lm_wordlist> list = wordlist_new_32(static_cast<uint32_t>(table->W));
  for (uint64_t i = 0; i < table->W; ++i) {
    // A slot without a word gives a null pointer here, which addNext refuses, so a table with gaps
    // gives no list.
    if (!addNext(*list, table->word(i))) return nullptr;
  }
  return list;
}

// Called on a fresh list, so the words given take the first ids in argument order. Null ones are
// left out, and a word given twice takes one id.
void addSpecialWords(lm_wordlist& list, const char* w1, const char* w2, const char* w3) {
  for (const char* word : {w1, w2, w3}) {
    if (word) add_word_base_32(&list, word, nullptr, false);
  }
}

}  // namespace

Owned<lm_wordlist> wordlist_new_32(uint32_t n) {
  if (n == 0) return nullptr;
  return makeOwned<lm_wordlist>(n);
}

Owned<lm_wordlist> wordlist_copy_32(const lm_wordlist* list) {
  if (!list) return nullptr;
  // wordlist_new_32 answers null for 0, so at least 1 is asked for.
  Owned<lm_wordlist> copy = wordlist_new_32(std::max<uint32_t>(list->allocated, 1));
  for (uint32_t id = 0; id < list->count; ++id) {
    // Adding in id order rebuilds the hash and the three remembered ids as well. An id that
    // differs would make the copy disagree with its source, so the copy is dropped.
    if (add_word_base_32(copy.get(), list->words[id].c_str(), nullptr, false) != id) return nullptr;
  }
  return copy;
}

uint64_t wordlist_size_32(const lm_wordlist* list) { return list ? list->h.size() : 0; }

// The one place where a list grows. Null arguments and words over 500 bytes are refused with a
// message; a full list is refused silently. Since isNew is cleared first, it stays 0 on every path
// that adds nothing.
uint32_t add_word_base_32(lm_wordlist* list, const char* word, uint8_t* isNew, bool lookupOnly) {
  if (isNew) *isNew = 0;
  if (!word) {
    printOut("Error! add_word_base_32 -> pch NULL\n");
    flushOut();
    return kNoId;
  }
  if (!list) {
    printOut("Error! add_word_base_32 -> *wlist NULL\n");
    flushOut();
    return kNoId;
  }
  const size_t length = std::strlen(word);
  if (length > kMaxListWordLength) {
    const Quoted q = quoted({word, length});
    printOut("add_word_base_32 --> Error! Very long word (%" PRIu64 " characters): %.*s%s\n", uint64_t{length},
             q.length, q.text, q.more);
    flushOut();
    return kNoId;
  }
  const uint32_t found = list->h.find({word, length});
  // A lookup ends here whether or not the word is known, so it never changes the list.
  if (lookupOnly || found != kNoId) return found;
  // The last id handed out is kNoId - 2, so no word can have the id that means "none".
  if (list->count >= kNoId - 1) return kNoId;

  const uint32_t id = list->count;
  list->h.insert({word, length}, id);
  if (isNew) *isNew = 1;
  // Only the planned size changes here, and emplace_back finds its own memory. With allocated and
  // count both 3, it becomes 6 before the fourth word goes in.
  if (list->allocated <= list->count) list->allocated = grownSize(list->allocated);
  // The vector held exactly count words, so the new one lands at index id; this must stay paired
  // with the insertion into the hash and the increment below.
  list->words.emplace_back(word, length);
  const std::string_view text(word, length);
  // Set here, the remembered ids are right however the word came in. Each is set once, as a repeat
  // has already returned above.
  if (text == kSentenceStart) list->bosId = id;
  if (text == kSentenceEnd) list->eosId = id;
  if (text == kUnknownWord) list->unkId = id;
  ++list->count;
  return id;
}

uint32_t add_word_32(lm_wordlist* list, const char* word, uint8_t* isNew) {
  return add_word_base_32(list, word, isNew, false);
}

uint32_t expand_wordlist_32(lm_wordlist* list, const char* word) {
  if (!list) {
    printOut("Error! expand_wordlist_32 --> *pwlist is NULL\n");
    return kNoId;
  }
  return add_word_base_32(list, word, nullptr, false);
}

uint32_t wordlist_to_index_32_2(const lm_wordlist* list, const char* word) {
  if (!list) {
    printOut("Error! wordlist_to_index_32_2: wlist NULL\n");
    return kNoId;
  }
  if (list->h.size() == 0) {
    printOut("Error! wordlist_to_index_32_2: wlist->h->size 0\n");
    return kNoId;
  }
  return word ? list->h.find(word) : kNoId;
}

// The quiet lookup: unlike wordlist_to_index_32_2 it prints nothing for a missing list or an empty
// one.
uint32_t wordlist_find_32(const lm_wordlist* list, const char* word) {
  return list && word ? list->h.find(word) : kNoId;
}

std::optional<String> wordids_to_string_32(const lm_wordlist* list, const uint32_t* ids, uint16_t n) {
  if (!list || !ids || n == 0) return std::nullopt;
  String text;
  for (uint16_t i = 0; i < n; ++i) {
    const char* word = list->word(ids[i]);
    if (!word) continue;
    // Tests the text and not i, so skipped ids at the front leave no leading blank. When every id
    // is skipped the result is an empty string, not nullopt.
    if (!text.empty()) text.push_back(' ');
    text.append(word);
  }
  return text;
}

void print_wordlist_32(const lm_wordlist* list) {
  if (!list) {
    printOut("Error! wlist NULL\n");
    return;
  }
  if (list->count == 0) {
    printOut("Error! wlist->words empty\n");
    return;
  }
  for (uint32_t id = 0; id < list->count; ++id) printOut("%" PRIu32 ". %s\n", id, list->words[id].c_str());
}

Owned<lm_wordlist> counts_to_wordlist(const wordTable* table) {
  if (!table) {
    printOut("Error! counts_to_wordlist received empty t\n");
    return nullptr;
  }
  if (table->words.empty()) {
    printOut("Error! counts_to_wordlist cannot find words in t\n");
    return nullptr;
  }
  return listOfTable(table, "lm_wordlist_new2_32");
}

Owned<lm_wordlist> lm_wordlist_new2_32(const wordTable* table) { return listOfTable(table, "lm_wordlist_new2_32"); }

// A path wins over the count set, and n matters only for a text file or an empty list. A file that
// cannot be opened gives null and does not fall back to the counts.
Owned<lm_wordlist> wordlist_for_counts_32(uint32_t n, const char* path, uint8_t binary, const ngramCounts* counts) {
  if (path) {
    if (!binary) return wordlist_from_text_counts_32(path, n);
    RcPtr<ByteStream> stream = openLmInput(path);
    return stream ? read_binary_wordlist(stream.get()) : nullptr;
  }
  if (counts) return counts_to_wordlist(counts->t.get());
  return wordlist_new_32(n);
}

std::optional<String> unigram_line_word(const char* line, uint16_t* order) {
  if (order) *order = 0;
  if (!line) return std::nullopt;
  size_t tokens = 0;
  std::string_view first;
  forEachToken(line, " \t\r\n", [&](std::string_view token) {
    if (tokens++ == 0) first = token;
  });
  // "the 12" has two tokens, so the order is 1 and the word is "the"; "the cat 5" gives order 2
  // and no word. Lines of no token or one token both give 0, and the order stops at 65535 instead
  // of wrapping.
  if (order) *order = static_cast<uint16_t>(tokens == 0 ? 0 : std::min<size_t>(tokens - 1, UINT16_MAX));
  if (tokens != 2) return std::nullopt;
  return String(first);
}

Owned<lm_wordlist> wordlist_from_text_counts_32(const char* path, uint32_t n) {
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return nullptr;
  Owned<lm_wordlist> list = wordlist_new_32(n == 0 ? kFirstGrowth : n);
  LmReader reader(*stream);
  String line;
  while (reader.readLine(line)) {
    if (const std::optional<String> word = unigram_line_word(line.c_str(), nullptr)) {
      // The answer is ignored on purpose of the format: a refused word is skipped, and a repeated
      // one keeps the id of its first line.
      expand_wordlist_32(list.get(), word->c_str());
    }
  }
  return list;
}

Owned<lm_wordlist> countsfile_binary_to_wordlist_stream(LmReader* reader) {
  if (!reader) {
    printOut("Error! countsfile_binary_to_wordlist_stream-> empty fp\n");
    return nullptr;
  }
  uint64_t stored = 0;
  if (!reader->readExact(&stored, sizeof stored)) {
    printOut("Error! countsfile_binary_to_wordlist_stream-> cannot read dict_size\n");
    // A failed read may have filled part of the value, so it is cleared; the test below then
    // prints the second message and gives null.
    stored = 0;
  }
  const auto count = static_cast<uint32_t>(stored);
  if (count == 0) {
    printOut("Error! countsfile_binary_to_wordlist_stream-> failed to read dict_size\n");
    return nullptr;
  }
  // The list grows as words arrive: a count in the file is no reason to allocate.
  Owned<lm_wordlist> list = wordlist_new_32(std::min<uint32_t>(count, kFirstGrowth));
  // Reads exactly count records, so on success the reader stands right behind the word section.
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<String> word = read_next_word_stream(reader);
    if (!word || !addNext(*list, word->c_str())) return nullptr;
  }
  return list;
}

Owned<lm_wordlist> read_binary_wordlist(ByteStream* stream) {
  if (!stream) return countsfile_binary_to_wordlist_stream(nullptr);
  RcPtr<ByteStream> held(stream);
  LmReader reader(*stream);
  return countsfile_binary_to_wordlist_stream(&reader);
}

Owned<lm_wordlist> wordlist_from_vocab_32(const char* path) {
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return nullptr;
  Owned<lm_wordlist> list = wordlist_new_32(5000);
  LmReader reader(*stream);
  String piece;
  bool terminated = false;
  while (reader.readPiece(piece, '\0', &terminated)) {
    if (!terminated) break;  // A cut last word has no id of its own.
    // The list measures words with strlen, so a piece with a NUL inside would be stored shortened;
    // it is refused instead. An empty piece, from two NULs in a row, is refused by addNext and
    // also fails the whole file.
    if (piece.size() != std::strlen(piece.c_str()) || !addNext(*list, piece.c_str())) return nullptr;
  }
  return list;
}

Owned<lm_wordlist> wordlist_from_text_32(const char* path, uint32_t n, const char* w1, const char* w2, const char* w3,
                                         uint64_t* lines, char delimiter) {
  if (lines) *lines = 0;
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return nullptr;
  Owned<lm_wordlist> list = wordlist_new_32(n == 0 ? kFirstGrowth : n);
  addSpecialWords(*list, w1, w2, w3);
  // Tab is not in the set unless it is the delimiter, so "a\tb" on a line stays one word here,
  // while unigram_line_word would split it.
  const char delimiters[] = {' ', '\r', delimiter, '\0'};
  LmReader reader(*stream);
  String piece;
  while (reader.readPiece(piece, delimiter)) {
    if (piece.empty()) continue;
    // Only a piece of no bytes goes uncounted; one made up of blanks counts although it adds no
    // word.
    if (lines) ++*lines;
    forEachToken(piece, delimiters, [&](std::string_view token) { addView(list.get(), token); });
  }
  return list;
}

Owned<lm_wordlist> wordlist_from_lines_32(const char* path, uint32_t n, const char* w1, const char* w2, const char* w3,
                                          uint64_t* lines) {
  return wordlist_from_text_32(path, n, w1, w2, w3, lines, '\n');
}

uint64_t count_text_lines(const char* path) {
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return 0;
  LmReader reader(*stream);
  String line;
  bool terminated = false;
  uint64_t count = 0;
  while (reader.readLine(line, &terminated)) count += terminated ? 1 : 0;
  return count;
}

namespace {

// Every word of the text after the special words, with how often it occurs, by id.
struct WordCounts {
  Owned<lm_wordlist> words;
  // May run longer than the list while counting; countWords trims it to one entry per id at the
  // end.
  Vector<float> counts;
};

WordCounts countWords(ByteStream& stream, uint32_t room, const char* w1, const char* w2, const char* w3,
                      uint64_t* lines) {
  WordCounts seen{wordlist_new_32(room), {}};
  addSpecialWords(*seen.words, w1, w2, w3);
  // Special words start at zero and have an entry even if the text never uses them.
  seen.counts.assign(seen.words->count, 0.0f);
  LmReader reader(stream);
  String line;
  while (reader.readLine(line)) {
    if (line.empty()) continue;
    forEachToken(line, " \r\n", [&](std::string_view token) {
      const uint32_t id = addView(seen.words.get(), token);
      if (id == kNoId) return;
      // Grows to twice the id, so most new words need no resize: id 5 gives 10 entries. For id 0
      // twice the id is 0, and id + 1 supplies the one entry needed.
      if (id >= seen.counts.size()) seen.counts.resize(std::max<size_t>(2 * size_t{id}, id + 1), 0.0f);
      seen.counts[id] += 1;
    });
    if (lines && ++*lines % kProgressLines == 0) {
      printOut("get_unique_words_most_common, processed %" PRIu64 " lines...\n", *lines);
      flushOut();
    }
  }
  // mostCommon pairs the counts with a ranking of one entry per word, so the lengths must agree
  // before the sort.
  seen.counts.resize(seen.words->count, 0.0f);
  return seen;
}

// The special words, then the `maxWords` most common others that the filter, if any, holds.
Owned<lm_wordlist> mostCommon(WordCounts& seen, const lm_wordlist* filter, uint32_t maxWords, uint32_t room,
                              const char* w1, const char* w2, const char* w3) {
  Vector<uint32_t> ranking(seen.words->count);
  for (uint32_t id = 0; id < seen.words->count; ++id) ranking[id] = id;
  // Afterwards the counts stand in ascending order and no longer by id; ranking[r] tells whose
  // count is at r.
  sort2(seen.counts, ranking);
  Owned<lm_wordlist> result = wordlist_new_32(room);
  addSpecialWords(*result, w1, w2, w3);
  const uint32_t reserved = result->count;
  // Walks down from the highest count. The test comes before the decrement, so r reaches 0 without
  // wrapping. With "<s>" special, "a" seen once, "b" three times and maxWords 1, "b" is taken and
  // the loop ends.
  for (size_t r = ranking.size(); r-- > 0 && result->count - reserved < maxWords;) {
    const char* word = seen.words->word(ranking[r]);
    if (ranking[r] < reserved) continue;  // The special words lead both lists.
    if (filter && wordlist_find_32(filter, word) == kNoId) continue;
    add_word_base_32(result.get(), word, nullptr, false);
  }
  return result;
}

}  // namespace

Owned<lm_wordlist> get_unique_words_most_common(const char* path, const char* filterPath, uint32_t maxWords,
                                                const char* w1, const char* w2, const char* w3, uint64_t* lines) {
  if (lines) *lines = 0;
  if (maxWords == 0) maxWords = kFirstGrowth;
  Owned<lm_wordlist> filter;
  if (filterPath) {
    // The filter is itself a most-common list with the default limit of 10000, so rarer words of a
    // large filter text are not in it. It gets no filter of its own, which ends the recursion. Its
    // lines stay in `lines`, and those of the main text are added to them.
    filter = get_unique_words_most_common(filterPath, nullptr, 0, w1, w2, w3, lines);
    if (!filter) return nullptr;
  }
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return nullptr;
  const uint32_t room = maxWords + (w1 ? 1 : 0) + (w2 ? 1 : 0) + (w3 ? 1 : 0);
  WordCounts seen = countWords(*stream, room, w1, w2, w3, lines);
  // With no filter and nothing to drop, the counted list is returned as it is, in order of first
  // appearance; ranking by count happens only below. The move is written out because a member is
  // not moved implicitly on return.
  if (!filter && seen.words->count <= room) return std::move(seen.words);
  return mostCommon(seen, filter.get(), maxWords, room, w1, w2, w3);
}

namespace {

// The values and their IDs as one list of pairs, at 1-based positions as the bounds on the sort's stack are.
struct PairedList {
  std::span<float> values;
  std::span<uint32_t> ids;

  float& v(int64_t i) const { return values[static_cast<size_t>(i - 1)]; }
  uint32_t& id(int64_t i) const { return ids[static_cast<size_t>(i - 1)]; }
  // Values and ids must move together, or an id would end up with another word's count.
  void swapBoth(int64_t a, int64_t b) const {
    std::swap(v(a), v(b));
    std::swap(id(a), id(b));
  }
};

// Shifts larger values up and drops each element into the gap. The strict comparison keeps equal
// values in their order; values 2, 1 with ids 7, 8 become 1, 2 with ids 8, 7. An empty range is
// left alone.
void insertionSort(const PairedList& list, int64_t l, int64_t r) {
  for (int64_t j = l + 1; j <= r; ++j) {
    const float a = list.v(j);
    const uint32_t b = list.id(j);
    int64_t i = j - 1;
    for (; i >= l && list.v(i) > a; --i) {
      list.v(i + 1) = list.v(i);
      list.id(i + 1) = list.id(i);
    }
    list.v(i + 1) = a;
    list.id(i + 1) = b;
  }
}

// Partitions l..r around the median of its first, middle and last values, which ends at j; i is where the upper part
// begins. Answers j.
int64_t partition(const PairedList& list, int64_t l, int64_t r, int64_t& i) {
  // After this swap and the three ordered ones, v(l) <= v(l + 1) <= v(r). Those ends stop the
  // scans below, which have no bounds check of their own, so the order of these steps matters.
  list.swapBoth((l + r) / 2, l + 1);
  if (list.v(l) > list.v(r)) list.swapBoth(l, r);
  if (list.v(l + 1) > list.v(r)) list.swapBoth(l + 1, r);
  if (list.v(l) > list.v(l + 1)) list.swapBoth(l, l + 1);
  i = l + 1;
  int64_t j = r;
  const float pivot = list.v(l + 1);
  const uint32_t pivotId = list.id(l + 1);
  for (;;) {
    // Both scans also stop at values equal to the pivot, which splits long runs of equal counts
    // near the middle instead of leaving one side almost empty.
    do ++i;
    while (list.v(i) < pivot);
    do --j;
    while (list.v(j) > pivot);
    if (j < i) break;
    list.swapBoth(i, j);
  }
  // The pivot waited at l + 1. The value at j is not above it and belongs in the lower part, so
  // the two change places and the pivot is final at j.
  list.v(l + 1) = list.v(j);
  list.id(l + 1) = list.id(j);
  list.v(j) = pivot;
  list.id(j) = pivotId;
  return j;
}

}  // namespace

void sort2(std::span<float> values, std::span<uint32_t> ids) {
  constexpr int64_t kInsertionLimit = 7;
  // ln 2 rounded to a float, which sizes the stack as it always has.
  constexpr double kFloatLn2 = 0.6931471824645996;
  // Only the common length is sorted; extra elements of the longer span stay untouched.
  const auto n = static_cast<int64_t>(std::min(values.size(), ids.size()));
  if (n <= 1) return;
  const PairedList list{values, ids};
  // Sorting the smaller part first keeps the waiting parts to about log2 n, at two entries each.
  // For n = 1000 the formula gives 20, so the minimum of 50 holds; for 100000000 it gives 54.
  const auto stackSize =
      std::max<int64_t>(50, 2 * (static_cast<int64_t>(std::floor(std::log(double(n)) / kFloatLn2)) + 1));
  // Positions 1 to stackSize are used and top 0 means empty, hence the extra entry.
  Vector<int64_t> stack(static_cast<size_t>(stackSize) + 1);
  int64_t top = 0;
  int64_t l = 1;
  int64_t r = n;
  for (;;) {
    // Ranges of up to seven elements go to insertion: l = 1, r = 7 gives 6, while r = 8 gives 7
    // and is partitioned.
    if (r - l < kInsertionLimit) {
      insertionSort(list, l, r);
      if (top == 0) return;
      // Popped in the reverse of the order below: r lies on top and l under it.
      r = stack[static_cast<size_t>(top--)];
      l = stack[static_cast<size_t>(top--)];
      continue;
    }
    int64_t i = 0;
    const int64_t j = partition(list, l, r, i);
    top += 2;
    if (top > stackSize) {
      printOut("Error! NSTACK too small in sort2");
      return;
    }
    // The larger part waits on the stack; the smaller is sorted next.
    if (r - i + 1 >= j - l) {
      stack[static_cast<size_t>(top)] = r;
      stack[static_cast<size_t>(top - 1)] = i;
      r = j - 1;
    } else {
      stack[static_cast<size_t>(top)] = j - 1;
      stack[static_cast<size_t>(top - 1)] = l;
      l = i;
    }
  }
}

void sort_counts_with_ids(float* values, uint32_t* ids, uint32_t n) {
  if (!values || !ids || n == 0) return;
  sort2({values, n}, {ids, n});
}

}  // namespace vrn
