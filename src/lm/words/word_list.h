// Word lists of the trainers: every distinct word gets a dense 32-bit id in order of first appearance, and the ids of
// "<s>", "</s>" and "<unk>" are remembered. Lists are built from the files the tools read: vocabulary files, text
// count files, the binary word-table form, plain text; and from the most common words of a text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/base/memory.h"
#include "lm/words/lm_files.h"
#include "lm/words/lm_hashes.h"
#include "lm/words/word_table.h"

namespace vrn {

struct ngramCounts;

inline constexpr size_t kMaxListWordLength = 500;

struct lm_wordlist {
  explicit lm_wordlist(uint32_t capacity) : h(capacity), allocated(capacity) {}

  WordHash h;            // Word bytes to id.
  Vector<String> words;  // By id.
  uint32_t allocated;    // Room planned for; grows by doubling, or to 10000 from 0.
  uint32_t bosId = kNoId;
  uint32_t eosId = kNoId;
  uint32_t unkId = kNoId;
  uint32_t count = 0;

  const char* word(uint32_t id) const { return id < count ? words[id].c_str() : nullptr; }
};

// An empty list with room for n words; null for 0.
Owned<lm_wordlist> wordlist_new_32(uint32_t n);
Owned<lm_wordlist> wordlist_copy_32(const lm_wordlist* list);
uint64_t wordlist_size_32(const lm_wordlist* list);

// The id of the word, adding it unless `lookupOnly`; kNoId for a refused word (null, longer than 500 bytes) or, when
// looking up only, an unknown one. `isNew` (optional) tells whether this call added it.
uint32_t add_word_base_32(lm_wordlist* list, const char* word, uint8_t* isNew, bool lookupOnly);
uint32_t add_word_32(lm_wordlist* list, const char* word, uint8_t* isNew);
uint32_t expand_wordlist_32(lm_wordlist* list, const char* word);
uint32_t wordlist_to_index_32_2(const lm_wordlist* list, const char* word);
uint32_t wordlist_find_32(const lm_wordlist* list, const char* word);

// The words of the ids joined by blanks; ids that name no word are skipped. Nothing for no list, ids or n 0.
std::optional<String> wordids_to_string_32(const lm_wordlist* list, const uint32_t* ids, uint16_t n);
void print_wordlist_32(const lm_wordlist* list);

// A list of the words of a word table in table order. A word that cannot be added (missing, empty, too long, a
// repeat) would shift every later id, so it gives null after "Error! new_wordlist cannot add this word\n".
Owned<lm_wordlist> counts_to_wordlist(const wordTable* table);
Owned<lm_wordlist> lm_wordlist_new2_32(const wordTable* table);

// The list a trainer starts from: a text count file (binary 0) or a binary count file at `path`, else the words of a
// count set, else an empty list of room n.
Owned<lm_wordlist> wordlist_for_counts_32(uint32_t n, const char* path, uint8_t binary, const ngramCounts* counts);
// The words of the unigram lines (a word and its count) of a text count file.
Owned<lm_wordlist> wordlist_from_text_counts_32(const char* path, uint32_t n);
// The word section of a binary count file. The first bad or repeated record ends the reading with its message and
// null.
Owned<lm_wordlist> countsfile_binary_to_wordlist_stream(LmReader* reader);
Owned<lm_wordlist> read_binary_wordlist(ByteStream* stream);
// The word of a line of two tokens; `order` gets the number of tokens less one.
std::optional<String> unigram_line_word(const char* line, uint16_t* order);
// A vocabulary file: words ended by NUL bytes, in id order, each kept whole. A word that cannot be added gives null.
Owned<lm_wordlist> wordlist_from_vocab_32(const char* path);
// Every token of a text of pieces ended by the delimiter, after the optional words w1, w2, w3. `lines` (optional) gets
// the number of non-empty pieces.
Owned<lm_wordlist> wordlist_from_text_32(const char* path, uint32_t n, const char* w1, const char* w2, const char* w3,
                                         uint64_t* lines, char delimiter);
Owned<lm_wordlist> wordlist_from_lines_32(const char* path, uint32_t n, const char* w1, const char* w2, const char* w3,
                                          uint64_t* lines);
// Newline-ended lines; a last line without its newline is not counted. 0 when the file cannot be opened.
uint64_t count_text_lines(const char* path);
// The special words, then up to maxWords (10000 for 0) of the text's most common other words, most common first, and
// only those that the filter file's list holds when one is given.
Owned<lm_wordlist> get_unique_words_most_common(const char* path, const char* filterPath, uint32_t maxWords,
                                                const char* w1, const char* w2, const char* w3, uint64_t* lines);

// Sorts the values ascending and moves the ids with them, by a quicksort with an explicit stack and insertion below
// seven elements, which fixes the order of equal values.
void sort2(std::span<float> values, std::span<uint32_t> ids);
void sort_counts_with_ids(float* values, uint32_t* ids, uint32_t n);

}  // namespace vrn
