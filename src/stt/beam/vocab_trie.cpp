/*
 * Turns lines of vocabulary text into a list of entries and a trie that is walked one UTF-8
 * character at a time. vocabularyLines() cuts a setting into lines, parseLine() cuts a line into
 * forms, and each spoken form it accepts goes into the list and the trie in the same step, so a
 * node's word index is also the position of its entry. insert() and walkVocabTrie() must cut
 * characters alike, which is why both use utf8CharLength().
 */
#include "stt/beam/vocab_trie.h"

namespace vrn {

size_t utf8CharLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // A stray continuation byte counts as one byte. The result is never 0 for a text that holds
  // something, so the loops that eat up a text by it come to an end. The marker U+2581 starts with
  // 0xe2, which gives 3.
  size_t length = 1;
  if ((lead & 0xf8) == 0xf0) {
    length = 4;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2;
  }
  return length <= text.size() ? length : 1;
}

VocabTrie::VocabTrie(std::string_view marker) : marker_(marker) { root_.text = "*"; }

void VocabTrie::addWord(std::string_view word, uint8_t writtenForm) {
  const int32_t index = wordCount_++;
  String text(word);
  // The search goes on behind each replacement, so that a marker with a blank in it cannot be found again.
  for (size_t at = text.find(' '); at != String::npos; at = text.find(' ', at + marker_.size())) {
    text.replace(at, 1, marker_);
  }
  // For the word "new york" and the marker "_" the four variants are "new_york", "new_york_",
  // "_new_york_" and "_new_york", all with one index.
  String withAfter = text + marker_;
  String withBoth = marker_ + text + marker_;
  String withBefore = marker_ + text;
  insert(index, text, writtenForm);
  insert(index, withAfter, writtenForm);
  insert(index, withBoth, writtenForm);
  insert(index, withBefore, writtenForm);
}

void VocabTrie::insert(int32_t index, std::string_view text, uint8_t writtenForm) {
  VocabTrieNode* node = &root_;
  while (!text.empty()) {
    const std::string_view character = text.substr(0, utf8CharLength(text));
    text.remove_prefix(character.size());
    VocabTrieNode* next = nullptr;
    for (const Owned<VocabTrieNode>& child : node->children) {
      if (child->text == character) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) {
      node->children.push_back(makeOwned<VocabTrieNode>());
      next = node->children.back().get();
      next->text = String(character);
    }
    node = next;
  }
  // A text that is already in the trie is taken over by the later word.
  node->complete = 1;
  node->writtenForm = writtenForm;
  node->wordIndex = index;
}

// The node returned may lie in the middle of a word, so a caller that needs a whole one has to
// look at its complete flag. An empty text gives back the start.
const VocabTrieNode* walkVocabTrie(const VocabTrie& trie, std::string_view text, const VocabTrieNode* start) {
  const VocabTrieNode* node = start != nullptr ? start : &trie.root();
  while (!text.empty()) {
    const std::string_view character = text.substr(0, utf8CharLength(text));
    text.remove_prefix(character.size());
    const VocabTrieNode* next = nullptr;
    for (const Owned<VocabTrieNode>& child : node->children) {
      if (child->text == character) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    node = next;
  }
  return node;
}

CustomVocabularyParser::CustomVocabularyParser(std::string_view marker) : trie_(makeOwned<VocabTrie>(marker)) {}

size_t CustomVocabularyParser::find(std::string_view text) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].spokenForm == text) return i;
  }
  return entries_.size();
}

namespace {

std::string_view trimmed(std::string_view field) {
  const size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool CustomVocabularyParser::parseLine(std::string_view line) {
  // A parser built without a marker gets its trie here, so trie() is null until the first line.
  if (trie_ == nullptr) trie_ = makeOwned<VocabTrie>(kWordMarker);
  if (entries_.size() >= kMaxVocabularyEntries) return false;

  Vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(trimmed(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  const std::string_view written = fields[0];
  if (fields.size() == 1) {
    if (find(written) == entries_.size()) {
      entries_.push_back({String(written), String(written), 1});
      trie_->addWord(written, 1);
    }
    return true;
  }
  for (size_t i = 1; i < fields.size(); ++i) {
    // A spoken form keeps its first entry; one already listed ends the line, and the forms behind
    // it are not read.
    if (find(fields[i]) != entries_.size()) break;
    entries_.push_back({String(written), String(fields[i]), 0});
    trie_->addWord(fields[i], 0);
  }
  return true;
}

Vector<String> vocabularyLines(std::string_view text) {
  Vector<String> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of("\n;", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!piece.empty()) lines.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace vrn
