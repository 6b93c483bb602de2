// Word strings through a grammar.
#include <gtest/gtest.h>

#include "search/lvcsr/lvcsr_rig.h"
#include "search/lvcsr/search.h"

namespace vrn::test {
namespace {

std::vector<std::string> plain(const Vector<String>& strings) { return {strings.begin(), strings.end()}; }

TEST(LvcsrReparse, EnumerationEndsOnCyclesAndKeepsPathsAfterAnEmptyOne) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  t->addArc(0, 1, "x", "ε", 0);  // A complete path without words comes first.
  t->addArc(0, 2, "a", "a", 0);
  t->addArc(2, 2, "b", "b", 0);  // Cycles.
  t->addArc(2, 0, "c", "c", 0);
  t->addArc(2, 1, "d", "d", 0);
  t->addArc(0, 3, "a", "a", 0);
  t->addArc(3, 1, "d", "d", 0);  // The same string again.
  t->addFinal(1);
  EXPECT_EQ(plain(zarn_enumerate_strings(*t)), (std::vector<std::string>{"a d"}));
  t->addArc(0, 1, "e", "e", 0);
  EXPECT_EQ(plain(zarn_enumerate_strings(*t)), (std::vector<std::string>{"e", "a d"}));
}

TEST(LvcsrReparse, ExpansionsSortByWordsThenClasses) {
  EXPECT_EQ(zarn_compare_expansions("<s> a b", "<s> a"), -1);
  EXPECT_EQ(zarn_compare_expansions("<s> a", "<s> a b"), 1);
  EXPECT_EQ(zarn_compare_expansions("<s> a @x", "<s> a @x @y"), -1);  // Fewer markers first.
  EXPECT_EQ(zarn_compare_expansions("<s> a b", "<s> c d"), 0);
  EXPECT_EQ(zarn_compare_expansions("a", "<s> b c"), -1);  // No counted words sorts as the most.

  const std::vector<std::string_view> words{"play", "some", "loud", "music"};
  const Vector<String> strings{"play @song loud music", "play @song music", "play music", "{ song play } loud"};
  Vector<uint8_t> flags;
  zarn_mark_contiguous_expansions(strings, flags, words);
  EXPECT_EQ(flags, (Vector<uint8_t>{1, 1, 1, 1}));
  const Vector<String> skipping{"play loud @x", "play music @x", "play x @y"};
  zarn_mark_contiguous_expansions(skipping, flags, words);
  EXPECT_EQ(flags, (Vector<uint8_t>{0, 0, 0}));
}

TEST(LvcsrReparse, AWordStringExpandsToTheGrammarsOutputsForAnyOfItsWords) {
  RcPtr<dynatrans> grammar = zarn_dynatrans_new();
  grammar->addArc(0, 1, "<s>", "<s>", 0);
  grammar->addArc(1, 2, "a", "A", 0);
  grammar->addArc(2, 3, "b", "B", 0);
  grammar->addArc(1, 3, "b", "B", 0);
  grammar->addArc(2, 9, "</s>", "</s>", 0);
  grammar->addArc(3, 9, "</s>", "</s>", 0);
  grammar->addFinal(9);
  Vector<String> strings;
  Vector<uint8_t> flags;
  ASSERT_EQ(zarn_expand_word_string("a b", *grammar, strings, flags), 3U);
  EXPECT_EQ(plain(std::move(strings)), (std::vector<std::string>{"<s> A B </s>", "<s> A </s>", "<s> B </s>"}));
  EXPECT_EQ(flags, (Vector<uint8_t>{1, 1, 1}));

  // A class marker, and a word between the plain words that the grammar does not know and does not learn.
  RcPtr<dynatrans> classes = zarn_dynatrans_new();
  classes->addArc(0, 2, "<s>", "@cls", 0);
  classes->addArc(2, 3, "a", "a", 0);
  classes->addArc(3, 4, "c", "c", 0);
  classes->addArc(4, 5, "</s>", "</s>", 0);
  classes->addArc(0, 6, "<s>", "<s>", 0);
  classes->addArc(6, 7, "a", "a", 0);
  classes->addArc(7, 8, "c", "c", 0);
  classes->addArc(8, 5, "</s>", "</s>", 0);
  classes->addFinal(5);
  const uint64_t known = zarn_input_symbols(*classes)->count();
  ASSERT_EQ(zarn_expand_word_string("a b c", *classes, strings, flags), 2U);
  EXPECT_EQ(plain(std::move(strings)), (std::vector<std::string>{"<s> a c </s>", "@cls a c </s>"}));
  EXPECT_EQ(flags, (Vector<uint8_t>{1, 0}));
  EXPECT_EQ(zarn_input_symbols(*classes)->count(), known);
}

TEST(LvcsrReparse, ATagMarkerOnTheInputSideIsPassedWithoutAWord) {
  // "ε@t" reads no word: the grammar may put its tag before "a" or leave it out.
  RcPtr<dynatrans> grammar = zarn_dynatrans_new();
  grammar->addArc(0, 1, "<s>", "<s>", 0);
  grammar->addArc(1, 2, "a", "a", 0);
  grammar->addArc(1, 3, "\xCE\xB5@t", "@t@", 0);
  grammar->addArc(3, 2, "a", "a", 0);
  grammar->addArc(2, 9, "</s>", "</s>", 0);
  grammar->addFinal(9);
  Vector<String> strings;
  Vector<uint8_t> flags;
  ASSERT_EQ(zarn_expand_word_string("a", *grammar, strings, flags), 2U);
  EXPECT_EQ(plain(std::move(strings)), (std::vector<std::string>{"<s> a </s>", "<s> @t@ a </s>"}));
  EXPECT_EQ(flags, (Vector<uint8_t>{1, 1}));
}

TEST(LvcsrReparse, TheBestPathThroughAGrammarOrAsSomethingToPlay) {
  LvcsrTables tables(2, 2);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 2, tables.marker(0), 0, 0);
  graph->addArcIds(2, 3, tables.model(1), tables.word(1), 0);
  const ModelNames names = modelNames(2);
  SearchPtr search = openSearch(*graph, names);
  search->nota_frame_likelihood = -1000;

  RcPtr<dynatrans> grammar = zarn_dynatrans_new();
  EXPECT_TRUE(zarn_search_reparse_best(*graph, *grammar, *search).empty());  // Nothing searched yet.

  zarn_search_seed(*search, *graph);
  TableFrames frames(2, {{0, -9000}, {0, -9000}, {-9000, 0}, {-9000, 0}});
  for (int t = 0; t < 4; ++t) zarn_search_push_frame(*search, frames);

  grammar->addArc(0, 1, "w0", "A", 0);
  grammar->addArc(1, 2, "w1", "B", 0);
  grammar->addFinal(2);
  EXPECT_EQ(plain(zarn_search_reparse_best(*graph, *grammar, *search)), (std::vector<std::string>{"A B"}));

  RcPtr<dynatrans> other = zarn_dynatrans_new();
  other->addArc(0, 1, "w1", "C", 0);
  other->addFinal(1);
  const uint64_t known = zarn_input_symbols(*other)->count();
  EXPECT_EQ(plain(zarn_search_reparse_best(*graph, *other, *search)), (std::vector<std::string>{"play w0 w1"}));
  EXPECT_EQ(zarn_input_symbols(*other)->count(), known);  // The grammar does not learn the words it lacks.

  search->nota_frame_likelihood = 1;  // Above the best score of 0.
  EXPECT_EQ(plain(zarn_search_reparse_best(*graph, *grammar, *search)), (std::vector<std::string>{".nota"}));
}

}  // namespace
}  // namespace vrn::test
