// The search with a language model beside its graph.
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "search/lvcsr/lvcsr_rig.h"
#include "search/lvcsr/search.h"
#include "support/paths.h"
#include "zarn/graph/operations.h"
#include "zarn/loud/arpa.h"

namespace vrn::test {
namespace {

constexpr uint32_t kWords = 5;
constexpr uint32_t kModels = 2 * kWords;

// A loop of words of two models each; a word ends in a marker back to the start, which is final. The word is the
// output of the first arc, or of the second, so that the entry arcs carry none.
RcPtr<dynatrans> wordLoop(const LvcsrTables& tables, std::mt19937& random, bool wordFirst = true) {
  std::uniform_real_distribution<float> weight(0, 2);
  RcPtr<dynatrans> graph = tables.graph();
  for (uint32_t w = 0; w < kWords; ++w) {
    const uint32_t first = 1 + 2 * w;
    graph->addArcIds(0, first, tables.model(2 * w), wordFirst ? tables.word(w) : 0, weight(random));
    graph->addArcIds(first, first + 1, tables.model(2 * w + 1), wordFirst ? 0 : tables.word(w), weight(random));
    graph->addArcIds(first + 1, 0, tables.marker(0), 0, weight(random));
  }
  graph->addFinal(0);
  return graph;
}

// A bigram model over the words: state 0 after no word, 1 + w after w. A word repeated costs nothing in the search,
// so its arc costs nothing here either.
RcPtr<dynatrans> bigram(const LvcsrTables& tables, std::mt19937& random) {
  std::uniform_real_distribution<float> weight(0, 3);
  RcPtr<dynatrans> lm = zarn_dynatrans_new(tables.outputs.get(), tables.outputs.get());
  for (uint32_t h = 0; h <= kWords; ++h) {
    for (uint32_t w = 0; w < kWords; ++w) {
      lm->addArcIds(h, 1 + w, tables.word(w), tables.word(w), h == 1 + w ? 0 : weight(random));
    }
  }
  zarn_sort_arcs(*lm);
  return lm;
}

// The graph composed with the model by hand: state (g, l) is g x (kWords + 1) + l.
RcPtr<dynatrans> composed(const LvcsrTables& tables, const zarn_trans& graph, const zarn_trans& lm) {
  RcPtr<dynatrans> result = tables.graph();
  const uint32_t lmStates = kWords + 1;
  const auto id = [&](uint32_t g, uint32_t l) { return g * lmStates + l; };
  for (uint32_t g = 0; g < zarn_num_states(graph); ++g) {
    for (const uint32_t arc : zarn_arcs_out(graph, g)) {
      const uint32_t to = zarn_arc_next_state(graph, arc);
      const uint32_t output = zarn_arc_olabel(graph, arc);
      for (uint32_t l = 0; l < lmStates; ++l) {
        float weight = zarn_arc_weight(graph, arc);
        uint32_t next = l;
        if (output != 0) {
          const uint32_t lmArc = *zarn_find_label(lm, l, output);
          next = zarn_arc_next_state(lm, lmArc);
          weight += zarn_arc_weight(lm, lmArc);
        }
        result->addArcIds(id(g, l), id(to, next), zarn_arc_ilabel(graph, arc), output, weight);
      }
    }
  }
  return result;
}

SearchPtr lmSearch(zarn_trans& graph, zarn_trans& lm, const ModelNames& names) {
  zarn_retain(lm);
  SearchPtr search(zarn_search_new(graph, &lm, 0, 0, 0, 0, 0, 0, 1, &names, 10, nullptr, 32, 0, 0, 1));
  search->abs_beam_width = 0;
  search->rel_beam_width = 1e30F;
  search->cross_word_penalty = 0;
  search->maxd_penalty = 0;
  search->mind_penalty = 0;
  search->otf_ratio = 1;
  return search;
}

std::string linkWords(zarn_search& search) {
  char text[4096];
  EXPECT_EQ(zarn_wordlinks_text(*search.graph, *search.active->entries[0], text, sizeof text), 0U);
  zarn_result_filter_words(text);  // The history of an entry arc without a word reads "ε".
  return text;
}

TEST(LvcsrWordLinks, AModelWithoutBackOffEqualsTheSearchOverTheComposition) {
  const ModelNames names = modelNames(kModels);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const LvcsrTables tables(kModels, kWords);
    const RcPtr<dynatrans> graph = wordLoop(tables, random, seed % 2 == 0);
    const RcPtr<dynatrans> lm = bigram(tables, random);
    const RcPtr<dynatrans> both = composed(tables, *graph, *lm);
    const auto frames = randomFrames(seed, 8 + seed, kModels);

    SearchPtr withLm = lmSearch(*graph, *lm, names);
    zarn_search_seed(*withLm, *graph);
    TableFrames a(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*withLm, a);

    SearchPtr plain = openSearch(*both, names);
    zarn_search_seed(*plain, *both);
    TableFrames b(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*plain, b);

    const ViterbiResult expected = exhaustiveViterbi(*both, tables.base, frames);
    ASSERT_GT(withLm->active->count, 0U);
    EXPECT_NEAR(withLm->active->entries[0]->score, plain->active->entries[0]->score, 1e-3);
    EXPECT_NEAR(withLm->active->entries[0]->score, expected.score, 1e-3);
    EXPECT_EQ(linkWords(*withLm), bestWords(*plain));
    EXPECT_EQ(linkWords(*withLm), expected.words);
    // The words a result shows are the best history's, which a history brought in by recombination makes other
    // than those of the best token's own path; they follow one another in time up to the last frame.
    WordAlignment words;
    zarn_search_best_words(*withLm->graph, *withLm, words);
    std::string shown;
    for (const String& word : words.words) shown += std::string(shown.empty() ? "" : " ") + word.c_str();
    zarn_result_filter_words(shown.data());
    EXPECT_EQ(std::string(shown.c_str()), expected.words);
    ASSERT_EQ(words.times.size(), words.words.size());
    ASSERT_FALSE(words.times.empty());
    for (size_t i = 0; i < words.times.size(); ++i) {
      EXPECT_LE(words.times[i].start, words.times[i].end);
      if (i > 0) {
        EXPECT_EQ(words.times[i].start, words.times[i - 1].end);
      }
    }
    EXPECT_LE(words.times.back().end, 10 * static_cast<int32_t>(frames.size()));

    zarn_search_set_graph(*withLm, *graph);
    EXPECT_EQ(withLm->leftover_tokens, 0U);
    zarn_token_list_clear(*withLm, *withLm->active);
    EXPECT_EQ(withLm->linkPool->used(), 0U);
  }
}

// A model with back-off: state 0 after no word, 1 the empty history, 2 + w after w. Every history state has a few
// bigrams and an ε arc to state 1, which has every word.
struct BackOffModel {
  RcPtr<dynatrans> lm;
  std::map<std::pair<uint32_t, uint32_t>, double> bigrams;  // (history state, word) to cost
  std::map<uint32_t, double> backOffs;
  std::map<uint32_t, double> unigrams;

  // The ARPA rule: the bigram, else the back-off weight and the unigram. A word said twice in a row stays in its
  // state, which the search scores 0.
  double cost(const std::vector<uint32_t>& words) const {
    double sum = 0;
    uint32_t state = 0;
    for (const uint32_t w : words) {
      const uint32_t next = 2 + w;
      if (next != state) {
        const auto found = bigrams.find({state, w});
        sum += found != bigrams.end() ? found->second : backOffs.at(state) + unigrams.at(w);
      }
      state = next;
    }
    return sum;
  }
};

BackOffModel backOffModel(const LvcsrTables& tables, std::mt19937& random) {
  std::uniform_real_distribution<float> weight(0.25F, 3);
  BackOffModel model;
  model.lm = zarn_dynatrans_new(tables.outputs.get(), tables.outputs.get());
  for (uint32_t w = 0; w < kWords; ++w) {
    const float cost = weight(random);
    model.unigrams[w] = cost;
    model.lm->addArcIds(1, 2 + w, tables.word(w), tables.word(w), cost);
  }
  for (const uint32_t h : {0U, 2U, 3U, 4U, 5U, 6U}) {
    const float back = weight(random);
    model.backOffs[h] = back;
    model.lm->addArcIds(h, 1, 0, 0, back);
    for (uint32_t w = 0; w < kWords; ++w) {
      if (random() % 2 || h == 2 + w) continue;
      const float cost = weight(random);
      model.bigrams[{h, w}] = cost;
      model.lm->addArcIds(h, 2 + w, tables.word(w), tables.word(w), cost);
    }
  }
  zarn_sort_arcs(*model.lm);
  return model;
}

TEST(LvcsrWordLinks, TheBestHistoryScoresItsWordsByTheBackOffRule) {
  const ModelNames names = modelNames(kModels);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const LvcsrTables tables(kModels, kWords);
    const RcPtr<dynatrans> graph = wordLoop(tables, random);
    const BackOffModel model = backOffModel(tables, random);
    SearchPtr search = lmSearch(*graph, *model.lm, names);
    zarn_search_seed(*search, *graph);
    TableFrames frames(kModels, randomFrames(seed, 16, kModels));
    for (int t = 0; t < 16; ++t) zarn_search_push_frame(*search, frames);
    ASSERT_GT(search->active->count, 0U);

    std::vector<uint32_t> words;
    std::istringstream text(linkWords(*search));
    for (std::string word; text >> word;) words.push_back(static_cast<uint32_t>(std::stoi(word.substr(1))));
    ASSERT_FALSE(words.empty());
    const zarn_wordlink* best = search->active->entries[0]->links()[0];
    EXPECT_NEAR(best->lmSum, -model.cost(words), 1e-4);
  }
}

TEST(LvcsrWordLinks, ALoudModelGivesWhatItsDynamicCopyGives) {
  const TempDir dir;
  writeFile(dir / "lm.arpa",
            "\\data\\\nngram 1=5\nngram 2=5\n\n\\1-grams:\n-1.0 </s>\n-99 <s> -0.5\n"
            "-0.7 a -0.3\n-0.8 b -0.2\n-0.9 c -0.1\n\n\\2-grams:\n-0.4 <s> a -0.25\n"
            "-0.3 a b -0.15\n-0.2 b </s>\n-0.6 a c -0.05\n-0.5 c a\n\n\\end\\\n");
  zarn_lm_error error;
  const RcPtr<loudertrans> loud = zarn_loud_from_arpa((dir / "lm.arpa").c_str(), nullptr, 16, &error);
  ASSERT_TRUE(loud);
  zarn_symtab* words = zarn_input_symbols(*loud);
  const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*loud);

  // "<s>" on the way in, then a loop of the three words, two models each.
  LvcsrTables tables(7);
  RcPtr<dynatrans> graph = zarn_dynatrans_new(tables.inputs.get(), words);
  graph->addArcIds(0, 1, tables.model(0), words->find("<s>"), 0);
  const char* loop[] = {"a", "b", "c"};
  for (uint32_t w = 0; w < 3; ++w) {
    const uint32_t first = 2 + 2 * w;
    graph->addArcIds(1, first, tables.model(1 + 2 * w), words->find(loop[w]), 0.5F);
    graph->addArcIds(first, first + 1, tables.model(2 + 2 * w), 0, 0);
    graph->addArcIds(first + 1, 1, tables.marker(0), 0, 0);
  }
  graph->addFinal(1);
  const ModelNames names = modelNames(7);
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const auto frames = randomFrames(seed, 14, 7);
    const auto decode = [&](zarn_trans& lm) {
      SearchPtr search = lmSearch(*graph, lm, names);
      zarn_search_seed(*search, *graph);
      TableFrames source(7, frames);
      for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*search, source);
      return search;
    };
    SearchPtr withLoud = decode(*loud);
    SearchPtr withCopy = decode(*copy);
    ASSERT_GT(withLoud->active->count, 0U);
    ASSERT_TRUE(withLoud->backoff_cache);
    EXPECT_GT(withLoud->backoff_cache->size(), 0U);  // Where its arcs lead went through the cache.
    EXPECT_FALSE(withCopy->backoff_cache);
    // The same words; scores within what 16-bit weights round away.
    EXPECT_EQ(linkWords(*withLoud), linkWords(*withCopy));
    EXPECT_NEAR(withLoud->active->entries[0]->score, withCopy->active->entries[0]->score, 1e-2);
    EXPECT_NEAR(withLoud->active->entries[0]->links()[0]->lmSum, withCopy->active->entries[0]->links()[0]->lmSum, 1e-2);
  }
}

TEST(LvcsrWordLinks, ABackOffCycleEndsTheWalk) {
  const LvcsrTables tables(2, 2);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(1), 0);
  RcPtr<dynatrans> lm = zarn_dynatrans_new(tables.outputs.get(), tables.outputs.get());
  lm->addArcIds(0, 1, 0, 0, 1);
  lm->addArcIds(1, 0, 0, 0, 1);  // Round and round, and no state has the word.
  lm->addArcIds(1, 2, tables.word(0), tables.word(0), 1);
  const ModelNames names = modelNames(2);
  SearchPtr search = lmSearch(*graph, *lm, names);
  EXPECT_EQ(zarn_search_seed(*search, *graph), 0U);
  EXPECT_EQ(search->active->count, 0U);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

TEST(LvcsrWordLinks, MergingKeepsOneHistoryForEachStateWithinTheCobeam) {
  const LvcsrTables tables(2, 3);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), 0, 0);
  RcPtr<dynatrans> lm = zarn_dynatrans_new(tables.outputs.get(), tables.outputs.get());
  const ModelNames names = modelNames(2);
  SearchPtr search = lmSearch(*graph, *lm, names);
  search->links_per_token = 4;
  const auto token = [&](std::vector<std::pair<uint32_t, float>> links) {
    auto* t = static_cast<zarn_token*>(search->tokenPool->alloc());
    std::fill_n(reinterpret_cast<std::byte*>(t), zarn_search_token_size(*search), std::byte{0});
    for (size_t i = 0; i < links.size(); ++i) {
      t->links()[i] = zarn_wordlink_new(nullptr, *search, links[i].first, *t, links[i].second, 0);
      ++t->links()[i]->references;
    }
    t->score = links[0].second;
    t->references = 1;
    return t;
  };
  zarn_token* kept = token({{5, -1}, {6, -2}});
  zarn_token* other = token({{5, -1.5F}, {7, -2.5F}, {8, -4}});
  search->rel_cobeam = 2;
  zarn_search_merge_links(*search, *kept, *other);
  std::vector<std::pair<uint32_t, float>> got;
  for (int i = 0; i < 4 && kept->links()[i]; ++i) got.emplace_back(kept->links()[i]->state, kept->links()[i]->total);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, float>>{{5, -1}, {6, -2}, {7, -2.5F}}));
  zarn_token_release(*search, kept);
  zarn_token_release(*search, other);
  EXPECT_EQ(search->linkPool->used(), 0U);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

}  // namespace
}  // namespace vrn::test
