/*
 * Keeps words by position in a vector of optional slots and moves them to and from length-prefixed
 * records. W counts the positions in use and the capacity follows the vector's size, so the
 * functions that grow a table change both together. Appending does not update the boundary
 * positions; find_boundaries has to run once the words are in. The remaining helpers classify,
 * copy and join single words and do not touch a table.
 */
#include "lm/words/word_table.h"

#include <cinttypes>
#include <cstring>

#include "core/base/console.h"

namespace vrn {

Owned<wordTable> new_wordTable(uint64_t n) {
  auto table = makeOwned<wordTable>();
  table->capacity = n == 0 ? 1000 : n;
  // All slots exist from the start but are empty, and W stays 0 until words are put in.
  table->words.resize(table->capacity);
  return table;
}

Owned<wordTable> wordTable_from_list(uint64_t n, const char* const* list) {
  if (n == 0 || !list) return nullptr;
  auto table = new_wordTable(n);
  for (uint64_t i = 0; i < n; ++i) {
    // A null entry still uses up its position, so later words keep their list index as id;
    // write_binary_wordTable refuses such a table.
    if (list[i]) table->words[i].emplace(list[i]);
  }
  table->W = n;
  return table;
}

Owned<wordTable> copy_wordTable(const wordTable* table, uint64_t n) {
  if (!table) return new_wordTable(n);
  auto copy = new_wordTable(std::max(table->capacity, n));
  // Copies only positions in use, and stops at the vector's end should W be larger.
  for (uint64_t i = 0; i < table->W && i < table->words.size(); ++i) copy->words[i] = table->words[i];
  copy->W = table->W;
  copy->st = table->st;
  copy->en = table->en;
  return copy;
}

void wordTable_append(wordTable& table, const char* word) {
  if (table.W >= table.capacity || !word) {
    // A table made without new_wordTable has capacity 0, which doubling would leave at 0, hence
    // the minimum of 1. A full table of 1000 goes to 2000.
    table.capacity = std::max<uint64_t>(table.capacity * 2, 1);
    table.words.resize(table.capacity);
  }
  if (!word) return;
  table.words[table.W++].emplace(word);
}

int64_t find_word_index(std::span<const std::optional<String>> words, uint64_t W, const char* word,
                        const char* startWord, const char* endWord) {
  if (!word) {
    printOut("Error! Cannot find NULL word in find_word_index\n");
    return -1;
  }
  if (words.empty()) {
    printOut("Error! words is NULL in find_word_index when finding: %s\n", word);
    return -1;
  }
  if (W == 0) {
    printOut("Error! W is 0 in find_word_index when finding: %s\n", word);
    return -1;
  }
  // Only a search for a boundary word may match by containment: "<s>" then finds "<s>_x", while
  // "a" never finds "ab". The first hit wins, even if an exact match stands further on.
  const bool boundary =
      (startWord && std::strcmp(word, startWord) == 0) || (endWord && std::strcmp(word, endWord) == 0);
  for (uint64_t i = 0; i < W && i < words.size(); ++i) {
    const std::optional<String>& entry = words[i];
    if (!entry) continue;
    if (*entry == word || (boundary && entry->find(word) != String::npos)) return static_cast<int64_t>(i);
  }
  return -1;
}

void find_boundaries(wordTable* table, const char* startWord, const char* endWord) {
  if (!table) {
    printOut("Error! t is NULL in find_boundaries\n");
    return;
  }
  // A boundary that is not found overwrites the old position with -1; a null boundary word does so
  // too, after a message.
  table->st = find_word_index(table->words, table->W, startWord, startWord, endWord);
  table->en = find_word_index(table->words, table->W, endWord, startWord, endWord);
}

void print_wordTable(const wordTable* table) {
  if (!table) {
    printOut("Error! print_wordTable: t=NULL\n");
  } else if (table->words.empty()) {
    printOut("Error! print_wordTable: t->words=NULL\n");
  } else if (table->W == 0) {
    printOut("Error! print_wordTable: t->W=0\n");
  } else {
    for (uint64_t i = 0; i < table->W; ++i) printOut("t->words[%" PRIu64 "]=%s\n", i, table->word(i));
    // Printed as unsigned, so an unknown position of -1 shows as 18446744073709551615.
    printOut("t->st=%" PRIu64 " t->en=%" PRIu64 "\n", static_cast<uint64_t>(table->st),
             static_cast<uint64_t>(table->en));
  }
}

bool write_binary_wordTable(LmWriter* file, const wordTable* table) {
  // Does not return yet, so that faults of the table are reported as well before the call fails.
  if (!file) printOut("Error! write_binary_wordTable-> fp is NULL\n");
  if (!table || table->words.empty()) {
    printOut("Error! write_binary_wordTable-> t->words is NULL\n");
    return false;
  }
  if (table->W == 0) {
    printOut("Error! write_binary_wordTable-> t->W is 0\n");
    return false;
  }
  if (!file) return false;
  // A pass of its own before any output, so a bad word at the end cannot leave a file with a
  // header and half its records.
  for (uint64_t i = 0; i < table->W; ++i) {
    const char* word = table->word(i);
    if (!word) {
      printOut("Error2! write_binary_wordTable-> Empty word i=%" PRIu64 "\n", i);
      return false;
    }
    if (*word == '\0') {
      printOut("Error1! write_binary_wordTable-> Empty word i=%" PRIu64 "\n", i);
      return false;
    }
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): word(i) has found the slot filled.
    if (table->words[i]->size() > kMaxBinaryWordLength) {
      printOut("Error! write_binary_wordTable-> Word too long i=%" PRIu64 "\n", i);
      return false;
    }
  }
  // A table holding just "<s>" takes 13 bytes: 8 for W, 2 for the length and 3 for the word.
  file->writeValue<uint64_t>(table->W);
  for (uint64_t i = 0; i < table->W; ++i) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop above has found every slot filled.
    const String& word = *table->words[i];
    // The length check above ensures that this cast loses nothing.
    file->writeValue(static_cast<uint16_t>(word.size()));
    file->write(word.data(), word.size());
  }
  return true;
}

std::optional<String> read_next_word_stream(LmReader* reader) {
  if (!reader) return std::nullopt;
  uint16_t length = 0;
  if (!reader->readExact(&length, sizeof length)) {
    printOut("Error! read_next_word_stream cannot read wlen\n");
    return std::nullopt;
  }
  if (length == 0) {
    printOut("Error! read_next_word_stream found 0 length word\n");
    return std::nullopt;
  }
  // The 16-bit length limits this allocation to 65535 bytes, whatever the file holds.
  String word(length, '\0');
  if (!reader->readExact(word.data(), length)) {
    printOut("Error! read_next_word_stream cannot read word\n");
    return std::nullopt;
  }
  return word;
}

uint8_t zarn_lm_word_kind_any(const char* word, String* buffer) {
  if (!word) return kOrdinaryWord;
  zarn_lm_copy_word(buffer, word);
  // The constants are string_views, so this compares the characters and not the pointers.
  if (word == kSentenceStart) return kStartWord;
  if (word == kSentenceEnd) return kEndWord;
  if (word == kUnknownWord) return kUnknownWordKind;
  return kOrdinaryWord;
}

uint8_t zarn_lm_word_kind(const char* word, String* buffer) {
  // Without a buffer even "<s>" is answered with 0 here; the other form answers 1.
  if (!buffer) return kOrdinaryWord;
  return zarn_lm_word_kind_any(word, buffer);
}

void zarn_lm_copy_word(String* buffer, const char* text) {
  // A null text leaves the old content of the buffer in place, while an empty one clears it.
  if (buffer && text) buffer->assign(text);
}

String zarn_lm_join3(std::string_view b, std::string_view a, std::string_view c) {
  String out;
  out.reserve(a.size() + b.size() + c.size() + 2);
  // The second argument comes first in the result: ("b", "a", "c") gives "a b c". Blanks are added
  // even around empty parts.
  out.append(a).append(1, ' ').append(b).append(1, ' ').append(c);
  return out;
}

bool is_tag_label(const char* text) {
  if (!text || *text == '\0') return false;
  if (*text == '{' || *text == '}') return true;
  const size_t length = std::strlen(text);
  // The empty text has returned above, so length - 1 cannot wrap. A lone "@" is its own first and
  // last character and counts as a label.
  return text[0] == '@' && text[length - 1] == '@';
}

}  // namespace vrn
