// The pieces of the LVCSR search one by one: settings, lists, the steps of a frame and of an utterance end.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include <limits>

#include "search/lvcsr/lvcsr_rig.h"
#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

// One arc per model from the start; final state 1 at the end of model 0.
struct Star {
  // Six models and four words. The graph built from these tables has no arcs yet: a test adds its
  // own before it opens a search, so the arc numbers it uses depend on the order of its addArcIds
  // calls.
  LvcsrTables tables{6, 4};
  RcPtr<dynatrans> graph = tables.graph();
  ModelNames names = modelNames(6);
};

// The token comes back with no references. A list that accepts it, or a child made with it as
// parent, takes one; a test that does neither must raise the count itself before releasing the
// token. When no token can be made, the test is marked as failed and gets null.
zarn_token* newToken(zarn_search& search, uint32_t arc, float score, zarn_token* parent = nullptr) {
  ZarnOr<zarn_token*> made = makeToken(*search.graph, parent, arc, 0, score, 0, 1, search);
  EXPECT_TRUE(made.ok());
  return std::move(made).valueOr(nullptr);
}

TEST(LvcsrConstruction, BudgetsAndLinkSlots) {
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  // A budget of 0 sets no limit: the lists can grow, and the token pool starts with a single
  // chunk.
  SearchPtr growable(zarn_search_new_budget(*star.graph, nullptr, 0, 1, &star.names, 10, nullptr, 0, 0, 0, 1));
  ASSERT_TRUE(growable);
  EXPECT_FALSE(growable->active->fixed);
  EXPECT_EQ(growable->tokenPool->chunkCount(), 1U);
  // A token share below one token: the failure says so, and the form that answers a search answers none.
  const ZarnOr<SearchPtr> tooSmall = makeSearchInBudget(*star.graph, nullptr, 40, 1, &star.names, 10, nullptr, 0, 0, 1);
  ASSERT_FALSE(tooSmall.ok());
  EXPECT_EQ(tooSmall.status().code(), zarnError(ZarnKind::BadParameters));
  EXPECT_EQ(tooSmall.status().message(), "LVCSR search: 29 bytes for tokens hold no token of 32 bytes");
  EXPECT_EQ(zarn_search_new_budget(*star.graph, nullptr, 40, 1, &star.names, 10, nullptr, 0, 0, 0, 1), nullptr);
  // With a budget the lists have a fixed room, so adding to them can fail where a growable list
  // would get larger.
  SearchPtr fixed(zarn_search_new_budget(*star.graph, nullptr, 100000, 1, &star.names, 10, nullptr, 0, 0, 0, 1));
  EXPECT_TRUE(fixed->active->fixed && fixed->queue->fixed && fixed->backup->fixed);

  RcPtr<dynatrans> lm = star.tables.graph();
  // The search gets a reference of its own to the language model, beside the one the RcPtr drops
  // at the end of the test; hence one retain before each search that is given lm.
  zarn_retain(*lm);
  // Of the 100 link slots asked for, 32 are granted. A token then takes its plain 32 bytes and 32
  // pointers of 8 bytes, 288 in all.
  SearchPtr withLm(zarn_search_new(*star.graph, lm.get(), 0, 0, 0, 0, 0, 0, 1, &star.names, 10, nullptr, 100, 0, 0, 1));
  EXPECT_EQ(withLm->links_per_token, 32U);
  EXPECT_EQ(zarn_search_token_size(*withLm), 288U);
  EXPECT_TRUE(withLm->linkPool);
  zarn_retain(*lm);
  SearchPtr noSlots(zarn_search_new(*star.graph, lm.get(), 0, 0, 0, 0, 0, 0, 1, &star.names, 10, nullptr, 0, 0, 0, 1));
  EXPECT_EQ(noSlots->links_per_token, 1U);  // A model needs at least one history.
  EXPECT_EQ(zarn_search_token_size(*growable), 32U);
  EXPECT_FALSE(growable->linkPool);

  uint64_t pools = 0;
  uint64_t blocks = 0;
  EXPECT_EQ(zarn_search_budget_to_pools(0, pools, blocks), 0);
  EXPECT_EQ(pools, 0U);
  // 100 bytes are three tokens of 32 with 4 bytes left over, and the answer is 1; 2560 bytes are
  // exactly 80 tokens, which pools times blocks must give back.
  EXPECT_EQ(zarn_search_budget_to_pools(100, pools, blocks), 1);
  EXPECT_EQ(zarn_search_budget_to_pools(2560, pools, blocks), 0);
  EXPECT_EQ(pools * blocks * 32, 2560U);
}

// Linux lists the sizes of the process in pages, the total first and the resident part second, so
// the first number is read just to get past it. If the file cannot be read both stay 0, and so
// does the result.
int64_t residentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return int64_t{resident} * sysconf(_SC_PAGESIZE);
}

// The search holds its whole budget from its making, so that it never runs short in an utterance, but the memory is
// used only as tokens fill it: a model can state a budget far beyond what it needs.
TEST(LvcsrConstruction, ABudgetCostsMemoryOnlyAsTheSearchUsesIt) {
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  // 1 GiB. The process may grow by less than 16 MiB while the search is made, though the active
  // list has room for more than 64 MiB of pointers and the token pool for more than 512 MiB.
  constexpr uint64_t kBudget = uint64_t{1} << 30;
  const int64_t before = residentBytes();
  SearchPtr search(zarn_search_new_budget(*star.graph, nullptr, kBudget, 1, &star.names, 10, nullptr, 0, 0, 0, 1));
  ASSERT_TRUE(search);
  EXPECT_LT(residentBytes() - before, int64_t{kBudget / 64});
  EXPECT_GT(8 * search->active->capacity(), kBudget / 16);
  EXPECT_GT(search->tokenPool->bytes(), kBudget / 2);
}

TEST(LvcsrConstruction, SpecialModelsDurationsAndSettings) {
  LvcsrTables tables(6);
  RcPtr<dynatrans> graph = tables.graph();
  // Models 0 to 3 are states; the extras follow them, so garbage is model 4 and any is model 5 in
  // the checks below.
  ModelNames names = modelNames(4, 2, {"garbage", "any"});
  names.names[1] = "aa-1";
  names.names[2] = ".pau-2";
  // The text ends in broken groups, one never closed and one that starts with a number instead of
  // a name. The parser still answers, with three entries.
  const Owned<zarn_durations> durations = zarn_durations_parse("{aa-1 25 104} {.pau-2 0 90} {aa-1 25 104 {bad} { 1 2}");
  EXPECT_EQ(durations->minMs.size(), 3U);
  SearchPtr search(zarn_search_new(*graph, nullptr, 0, 0, 0, 0, 0, 0, 1, &names, 10, durations.get(), 0, 0, 0, 1));
  // Milliseconds become whole frames of 10 ms, rounded down: 25 gives 2, 104 gives 10 and 90 gives
  // 9. Model 0 has no entry and keeps the default maximum of 200.
  EXPECT_EQ(search->minDurations[1], 2);
  EXPECT_EQ(search->maxDurations[1], 10);
  EXPECT_EQ(search->maxDurations[2], 9);
  EXPECT_EQ(search->maxDurations[0], 200);
  // The model named ".pau-2" is found as a pause by its name; -1 marks the end of the list.
  EXPECT_EQ(search->pause_models[0], 2);
  EXPECT_EQ(search->pause_models[1], -1);
  EXPECT_EQ(search->frameScores[4], 682.0F / 1024);

  // The log of 1e30 is about 69, or some 70700 in Q10, which does not fit in 16 bits; the score
  // stops at the largest value instead of wrapping round to a negative one.
  for (const float huge : {1e30F, std::numeric_limits<float>::infinity()}) {
    zarn_search_set_garbage_model(*search, huge, 0, 100);
    EXPECT_EQ(search->intScores[4], INT16_MAX);
  }
  // Neither NaN nor a likelihood of 0 has a usable log, so both get the same floor, -11789, which
  // is about -11.5 in Q10.
  zarn_search_set_garbage_model(*search, std::numeric_limits<float>::quiet_NaN(), 0, 100);
  EXPECT_EQ(search->intScores[4], -11789);
  // 30 ms make a minimum of 3 frames. The maximum of -20 ms becomes -2, which reads as 65534 in
  // the unsigned field.
  zarn_search_set_garbage_model(*search, 0, 30, -20);
  EXPECT_EQ(search->intScores[4], -11789);
  EXPECT_EQ(search->minDurations[4], 3);
  EXPECT_EQ(search->maxDurations[4], static_cast<uint16_t>(-2));  // No limit.
  // A frame size that a model states as a double can be no length as a float: every count holds at 32 bits.
  for (const float none : {0.0F, 1e-45F}) {
    // Dividing 25 ms by such a frame size overflows a float, and the minimum stops at 65535
    // frames. The garbage model's 0 and -20 ms end at 0 instead.
    SearchPtr instant(zarn_search_new(*graph, nullptr, 0, 0, 0, 0, 0, 0, 1, &names, none, durations.get(), 0, 0, 0, 1));
    EXPECT_EQ(instant->minDurations[1], UINT16_MAX);
    zarn_search_set_garbage_model(*instant, 0, 0, -20);
    EXPECT_EQ(instant->minDurations[4], 0);
    EXPECT_EQ(instant->maxDurations[4], 0);
  }
  zarn_search_set_any_model(*search, 0.5F, 0, 100);
  // The likelihood is read back from a log score in Q10, hence the tolerance; the likelihood field
  // checked next keeps the value as it was given.
  EXPECT_NEAR(zarn_search_get_any_likelihood(*search), 0.5F, 1e-3);
  EXPECT_EQ(search->likelihood, 0.5F);
  zarn_search_set_nota_model(*search, 0.5F, 0, 100);  // There is no third extra model.
  EXPECT_EQ(zarn_search_get_nota_likelihood(*search), 0);

  zarn_search_set_nota_frame_likelihood(*search, 0);
  EXPECT_EQ(search->nota_frame_likelihood, -11789.0F);
  EXPECT_EQ(zarn_search_get_nota_frame_likelihood(*search), 0);
  // Limited to one less than the six models, so that a model remains after the best k to take the
  // threshold from.
  zarn_search_set_ac_prune_top_k(*search, 1000);
  EXPECT_EQ(search->ac_prune_top_k, 5U);
  // The answer is what the graph's share of 0.25 leaves over.
  EXPECT_EQ(zarn_search_set_graph_share(*search, 0.25F), 0.75F);
  zarn_search_set_frame_stack(*search, -3);
  EXPECT_EQ(search->frame_skip, 0U);
}

TEST(LvcsrConstruction, DumpsItsParameters) {
  Star star;
  SearchPtr search(zarn_search_new(*star.graph, nullptr, 0, 0, 0, 0, 0, 0, 2, &star.names, 10, nullptr, 0, 0, 0, 1));
  const std::string path = testing::TempDir() + "lvcsr_params.txt";
  ASSERT_EQ(zarn_search_dump_params(*search, path.c_str()), 0U);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The whole text is compared, so the order of the lines and the number of decimals count too.
  // The 2 and the 10 given to the search show up as lmw and framesize.
  EXPECT_EQ(text.str(),
            "rel_beam_width 0.000000\nsip 0.000000\nabs_beam_width 10000\nuse_rel_beam_width 0\nshow_silence 0\n"
            "ghost_words 1\nframesize 10.000000\nmaxd_penalty -0.135000\nmind_penalty -0.002500\nlmw 2.000000\n"
            "nota_frame_likelihood 1.000000\nhash_mode 3\nnframes 0\nlikelihood 0.000000\nmindval 0\nmaxdval 0\n");
  std::remove(path.c_str());
}

TEST(LvcsrTokenLists, GrowSplitAppendAndMerge) {
  Star star;
  for (uint32_t m = 0; m < 6; ++m) star.graph->addArcIds(0, 1, star.tables.model(m), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  Owned<zarn_token_list> list = zarn_token_list_new(0);
  std::vector<uint64_t> capacities;
  for (int i = 0; i < 6; ++i) {
    zarn_token_list_add(*search, *list, newToken(*search, 0, static_cast<float>(-i)));
    capacities.push_back(list->capacity());
  }
  // The list grows when it is full: the fourth token takes it from 3 to 5, the fifth still fits,
  // and the sixth takes it to 7.
  EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 3, 5, 5, 7}));
  zarn_token* const first = list->entries[0];
  zarn_reverse_pointers(*list);
  EXPECT_EQ(list->entries[5], first);
  // Draining gives the tokens back to the pool and leaves the owner null, so the list cannot be
  // used after this.
  zarn_token_list_drain_free(*search, list);
  EXPECT_FALSE(list);
  EXPECT_EQ(search->tokenPool->used(), 0U);

  // The size is in bytes: 8 hold one pointer, so the second token is turned away.
  Owned<zarn_token_list> fixed = zarn_token_list_new_fixed(8);
  zarn_token* kept = newToken(*search, 0, 0);
  zarn_token* refused = newToken(*search, 0, 0);
  EXPECT_EQ(zarn_token_list_add(*search, *fixed, kept), 0);
  EXPECT_EQ(zarn_token_list_add(*search, *fixed, refused), -1);
  // The list took no reference to the token it refused, so the token is still the caller's to
  // free. Release drops a reference, which has to be there first.
  EXPECT_EQ(refused->references, 0);
  ++refused->references;
  zarn_token_release(*search, refused);

  // 35 tokens in three parts leave two over, which stay in the list that is split: 13, 11 and 11.
  // For 25 tokens in three parts, or for no parts at all, there is no split.
  for (const auto& [count, parts, sizes] :
       std::vector<std::tuple<int, uint64_t, std::vector<uint64_t>>>{{25, 3, {}}, {35, 3, {13, 11, 11}}, {35, 0, {}}}) {
    Owned<zarn_token_list> many = zarn_token_list_new(0);
    for (int i = 0; i < count; ++i) zarn_token_list_add(*search, *many, newToken(*search, 0, 0));
    auto split = zarn_token_list_split(*many, parts);
    EXPECT_EQ(split.has_value(), !sizes.empty());
    if (split) {
      std::vector<uint64_t> got{many->count};
      for (auto& part : *split) got.push_back(part->count);
      EXPECT_EQ(got, sizes);
      // The parts are lists of their own with references to their tokens; freeing just the first
      // list would leave 22 of the 35 tokens in the pool.
      for (auto& part : *split) zarn_token_list_free(*search, part);
    }
    zarn_token_list_free(*search, many);
  }

  // A merge keeps a's entry first among equals, and lets go of what the target held.
  Owned<zarn_token_list> a = zarn_token_list_new(0);
  Owned<zarn_token_list> b = zarn_token_list_new(0);
  // Both lists must go in sorted best first. The merge then gives -1 of a, -1 of b, -2 and -3.
  for (const float score : {-1.0F, -3.0F}) zarn_token_list_add(*search, *a, newToken(*search, 0, score));
  for (const float score : {-1.0F, -2.0F}) zarn_token_list_add(*search, *b, newToken(*search, 1, score));
  zarn_token* aFirst = a->entries[0];
  zarn_token_list_merge(*search, *fixed, *a, *b);
  // The target had refused a second token above, yet it takes all four here: a merge is not held
  // to the room that adding keeps to.
  ASSERT_EQ(fixed->count, 4U);
  EXPECT_EQ(fixed->entries[0], aFirst);
  EXPECT_EQ(fixed->entries[2]->score, -2.0F);
  // The merged list shares its tokens with a and b, so the pool is empty only once all three lists
  // are gone.
  zarn_token_list_free(*search, fixed);
  zarn_token_list_free(*search, a);
  zarn_token_list_free(*search, b);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

TEST(LvcsrTokens, ReleasingFreesOnlyTheUnsharedTail) {
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  zarn_token* root = newToken(*search, 0, 0);
  // Together with the one from its first child, root now has two references. The release goes up
  // from the tip, freeing tokens as their counts reach 0, takes one from root and stops there,
  // since one is left.
  ++root->references;  // Held elsewhere.
  zarn_token* tip = root;
  for (int i = 0; i < 100000; ++i) tip = newToken(*search, 0, 0, tip);  // Longer than any stack would take.
  ++tip->references;
  zarn_token_release(*search, tip);
  EXPECT_EQ(search->tokenPool->used(), 1U);
  EXPECT_EQ(root->references, 1);
  zarn_token_release(*search, root);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

TEST(LvcsrTokens, AWordLinkAddsItsWeightedLanguageScore) {
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  RcPtr<dynatrans> lm = star.tables.graph();
  zarn_retain(*lm);
  SearchPtr search(zarn_search_new(*star.graph, lm.get(), 0, 0, 0, 0, 0, 0, 10, &star.names, 10, nullptr, 4, 0, 0, 1));
  search->otf_ratio = 0.5F;
  zarn_token token{};
  // The language score of -2 is weighted by 10 and by the ratio 0.5, which makes -10, and added to
  // -30. The sum lmSum keeps it without weights.
  zarn_wordlink* link = zarn_wordlink_new(nullptr, *search, 3, token, -30, -2);
  EXPECT_EQ(link->total, -40);
  EXPECT_EQ(link->lmSum, -2);
  search->otf_floor = 0.01F;
  // With a floor the term becomes log10(10^(-2 * 0.5) + 0.01), or log10(0.11), about -0.96. It is
  // added to the total of the link before, which gives about -40.96.
  zarn_wordlink* floored = zarn_wordlink_new(link, *search, 3, token, 0, -2);
  EXPECT_NEAR(floored->total, -40 + std::log10(std::pow(10.0F, -1.0F) + 0.01F), 1e-5);
  EXPECT_EQ(floored->lmSum, -4);
  EXPECT_EQ(link->references, 1);
  // The array is as long as the search has slots per token, four, with null in the empty ones.
  // Releasing the newer link also drops its hold on the older, so both go back to the pool.
  zarn_wordlink* slots[4] = {floored};
  ++floored->references;
  zarn_search_release_links(*search, slots);
  EXPECT_EQ(search->linkPool->used(), 0U);
}

TEST(LvcsrExpansion, EntryPenaltiesAndTheAcousticThreshold) {
  Star star;
  const uint32_t marked = star.graph->addArcIds(0, 2, star.tables.marker(3), 0, 0);  // Label 5.
  const uint32_t empty = star.graph->addArcIds(0, 3, 1, 0, 0);
  const uint32_t emitting = star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  // Just the arc with the marker pays the -10; the arc with label 1 does not, although it is
  // reserved as well. The sip of -7 shows on none of the three arcs.
  search->cross_word_penalty = -10;
  search->sip = -7;
  ASSERT_EQ(zarn_search_seed(*search, *star.graph), 0U);
  ASSERT_EQ(search->active->count, 3U);
  std::map<uint32_t, float> scores;
  for (const zarn_token* token : search->active->tokens()) scores[token->arc] = token->score;
  EXPECT_EQ(scores[marked], -10);
  EXPECT_EQ(scores[empty], 0);
  EXPECT_EQ(scores[emitting], 0);

  // Best first these are -1, -2, -3, -4, -4, -5. With the best three kept, the threshold is the
  // next score, -4.
  search->stepScores = {-1, -2, -3, -4, -5, -4};
  zarn_search_set_ac_prune_top_k(*search, 3);
  EXPECT_EQ(zarn_search_acoustic_threshold(*search), -4);
  // With no top k the threshold, -6, lies below the worst score, -5, and cuts nothing. A relative
  // threshold of 2.5 then puts it at -1 - 2.5 = -3.5, and the absolute floor of -2 wins because it
  // is higher.
  search->ac_prune_top_k = 0;
  EXPECT_EQ(zarn_search_acoustic_threshold(*search), -6);
  search->ac_rel_threshold = 2.5F;
  EXPECT_EQ(zarn_search_acoustic_threshold(*search), -3.5F);
  search->ac_abs_floor = -2;
  EXPECT_EQ(zarn_search_acoustic_threshold(*search), -2);
}

TEST(LvcsrExpansion, DurationPenalties) {
  // Model 0 then model 1, each on its own arc.
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  star.graph->addArcIds(1, 2, star.tables.model(1), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  // The search is opened without penalties, so the test sets them afterwards, and before the first
  // frame.
  search->maxd_penalty = -1;
  search->mind_penalty = -100;
  search->maxDurations[0] = 10;
  search->minDurations[0] = 3;
  zarn_search_seed(*search, *star.graph);
  // Frames that hold model 0 for 13 frames: three beyond its maximum.
  TableFrames stay(6, {{0, -30000, -30000, -30000, -30000, -30000}});
  // The table has a single row, which the source repeats. Model 0 scores 0 and the others about
  // -29.3, so the best token stays where it is and pays -1 for each of the frames 11 to 13.
  for (int t = 0; t < 13; ++t) zarn_search_push_frame(*search, stay);
  EXPECT_FLOAT_EQ(search->active->entries[0]->score, -3);

  // Model 1 is the good one in the third frame, so the best path leaves model 0 after two frames,
  // one short of its minimum, and pays -10. Staying would cost about -29.3.
  SearchPtr early = openSearch(*star.graph, star.names);
  early->mind_penalty = -10;
  early->minDurations[0] = 3;
  zarn_search_seed(*early, *star.graph);
  TableFrames leave(6, {{0, -30000, -30000, -30000, -30000, -30000},
                        {0, -30000, -30000, -30000, -30000, -30000},
                        {-30000, 0, -30000, -30000, -30000, -30000}});
  for (int t = 0; t < 3; ++t) zarn_search_push_frame(*early, leave);
  EXPECT_FLOAT_EQ(early->active->entries[0]->score, -10);
}

TEST(LvcsrFrameCycle, TokensSortBestFirstAndTiesKeepTheirOrder) {
  for (const size_t n : {5, 33, 1000}) {
    std::mt19937 random(static_cast<uint32_t>(n));
    std::vector<zarn_token> tokens(n);
    for (zarn_token& token : tokens) {
      token = {};
      const int pick = static_cast<int>(random() % 20);
      // A pick of 0 gives -0.0 and a pick of 10 gives +0.0. The two compare equal, so tokens with
      // either must keep their order; a sort by the bits of the score would part them.
      token.score = pick == 0 ? -0.0F : static_cast<float>(pick - 10) * 0.5F;  // Many ties, and both zeros.
    }
    std::vector<zarn_token*> sorted;
    for (zarn_token& token : tokens) sorted.push_back(&token);
    std::vector<zarn_token*> expected = sorted;
    std::ranges::stable_sort(expected, [](const zarn_token* a, const zarn_token* b) { return a->score > b->score; });
    TokenSortRoom room;
    zarn_sort_tokens(sorted, room);
    // These are pointers, not scores, so two tokens of equal score that changed places are
    // noticed.
    EXPECT_EQ(sorted, expected) << n;
  }
}

TEST(LvcsrFrameCycle, ALongListKeepsWhatAWholeSortKeeps) {
  // Tokens on 300 arcs into 60 states, with many equal scores, against beams that cut inside and outside the front.
  LvcsrTables tables(1);
  RcPtr<dynatrans> graph = tables.graph();
  // Five arcs lead into each of the states 1 to 60, so recombination has tokens on different arcs
  // to weigh against each other.
  for (uint32_t a = 0; a < 300; ++a) graph->addArcIds(0, 1 + a % 60, tables.model(0), 0, 0);
  const ModelNames names = modelNames(1);
  // The scores run from 0 down to -19.75: a beam of 3 cuts deep and one of 40 cuts nothing, while
  // 0 stands for no beam in both ways below. The limit of 70 is more than the 60 states can fill
  // after recombination.
  for (const float beam : {0.0F, 3.0F, 40.0F}) {
    for (const uint64_t limit : {5U, 20U, 70U}) {
      SCOPED_TRACE(testing::Message() << beam << " " << limit);
      // Seeded by the limit alone, so the three beams meet the same tokens.
      std::mt19937 random(limit);
      std::vector<std::pair<uint32_t, float>> made(1000);
      for (auto& [arc, score] : made) {
        arc = static_cast<uint32_t>(random() % 300);
        score = -static_cast<float>(random() % 80) * 0.25F;
      }
      // Builds the same list in a fresh search each time, then prunes it either step by step, with
      // a full sort, or with the combined call. Both ways must keep the same arcs and scores in
      // the same order.
      const auto keep = [&](bool whole) {
        SearchPtr search = openSearch(*graph, names);
        search->abs_beam_width = limit;
        search->rel_beam_width = beam;
        for (const auto& [arc, score] : made) {
          zarn_token* token = nullptr;
          zarn_token_new(*graph, nullptr, arc, 0, 0, 0, 1, *search, token);
          // Set after the token is made, so that the score is exactly the one drawn, whatever went
          // into making the token.
          token->score = score;
          zarn_token_list_add(*search, *search->active, token);
        }
        if (whole) {
          // The order matters: the relative beam and the recombination both work on a list sorted
          // best first.
          zarn_sort_tokens({search->active->entries.data(), search->active->count}, search->sortRoom);
          if (beam != 0) zarn_search_rel_beam(*search);
          zarn_search_recombine(*search);
        } else {
          lvcsrSortBeamRecombine(*search);
        }
        std::vector<std::pair<uint32_t, float>> kept;
        for (const zarn_token* token : search->active->tokens()) kept.emplace_back(token->arc, token->score);
        zarn_token_list_clear(*search, *search->active);
        EXPECT_EQ(search->tokenPool->used(), 0U);
        return kept;
      };
      EXPECT_EQ(keep(false), keep(true));
    }
  }
}

TEST(LvcsrFrameCycle, BeamsAndRecombination) {
  Star star;
  const uint32_t a1 = star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  const uint32_t a2 = star.graph->addArcIds(0, 1, star.tables.model(1), 0, 0);
  const uint32_t b = star.graph->addArcIds(0, 2, star.tables.model(2), 0, 0);
  const uint32_t c = star.graph->addArcIds(0, 3, star.tables.model(3), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  for (const auto& [arc, score] : std::vector<std::pair<uint32_t, float>>{{a1, -1}, {a2, -2}, {b, -3}, {c, -4}}) {
    zarn_token_list_add(*search, *search->active, newToken(*search, arc, score));
  }
  search->abs_beam_width = 2;
  // The list is sorted, so the first token into a state is its best. a2 enters state 1 after a1
  // and is dropped without using up the limit of 2; b takes the second place and c finds none
  // left.
  zarn_search_recombine(*search);
  ASSERT_EQ(search->active->count, 2U);
  EXPECT_EQ(search->active->entries[0]->arc, a1);
  EXPECT_EQ(search->active->entries[1]->arc, b);

  zarn_token_list_clear(*search, *search->active);
  // With a beam of 5, -104.9 stays, while -105, exactly 5 behind the best, is cut.
  for (const float score : {-100.0F, -104.9F, -105.0F}) {
    zarn_token_list_add(*search, *search->active, newToken(*search, a1, score));
  }
  search->rel_beam_width = 5;
  zarn_search_rel_beam(*search);
  EXPECT_EQ(search->active->count, 2U);

  // Only a token better than every earlier one of the frame passes a beam of 0.
  zarn_token_list_clear(*search, *search->active);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

TEST(LvcsrFrameCycle, LatticeRecombinationKeepsSecondWaysIntoANode) {
  Star star;
  const uint32_t a1 = star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  const uint32_t a2 = star.graph->addArcIds(0, 1, star.tables.model(1), 0, 0);
  const uint32_t b = star.graph->addArcIds(0, 2, star.tables.model(2), 0, 0);
  // The last argument is 3 here rather than 1, and the search keeps a lattice.
  SearchPtr search(zarn_search_new(*star.graph, nullptr, 0, 0, 0, 0, 0, 0, 1, &star.names, 10, nullptr, 0, 0, 0, 3));
  search->abs_beam_width = 0;
  for (const auto& [arc, score] : std::vector<std::pair<uint32_t, float>>{{a1, -1}, {a2, -2}, {b, -3}}) {
    zarn_token_list_add(*search, *search->active, newToken(*search, arc, score));
  }
  zarn_search_recombine_lattice(*search);
  ASSERT_EQ(search->lattice->frames.size(), 1U);
  const zarn_token_list& frame = *search->lattice->frames[0];
  ASSERT_EQ(frame.count, 3U);
  // Nodes are numbered from 1 and stand for the states entered in the frame: a1 and a2 share node
  // 1, b gets node 2. The active list goes on with a1 and b, while a2 lives on in the lattice.
  EXPECT_EQ(frame.entries[0]->latticeNode, 1);
  EXPECT_EQ(frame.entries[1]->latticeNode, 1);
  EXPECT_EQ(frame.entries[2]->latticeNode, 2);
  EXPECT_EQ(search->active->count, 2U);
  // Setting a graph lets go of the lattice, whose frame refers to all three tokens; without it a2
  // would still be in the pool after the active list is cleared.
  zarn_search_set_graph(*search, *star.graph);
  zarn_token_list_clear(*search, *search->active);
  EXPECT_EQ(search->tokenPool->used(), 0U);
}

TEST(LvcsrFrameCycle, ShedsAtLeastOneTokenAndRetriesOnTheBest) {
  Star star;
  star.graph->addArcIds(0, 1, star.tables.model(0), 0, 0);
  SearchPtr search = openSearch(*star.graph, star.names);
  // mrf is the share of the tokens to keep. At 1 or more nothing would go, so one token is shed
  // all the same: 99 of 100 stay.
  for (const auto& [mrf, kept] : std::vector<std::pair<float, uint64_t>>{{0.5F, 50}, {1.0F, 99}, {2.0F, 99}, {0, 0}}) {
    zarn_token_list_clear(*search, *search->active);
    for (int i = 0; i < 100; ++i) zarn_token_list_add(*search, *search->active, newToken(*search, 0, -i));
    search->mrf = mrf;
    zarn_search_shed_tokens(*search);
    EXPECT_EQ(search->active->count, kept);
    if (kept) {
      // The tokens go from the tail, the worst first: of scores 0 to -99, keeping 50 leaves -49 as
      // the last.
      EXPECT_EQ(search->active->entries[kept - 1]->score, 1.0F - static_cast<float>(kept));
    }
  }
}

TEST(LvcsrFrameCycle, ALatticeThatRunsOutOfRoomStopsTheSearchUntilTheNextGraph) {
  LvcsrTables tables(3, 2);
  const RcPtr<dynatrans> graph = randomLvcsrGraph(5, tables, 16, 3, 2);
  const ModelNames names = modelNames(3);
  // The pool has room for five tokens of 32 bytes, which the lattice soon uses up, as it holds on
  // to the tokens of past frames.
  SearchPtr search(zarn_search_new(*graph, nullptr, 0, 0, 0, 5 * 32, 0, 0, 1, &names, 10, nullptr, 0, 0, 0, 2));
  ASSERT_TRUE(search);
  search->abs_beam_width = 0;
  zarn_search_seed(*search, *graph);
  TableFrames frames(3, randomFrames(1, 10, 3));
  ZarnCode code = 0;
  {
    const test::ConsoleCapture console;
    for (int t = 0; t < 10 && code == 0; ++t) code = zarn_search_push_frame(*search, frames);
    EXPECT_EQ(console.err, "lattice generation does not support small footprint decoding");
    EXPECT_EQ(console.out, "");
  }
  EXPECT_EQ(code, zarnCode(ZarnKind::OutOfMemory));
  const size_t given = frames.given();
  // A failed search answers the same code again and does not ask the source for a frame, so the
  // count of frames given stays as it was.
  EXPECT_EQ(zarn_search_push_frame(*search, frames), zarnCode(ZarnKind::OutOfMemory));
  EXPECT_EQ(frames.given(), given);
  zarn_search_set_graph(*search, *graph);
  EXPECT_FALSE(search->failed);
}

TEST(LvcsrFinish, PassesMoveTokensToFinalStatesThroughNoWords) {
  // 1 -ε-> 2 (final), 1 -word-> 3 (final), 1 -</s>-> 4 -marker-> 5 (final).
  LvcsrTables tables(2, 2);
  const uint32_t end = tables.outputs->add("</s>");
  const uint32_t marker = tables.outputs->add("\xCE\xB5#9");
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 2, tables.model(1), 0, 1);
  // The weight of -5 would make this the best path of all, so if a pass took a word the score
  // below would show it as well as the set of states.
  graph->addArcIds(1, 3, tables.model(1), tables.word(1), -5);
  graph->addArcIds(1, 4, tables.marker(0), end, 0);
  graph->addArcIds(4, 5, tables.model(1), marker, 0);
  graph->addFinal(2);
  graph->addFinal(3);
  graph->addFinal(5);
  // The weight of the arc into state 2 brings the score to -1, and 0.5 is added to that, not
  // subtracted: -0.5. In the closed pass state 5 is reached as well, at 0, and is the better one.
  graph->setFinalWeight(2, 0.5F);
  const ModelNames names = modelNames(2);
  // An open pass takes nothing with an output but "</s>"; a closed one takes markers too.
  for (const auto& [mode, reached, best] :
       std::vector<std::tuple<int, std::set<uint32_t>, float>>{{0, {2}, -0.5F}, {1, {2, 5}, 0}}) {
    SearchPtr search = openSearch(*graph, names);
    zarn_search_seed(*search, *graph);
    // One frame of model 0 leaves a token on the arc into state 1, from which the passes start.
    TableFrames frames(2, {{0, -30000}});
    zarn_search_push_frame(*search, frames);
    zarn_search_finish(*graph, *search, mode);
    std::set<uint32_t> states;
    for (const zarn_token* token : search->active->tokens()) states.insert(zarn_arc_next_state(*graph, token->arc));
    EXPECT_EQ(states, reached) << mode;
    zarn_search_add_final_weights(*graph, *search);  // Added as it stands.
    float top = -INFINITY;
    for (const zarn_token* token : search->active->tokens()) top = std::max(top, token->score);
    EXPECT_EQ(top, best) << mode;
  }
  // A closed pass does not enter a final state that has a final text.
  graph->setFinalOutput(5, "w1");
  SearchPtr closed = openSearch(*graph, names);
  zarn_search_seed(*closed, *graph);
  TableFrames frames(2, {{0, -30000}});
  zarn_search_push_frame(*closed, frames);
  zarn_search_finish(*graph, *closed, 1);
  // Of the states 2 and 5 that the closed pass reached before, 2 is left.
  EXPECT_EQ(closed->active->count, 1U);
}

TEST(LvcsrFinish, UnfinishedTokensPayAndTheBackupStandsIn) {
  const ModelNames names = modelNames(2);
  LvcsrTables tables(2, 1);
  // Tokens that die in the passes come back as they were.
  RcPtr<dynatrans> dead = tables.graph();
  dead->addArcIds(0, 1, tables.model(0), 0, 0);
  dead->addArcIds(1, 2, tables.model(1), tables.word(0), 0);  // A word: never taken at the end.
  dead->addFinal(2);
  // Tokens that go round for ever pay once.
  RcPtr<dynatrans> round = tables.graph();
  round->addArcIds(0, 1, tables.model(0), 0, 0);
  round->addArcIds(1, 2, tables.model(1), 0, 0);
  round->addArcIds(2, 1, tables.model(0), 0, 0);
  // No arc leads to state 3, so the tokens on the loop can never end.
  round->addFinal(3);
  for (const auto& [graph, score] : std::vector<std::pair<zarn_trans*, float>>{{dead.get(), 0}, {round.get(), -10}}) {
    SearchPtr search = openSearch(*graph, names);
    // Charged once to the tokens on the loop, which end at -10. Those restored from the backup
    // stay at 0.
    search->cross_word_penalty = -10;
    zarn_search_seed(*search, *graph);
    TableFrames frames(2, {{0, -30000}});
    zarn_search_push_frame(*search, frames);
    zarn_search_finish(*graph, *search, 0);
    ASSERT_GE(search->active->count, 1U);
    EXPECT_EQ(search->active->entries[0]->score, score);
    EXPECT_EQ(search->backup->count, 0U);
  }
  SearchPtr search = openSearch(*dead, names);
  zarn_search_seed(*search, *dead);
  TableFrames frames(2, {{0, -30000}});
  zarn_search_push_frame(*search, frames);
  // -80 over 100 frames is -0.8 a frame, below the log of 0.5, about -0.69. The result is then
  // ".nota" in place of the words of the path.
  search->nframes = 100;
  search->active->entries[0]->score = -80;
  zarn_search_set_nota_frame_likelihood(*search, 0.5F);
  EXPECT_EQ(zarn_search_nota_state(*dead, *search), kNotaBelow);
  char text[16];
  EXPECT_TRUE(writeResultText(*search, 0, text, sizeof text).ok());
  EXPECT_STREQ(text, ".nota");
  const ZarnStatus past = writeResultText(*search, 1, text, sizeof text);
  EXPECT_EQ(zarnCode(past), 0x13000000U);
  EXPECT_EQ(past.message(), "LVCSR search: no result 1 among 1");
  // ".nota" needs six bytes with its terminating zero, one more than it is given here.
  EXPECT_EQ(writeResultText(*search, 0, text, 5), zarnError(ZarnKind::OutOfMemory));
  EXPECT_EQ(zarn_search_result_text(*search, 0, text, 5), 0x5000000U);
  const ZarnOr<float> score = resultScore(*search, 0);
  ASSERT_TRUE(score.ok());
  EXPECT_EQ(*score, -80);
  EXPECT_EQ(resultScore(*search, 1).status().message(), "LVCSR search: no result 1 among 1");
  float kept = 7;
  EXPECT_EQ(zarn_search_result_score(*search, 1, kept), 0x13000000U);
  EXPECT_EQ(kept, 7);  // A failure leaves the score alone.
}

TEST(LvcsrFinish, ATokenTheFullNextListRefusesFailsThePass) {
  // 0 -> 1 (final) and 0 -> 2, from which two arcs lead to final states 3 and 4; the next list holds two tokens.
  LvcsrTables tables(2, 1);
  RcPtr<dynatrans> graph = tables.graph();
  const uint32_t ending = graph->addArcIds(0, 1, tables.model(0), 0, 0);
  const uint32_t inner = graph->addArcIds(0, 2, tables.model(0), 0, 0);
  graph->addArcIds(2, 3, tables.model(1), 0, 0);
  graph->addArcIds(2, 4, tables.model(1), 0, 0);
  for (const uint32_t state : {1U, 3U, 4U}) graph->addFinal(state);
  const ModelNames names = modelNames(2);
  // Alone, the inner token fits; beside an ending token, the inner token's two continuations leave it no room.
  for (const auto& [arcs, room] : std::vector<std::pair<std::vector<uint32_t>, uint64_t>>{
           {{inner}, 1}, {{ending, inner}, 2}, {{inner, ending}, 2}}) {
    for (const int mode : {0, 1}) {
      // 16 bytes for each token of room, which gives the next list that many entries here.
      SearchPtr search(zarn_search_new(*graph, nullptr, room * 16, 0, 0, 0, 0, 0, 1, &names, 10, nullptr, 0, 0, 0, 1));
      ASSERT_TRUE(search);
      // In the pairs three tokens are after two places: the ending one and the two continuations
      // of the inner one. Alone, the inner token's continuations need two places and have one. So
      // one token is refused in each case, whatever the order.
      for (const uint32_t arc : arcs) zarn_token_list_add(*search, *search->active, newToken(*search, arc, 0));
      const int done = mode ? zarn_search_final_round_closed(*graph, *search) : zarn_search_final_round(*search);
      EXPECT_EQ(done, 0) << arcs.size() << ' ' << mode;
      EXPECT_EQ(search->failures[static_cast<size_t>(SearchFailure::ListFull)], 1U) << arcs.size() << ' ' << mode;
      // A failed round leaves nothing behind in either list.
      EXPECT_EQ(search->next->count, 0U);
      EXPECT_EQ(search->queue->count, 0U);
    }
  }
}

TEST(LvcsrResults, TextsOfWordsAndAlignments) {
  // "<s>" and two words, a final text, and a word end marker before any word.
  LvcsrTables tables(3, 3);
  const uint32_t pause = tables.outputs->add(".pau");
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.marker(0), 0, 0);
  graph->addArcIds(1, 2, tables.model(0), tables.word(0), 0);
  graph->addArcIds(2, 3, tables.marker(1), 0, 0);
  graph->addArcIds(3, 4, tables.model(1), pause, 0);
  graph->addArcIds(4, 5, tables.model(2), tables.word(1), 0);
  graph->addFinal(5);
  graph->setFinalOutput(5, "w2");
  const ModelNames names = modelNames(3);
  SearchPtr search = openSearch(*graph, names);
  zarn_search_seed(*search, *graph);
  // Two frames of model 0, then one each of models 1 and 2. At 10 ms a frame that is 40 ms, which
  // the times below count in.
  TableFrames frames(3, {{0, -9000, -9000}, {0, -9000, -9000}, {-9000, 0, -9000}, {-9000, -9000, 0}});
  for (int t = 0; t < 4; ++t) zarn_search_push_frame(*search, frames);
  char text[64];
  ASSERT_TRUE(writeResultText(*search, 0, text, sizeof text).ok());
  EXPECT_STREQ(text, "w2 w0 w1");  // Read from the path, the final text comes first.
  // The text has eight characters, so with its terminating zero it needs nine.
  EXPECT_EQ(writeResultText(*search, 0, text, 8), zarnError(ZarnKind::OutOfMemory));
  char raw[64];
  // With 1 in place of 0 the path is written in input labels, reserved ones included, and nothing
  // is filtered out.
  ASSERT_TRUE(writePathWordsText(*graph, *search->active->entries[0], 1, raw, sizeof raw).ok());
  EXPECT_STREQ(raw, "w2 ε#0 0 ε#1 1 2");

  char filtered[] = "<s> w0 .pau εx .nota w1";
  // Filtered in place: "<s>", the pause and whatever begins with ε go, but ".nota" stays although
  // it begins with a dot like the pause.
  zarn_result_filter_words(filtered);
  EXPECT_STREQ(filtered, "w0 .nota w1");

  WordAlignment words;
  // Unlike the text, the alignment keeps the pause: "<s>", w0, ".pau" and w1.
  ASSERT_EQ(zarn_search_best_words(*graph, *search, words), 4U);
  EXPECT_EQ(words.words[0], "<s>");  // A word end before any word.
  EXPECT_EQ(words.words[1], "w0");
  EXPECT_EQ(words.times[1].end, 20);
  EXPECT_EQ(words.words[3], "w1");
  // w1 starts where the marker after w0 stands, at 20, not at 30 where its own frame begins.
  EXPECT_EQ(words.times[3].start, 20);
  EXPECT_EQ(words.times[3].end, 40);
  StateAlignment states;
  // Three states for a path of five arcs: the two markers take no frame and get no entry.
  ASSERT_EQ(zarn_search_state_alignment(*graph, *search, search->active->entries[0], states), 3U);
  EXPECT_EQ(states.times[0].start, 0);
  EXPECT_EQ(states.times[0].end, 20);
  EXPECT_EQ(states.times[2].end, 40);

  uint32_t arcs[8];
  // The size is given in bytes. The answer is 6, one more than the arcs of the path; 8 bytes hold
  // just two entries, and the call fails.
  EXPECT_EQ(zarn_search_best_arcs(*search, arcs, sizeof arcs), 6U);
  EXPECT_EQ(zarn_search_best_arcs(*search, arcs, 8), 0xFFFFFFFFU);

  // Input labels that number states by their names.
  ModelNames named = modelNames(3);
  named.names = {"aa-1", "aa-2", "b-1"};
  // The search keeps a pointer to the names, so named has to live as long as they are used, and
  // the count is set along with it.
  search->names = &named;
  search->nameCount = 3;
  const Owned<String> alignment = zarn_search_alignment_text(*graph, *search);
  ASSERT_TRUE(alignment);
  // The states aa-1 and aa-2 follow each other and join into one phone, aa, from 0 to 30 ms.
  EXPECT_EQ(std::string(alignment->c_str()).substr(0, 43), "phones = {0 30 aa 0.0000} {30 40 b 0.0000}\n");
  EXPECT_NE(std::string(alignment->c_str()).find("states = {0 20 aa-1 0.0000} {20 30 aa-2 0.0000}"), std::string::npos);
  EXPECT_NE(std::string(alignment->c_str()).find("\nwords = {0 0 <s> "), std::string::npos);
  const Owned<String> lscore = zarn_search_lscore_text(*graph, *search);
  ASSERT_TRUE(lscore);
  // Weights of 0, negated.
  EXPECT_EQ(std::string(lscore->c_str()), "lscore = {0 20 0 -0.0000} {20 30 1 -0.0000} {30 40 2 -0.0000}");

  char words_[] = "ab cde";
  // The order of the words turns round in place, while the letters of each word keep theirs.
  zarn_reverse_words(words_);
  EXPECT_STREQ(words_, "cde ab");
}

TEST(LvcsrResults, AReenteredSelfLoopKeepsItsFrames) {
  // An explicit loop on state 1, with a word on it, taken twice.
  LvcsrTables tables(1, 1);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 1, tables.model(0), tables.word(0), -1);  // Better than staying.
  const ModelNames names = modelNames(1);
  SearchPtr search = openSearch(*graph, names);
  zarn_search_seed(*search, *graph);
  TableFrames frames(1, {{0}});
  // The first frame enters state 1. The loop then gains 1 in each of the other two, where staying
  // gains nothing, so the best path holds the word three times.
  for (int t = 0; t < 3; ++t) zarn_search_push_frame(*search, frames);
  EXPECT_EQ(bestWords(*search), "w0 w0 w0");
  Vector<zarn_token*> path;
  zarn_search_unroll_path(*search, search->active->entries[0], path);
  // Each pass through the loop is a token of its own; merged into one, they would lose two words
  // and the places where they begin.
  EXPECT_EQ(path.size(), 3U);
}

}  // namespace
}  // namespace vrn::test
