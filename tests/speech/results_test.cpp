/*
 * Checks how recognised words are joined into a phrase, what a decoder result keeps of the things
 * attached to it, and how grammar errors are worded. A grammar error exists in two forms, a record
 * with code and text and a Status that carries the grammar code as its detail, and the tests
 * compare their texts and limits.
 */
#include <gtest/gtest.h>

#include "speech/decoder_result.h"
#include "speech/grammar_error.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

TEST(Seglist, JoinsWordsAndKeepsTheBlanksOfLaterEmptyOnes) {
  // A blank is added once there is some text, so a leading empty word leaves no trace, while a
  // later one leaves its blank: "hello", "" and "world" have two between them. An empty list still
  // gives one segment, with empty text.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"hello", "", "world"}, "hello  world"}, {{"", "hi"}, "hi"}, {{"hi", ""}, "hi "}, {{}, ""}};
  for (const auto& [labels, text] : cases) {
    seglist words;
    words.confidence = 7;
    for (const char* label : labels) {
      // Words follow on from one another, starting at 5 and lasting 10, so three of them end at 35
      // with a score of 9.
      const uint16_t begin = words.empty() ? 5 : words.endFrame();
      words.segments.push_back({.begin = begin, .end = static_cast<uint16_t>(begin + 10), .score = 3, .label = label});
    }
    const Owned<seglist> phrase = seglistJoinWords(words);
    ASSERT_EQ(phrase->count(), 1u);
    EXPECT_EQ(phrase->firstLabel(), text);
    EXPECT_EQ(phrase->beginFrame(), labels.empty() ? 0 : 5);
    EXPECT_EQ(phrase->endFrame(), labels.empty() ? 0 : 5 + 10 * labels.size());
    EXPECT_EQ(phrase->segments[0].score, static_cast<int>(3 * labels.size()));
    EXPECT_EQ(phrase->confidence, 7);
  }
}

TEST(DecoderResult, OwnsAllThatFiltersAttachToIt) {
  CountingHeap heap;
  std::string label(100, 'x');
  BorrowedSeglist borrowed;
  borrowed.segments.push_back({.label = label});

  const RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
  result->words = seglistCopy(&borrowed);
  result->nluLists.emplace_back().push_back(wordListNew(3));
  result->mappedLabel = label;
  // The words were copied from a list that borrows `label`; had they kept borrowing, they would
  // now begin with 'y'.
  label[0] = 'y';
  EXPECT_EQ(result->words->firstLabel(), result->mappedLabel);
  EXPECT_EQ(result->nluMatches(0).size(), 1u);
  // An index past the lists gives an empty one.
  EXPECT_EQ(result->nluMatches(1).size(), 0u);
}

TEST(GrammarError, ReadsAsTheCodesTextAndTheDetail) {
  grammarError error;
  EXPECT_FALSE(grammarErrorSet(&error, GRM_E_NO_PRONUN, "%s %d", "word", 3));
  EXPECT_EQ(error.code, 40u);
  EXPECT_STREQ(error.text.c_str(), "No pronun: word 3");
  // The argument is the error's own text, so the new message must be complete before the old one
  // is overwritten.
  grammarErrorSet(&error, GRM_E_SYNTAX, "%s", error.text.c_str());
  EXPECT_STREQ(error.text.c_str(), "Syntax error: No pronun: word 3");
  // The format yields 2000 blanks, so the text is cut to 1023 characters.
  grammarErrorSet(&error, GRM_E_DECOY, "%2000s", "");
  EXPECT_EQ(std::string_view(error.text.c_str()).size(), 1023u);
  // With no format there is no detail, and no colon follows the text.
  grammarErrorSet(&error, static_cast<GrammarErrorCode>(41));
  EXPECT_STREQ(error.text.c_str(), "Uknown error");
  grammarErrorClear(&error);
  EXPECT_STREQ(error.text.c_str(), "");
}

TEST(GrammarError, IsTheViewOfAStatusThatCarriesTheGrammarCode) {
  const Status failure = grammarFailure(GRM_E_NO_PRONUN, "%s %d", "word", 3);
  EXPECT_EQ(failure.code(), DataFlowRC::Failed);
  EXPECT_EQ(failure.detail(), int32_t{GRM_E_NO_PRONUN});
  EXPECT_EQ(failure.message(), "No pronun: word 3");
  // Running out of memory keeps its own general code; the other grammar code checked here becomes
  // Failed.
  EXPECT_EQ(grammarFailure(GRM_E_OUT_OF_MEMORY).code(), DataFlowRC::NoMemory);

  grammarError error;
  EXPECT_FALSE(grammarErrorSet(&error, grammarFailure(GRM_E_DECOY, "%2000s", "")));
  EXPECT_EQ(error.code, GRM_E_DECOY);
  EXPECT_EQ(std::string_view(error.text.c_str()).size(), 1023u);
  // A null target is allowed, and the result is false as before.
  EXPECT_FALSE(grammarErrorSet(nullptr, failure));
}

}  // namespace
}  // namespace vrn::test
