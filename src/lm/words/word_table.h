// The word table of the n-gram count tools: words numbered by their position, with the sentence-start and
// sentence-end words remembered, and its binary form, which also opens every binary count file.
//
// Binary form, little-endian and unpadded: u64 W, then W records of (u16 length 1..65535, the bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "lm/words/lm_files.h"

namespace vrn {

// A word's id is its position; ids are only ever appended, never reused.
struct wordTable {
  uint64_t W = 0;                       // Words in use, positions 0..W-1.
  uint64_t capacity = 0;                // Slots, which is the size of `words`.
  int64_t st = -1;                      // Position of the sentence-start word, -1 when unknown.
  int64_t en = -1;                      // Position of the sentence-end word.
  Vector<std::optional<String>> words;  // An empty slot holds no word.

  const char* word(uint64_t id) const {
    if (id >= words.size()) return nullptr;
    const std::optional<String>& slot = words[id];
    return slot ? slot->c_str() : nullptr;
  }
};

// The reserved words of the language-model tools and their kind numbers.
inline constexpr std::string_view kSentenceStart = "<s>";
inline constexpr std::string_view kSentenceEnd = "</s>";
inline constexpr std::string_view kUnknownWord = "<unk>";
enum LmWordKind : uint8_t { kOrdinaryWord = 0, kStartWord = 1, kEndWord = 2, kUnknownWordKind = 3 };

inline constexpr size_t kMaxBinaryWordLength = UINT16_MAX;

// Room for n words, or 1000 when n is 0.
Owned<wordTable> new_wordTable(uint64_t n);
// A table of capacity and size n holding copies of the list's entries; null entries stay empty. Null for n 0.
Owned<wordTable> wordTable_from_list(uint64_t n, const char* const* list);
// Copies words, W, st and en into a table of capacity max(the table's, n); a null table gives new_wordTable(n).
Owned<wordTable> copy_wordTable(const wordTable* table, uint64_t n);

// Appends a copy of the word at id W, doubling the capacity first when the table is full. Unchecked for repeats.
void wordTable_append(wordTable& table, const char* word);

// The first position whose word equals `word`; for the start or end word itself, a word that contains it also matches
// (labels may carry suffixes). -1 when nothing matches.
int64_t find_word_index(std::span<const std::optional<String>> words, uint64_t W, const char* word,
                        const char* startWord, const char* endWord);
// Sets st and en.
void find_boundaries(wordTable* table, const char* startWord, const char* endWord);
void print_wordTable(const wordTable* table);

// Writes the binary form. Every word is checked first: when one is missing, empty or longer than 65535 bytes its
// message is printed and nothing is written. Returns false then, and when a write fails.
bool write_binary_wordTable(LmWriter* file, const wordTable* table);

// One (length, bytes) record; null with its message on a cut or empty record.
std::optional<String> read_next_word_stream(LmReader* reader);

// The kind number of a word (exact, case-sensitive), and a copy of it in `buffer`. 0 and no copy for a null word or
// buffer; the "any" form still gives the kind without a buffer.
uint8_t zarn_lm_word_kind(const char* word, String* buffer);
uint8_t zarn_lm_word_kind_any(const char* word, String* buffer);
void zarn_lm_copy_word(String* buffer, const char* text);
// a, blank, b, blank, c.
String zarn_lm_join3(std::string_view b, std::string_view a, std::string_view c);

// A label that begins with '{' or '}', or that begins and ends with '@': the slot markers and tags of semantics
// strings, which the n-gram tools can leave out.
bool is_tag_label(const char* text);

}  // namespace vrn
