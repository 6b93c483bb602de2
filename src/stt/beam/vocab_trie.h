// Custom vocabularies and wake words: a list of written and spoken forms, and a trie of their UTF-8 characters.
//
// A line of vocabulary text is a written form, then any number of spoken forms, separated by commas; a line of one
// field is its own spoken form. Every spoken form goes into the trie in four variants (bare, with the word marker
// after it, around it and before it), with each blank inside it replaced by the marker.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/memory.h"

namespace vrn {

inline constexpr std::string_view kWordMarker = "\u2581";
inline constexpr size_t kMaxVocabularyEntries = 1000;

// The byte length of the UTF-8 character that starts `text`, by its lead byte; one byte when it would run past the
// end.
size_t utf8CharLength(std::string_view text);

struct VocabTrieNode {
  String text;  // One character; the root's is "*".
  Vector<Owned<VocabTrieNode>> children;
  uint8_t complete = 0;
  uint8_t writtenForm = 0;
  int32_t wordIndex = -1;
};

class VocabTrie {
 public:
  explicit VocabTrie(std::string_view marker);

  void addWord(std::string_view word, uint8_t writtenForm);
  void insert(int32_t index, std::string_view text, uint8_t writtenForm);

  const VocabTrieNode& root() const { return root_; }
  int32_t wordCount() const { return wordCount_; }
  std::string_view marker() const { return marker_; }

 private:
  VocabTrieNode root_;
  int32_t wordCount_ = 0;
  String marker_;
};

// The node reached from `start` (the root when null) along the characters of `text`, or null when the trie ends.
const VocabTrieNode* walkVocabTrie(const VocabTrie& trie, std::string_view text, const VocabTrieNode* start);

struct VocabListEntry {
  String writtenForm;
  String spokenForm;
  uint8_t ownForm;
};

class CustomVocabularyParser {
 public:
  CustomVocabularyParser() = default;
  explicit CustomVocabularyParser(std::string_view marker);

  // False when the list is full.
  bool parseLine(std::string_view line);

  const VocabTrie* trie() const { return trie_.get(); }
  std::span<const VocabListEntry> entries() const { return entries_; }
  // The position of the first entry spoken as `text`, or the size of the list.
  size_t find(std::string_view text) const;

 private:
  Owned<VocabTrie> trie_;
  Vector<VocabListEntry> entries_;
};

// The lines of a vocabulary setting: its text cut at every line feed and ';', empty pieces left out.
Vector<String> vocabularyLines(std::string_view text);

}  // namespace vrn
