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
