/*
 * Checks how vocabulary lines become entries and how their spoken forms become paths in a trie of
 * UTF-8 characters. The parser fills its entries and its trie together, and a walk through the
 * trie leads back to an entry by its index. Blanks in a spoken form are stored as the word marker,
 * so lookups must use the marker too.
 */
#include "stt/beam/vocab_trie.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(VocabTrie, ParsesWrittenAndSpokenForms) {
  CustomVocabularyParser parser("\u2581");
  EXPECT_TRUE(parser.parseLine("New York, new york, newyork"));
  ASSERT_EQ(parser.entries().size(), 2u);
  EXPECT_EQ(parser.entries()[0].writtenForm, "New York");
  EXPECT_EQ(parser.entries()[0].spokenForm, "new york");
  EXPECT_EQ(parser.entries()[1].spokenForm, "newyork");
  EXPECT_EQ(parser.entries()[1].ownForm, 0);
  // Taken once and read again after further lines, so the parser has to go on filling this same
  // trie.
  const VocabTrie& trie = *parser.trie();
  // A marker before or after the phrase is optional: the four spellings end in complete nodes of
  // entry 0.
  for (const char* form :
       {"new\u2581york", "new\u2581york\u2581", "\u2581new\u2581york\u2581", "\u2581new\u2581york"}) {
    const VocabTrieNode* node = walkVocabTrie(trie, form, nullptr);
    ASSERT_NE(node, nullptr) << form;
    EXPECT_TRUE(node->complete);
    EXPECT_EQ(node->wordIndex, 0);
  }
  EXPECT_EQ(walkVocabTrie(trie, "newyork", nullptr)->wordIndex, 1);
  EXPECT_EQ(walkVocabTrie(trie, "new york", nullptr), nullptr);

  // Surrounding blanks and tabs are cut off, and a line without a spoken form serves as its own.
  // Repeating it succeeds but adds no entry.
  EXPECT_TRUE(parser.parseLine("  Zoe\t"));
  EXPECT_TRUE(parser.parseLine("Zoe"));
  ASSERT_EQ(parser.entries().size(), 3u);
  EXPECT_EQ(parser.entries()[2].ownForm, 1);
  EXPECT_TRUE(parser.parseLine("Other, newyork, never"));  // An existing spoken form ends the line.
  EXPECT_EQ(parser.entries().size(), 3u);
  // The comma opens a spoken form that is empty, and the empty path ends at the root.
  EXPECT_TRUE(parser.parseLine("Blank,"));
  EXPECT_EQ(parser.entries().back().spokenForm, "");
  EXPECT_TRUE(trie.root().complete);
}

TEST(VocabTrie, TakesAThousandEntries) {
  CustomVocabularyParser parser;
  // Entries w0 to w999 fill the parser; the next line is refused and leaves the count at 1000.
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(parser.parseLine("w" + std::to_string(i)));
  EXPECT_FALSE(parser.parseLine("late"));
  EXPECT_EQ(parser.entries().size(), 1000u);
  EXPECT_EQ(parser.trie()->marker(), kWordMarker);
}

TEST(VocabTrie, GivesEachUtf8CharacterOneNode) {
  VocabTrie trie("_");
  // Characters of one to four bytes, then a lead byte without its continuation, which still gets a
  // node of its own.
  trie.insert(0, "a\u00e9\u20ac\U0001F600\xe2", 0);
  const VocabTrieNode* node = &trie.root();
  for (const char* character : {"a", "\u00e9", "\u20ac", "\U0001F600", "\xe2"}) {
    ASSERT_EQ(node->children.size(), 1u);
    node = node->children[0].get();
    EXPECT_EQ(node->text, character);
  }
  EXPECT_TRUE(node->complete);
}

TEST(VocabTrie, CutsSettingTextIntoLines) {
  // Line breaks and semicolons both cut, and the empty pieces between and after them are dropped.
  const Vector<String> lines = vocabularyLines("one\n\ntwo;three;");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "three");
}

TEST(VocabTrie, ReplacesBlanksByAMarkerThatHoldsOne) {
  VocabTrie trie(" x");
  trie.addWord("a b", 0);  // Would never end if the marker's own blank were found again.
  EXPECT_NE(walkVocabTrie(trie, "a xb", nullptr), nullptr);
}

}  // namespace
}  // namespace vrn
