// Every step from text to states keeps the set of paths.
#include <gtest/gtest.h>

#include "support/expander.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

// The arcs are checked with a non-fatal EXPECT, so the sentences are still listed and compared
// when the arcs disagree.
Sentences wordsOf(const grammarGraph& graph, size_t longest) {
  EXPECT_TRUE(arcsAreConsistent(graph));
  return sentencesOf(graph, longest, [&](const grammarNode& node) { return std::string(graph.textOf(node)); });
}

// The classes of a naive refinement: nodes differ if their names, their exits or the classes after them do.
size_t distinctFutures(const grammarGraph& graph) {
  std::vector<size_t> classOf(graph.nodes.size());
  // A pass can only split the classes of the one before, so an unchanged count means that they are
  // stable. With one X before Y and another before Z, the first pass finds 3 classes, the second
  // parts the two X nodes and finds 4, and the third finds 4 again and returns.
  for (size_t count = 0;;) {
    std::map<std::pair<uint32_t, std::set<size_t>>, size_t> ids;
    std::vector<size_t> next;
    for (const grammarNode& node : graph.nodes) {
      std::set<size_t> after;
      // The exit gets a number that no class has, so that ending here differs from going on to
      // class 0.
      for (const uint32_t to : node.succ) after.insert(to == GRM_EXIT ? SIZE_MAX : classOf[to]);
      // ids.size() is read before the insertion, so a new key gets the next free number and a
      // known key keeps its own.
      next.push_back(ids.try_emplace({node.name, after}, ids.size()).first->second);
    }
    if (std::exchange(count, ids.size()) == ids.size()) return count;
    classOf = next;
  }
}

TEST(GrammarPaths, CompilingAndMergingWordsKeepTheSentences) {
  constexpr size_t kLongest = 4;
  std::mt19937 random(1);
  for (int round = 0; round < 300; ++round) {
    std::vector<Expression> atoms = atomsOf("XYZ");
    const Expression part = randomExpression(random, atoms, 2, kLongest, true);
    atoms.push_back({"$part", part.sentences});
    const Expression whole = randomExpression(random, atoms, 4, kLongest, true);
    const std::string text = "part = " + part.text + "; g = " + whole.text + ";";
    SCOPED_TRACE(text);

    grammarError error;
    const auto graph = recorded(grammarCompile(text), error);
    // The statement for part is compiled even where whole does not use it, so an empty sentence in
    // either must fail the compilation.
    if (part.sentences.contains("") || whole.sentences.contains("")) {
      EXPECT_STREQ(error.text.c_str(), "Syntax error: Empty statement");
      continue;
    }
    ASSERT_TRUE(graph) << error.text.c_str();
    ASSERT_EQ(wordsOf(*graph, kLongest), whole.sentences);
    ASSERT_TRUE(graphMergeForward(*graph));
    ASSERT_EQ(wordsOf(*graph, kLongest), whole.sentences);
    // Counted before the backward merge changes the graph; that merge must then leave exactly this
    // number of nodes.
    const size_t fewest = distinctFutures(*graph);
    graphMergeBackward(*graph);
    ASSERT_EQ(wordsOf(*graph, kLongest), whole.sentences);
    ASSERT_EQ(graph->nodeCount(), fewest);
  }
}

TEST(GrammarPaths, SubstitutingMinimisingAndExpandingKeepPhonesAndWordEnds) {
  constexpr size_t kLongest = 8;
  const auto names = makeNames({"a", "b"});
  const std::array<const Names*, 1> sets{names.get()};
  std::vector<Expression> phones = atomsOf("abab");
  phones.push_back({"<a>", {}});
  // The pronunciations below are drawn without loops, so this atom brings them in, with its
  // sentences spelled out up to the limit.
  for (size_t length = 1; length <= kLongest; ++length) phones.back().sentences.insert(std::string(length, 'a'));

  std::mt19937 random(2);
  for (int round = 0; round < 300; ++round) {
    // A word takes at least one phone and its own letter, so 8 characters hold at most 4 words.
    const Expression grammar = randomExpression(random, atomsOf("XYZ"), 3, kLongest / 2, true);
    if (grammar.sentences.contains("")) continue;
    std::vector<Pronounced> lexicon;
    std::map<char, Sentences> spellings;
    std::string trace = grammar.text;
    for (const char word : {'X', 'Y', 'Z'}) {
      Expression pronunciation = randomExpression(random, phones, round % 3, kLongest, false);
      // A pronunciation that may be empty is expected to add no path without phones.
      pronunciation.sentences.erase("");
      lexicon.push_back({{word}, pronunciation.text});
      spellings[word] = pronunciation.sentences;
      trace += "; " + pronunciation.text;
    }
    SCOPED_TRACE(trace);
    const Sentences expected = spellOut(grammar.sentences, spellings, kLongest);

    grammarError error;
    const auto graph = phoneNetwork("g = " + grammar.text + ";", lexicon, sets, error);
    ASSERT_TRUE(graph) << error.text.c_str();
    ASSERT_EQ(phonesOf(*graph, *names, kLongest), expected);
    graphMinimize(*graph);
    ASSERT_EQ(phonesOf(*graph, *names, kLongest), expected);
    ASSERT_TRUE(recorded(graphExpandToStates(*graph, sets, ChainEnds::Split, 320), error)) << error.text.c_str();
    ASSERT_EQ(phonesOf(*graph, *names, kLongest), expected);
    graphAddSkipArcs(*graph, sets, true);
    ASSERT_EQ(phonesOf(*graph, *names, kLongest), expected);

    const auto model = recorded(graphToSearchfC(*graph, sets, {.frameMs = 10}), error);
    ASSERT_TRUE(model && searchfCIsValid(*model)) << error.text.c_str();
    EXPECT_TRUE(std::ranges::is_sorted(arrayOf(model->initialStates, model->initialCount), std::greater()));
    for (uint32_t state = model->doubleBufferedCount; state < model->stateCount; ++state) {
      // An arc from such a state may lead to a lower state or into the double-buffered range. With
      // a doubleBufferedCount of 10, state 12 may reach 11 or 3, but not 13 or itself.
      forEachSuccessor(*model, state, [&](uint32_t to) { EXPECT_TRUE(to < state || to < model->doubleBufferedCount); });
    }
  }
}

}  // namespace
}  // namespace vrn::test
