/*
 * Compiles a grammar of two phrases into a search model, feeds it made-up frames for a script of
 * phones and compares the label and score of each hit with a result worked out by hand.
 */
#include <gtest/gtest.h>

#include "search/spot/results.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

TEST(GrammarToSearch, ATwoPhraseSpotterHasTheScoreWorkedOutByHand) {
  const auto names = makeNames({"a", "b", "k", "o", "s"});
  const std::array<const Names*, 1> sets{names.get()};
  grammarError error;
  const auto model = compileSearch("g = kabo | so_ba;\nprior: $g -1200;\ngarbage: $g 500;\n",
                                   {{"kabo", "k a b o"}, {"so_ba", "s o [.pau] b a"}}, sets, error);
  ASSERT_TRUE(model) << error.text;
  EXPECT_EQ(model->stateCount, 9u);
  EXPECT_EQ(model->initialCount, 2);
  EXPECT_EQ(model->finalCount, 2);

  const auto hitsOf = [&](std::vector<std::string> phones) {
    const auto search = searchCreate(*model, sets, {.delayMs = 30});
    phones.insert(phones.begin(), ".pau");
    phones.insert(phones.end(), 4, ".pau");
    std::string hits;
    for (const std::string& phone : phones) {
      for (int frame = 0; frame < 8; ++frame) {
        std::ranges::fill(search->input, -8192);
        search->input[*namesFindState(*names, phone)] = 0;
        searchProcessFrame(*search);
        const SpotHit hit = searchGetResult(*search);
        if (!hit) continue;
        for (const auto& word : hit.words->segments) hits += std::string(word.label) + " " + std::to_string(word.score);
      }
    }
    return hits;
  };
  // The four phones last eight frames each, so 32 frames count: 32 * 58 - 1200 = 656, where -1200
  // is the prior of $g. The four closing pauses keep frames coming while the delay of 30 ms runs
  // out.
  EXPECT_EQ(hitsOf({"k", "a", "b", "o"}), "kabo 656");
  EXPECT_EQ(hitsOf({"k", "a", "b"}), "");
}

}  // namespace
}  // namespace vrn::test
