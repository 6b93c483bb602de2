/*
 * Runs the LVCSR search over small graphs and tables of 16-bit frame scores, and compares its best
 * token with what other means find: an exhaustive Viterbi, the OpenFst command-line tools or a
 * second search opened differently. A run seeds the search, pushes its frames one by one and may
 * finish; the first entry of the active list then gives score and words. The tests of token memory
 * go on to zarn_search_set_graph and read leftover_tokens after it. Graph labels from tables.base
 * upwards are models and use up a frame, while lower ones are reserved and use none.
 */
#include "search/lvcsr/search.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "search/lvcsr/lvcsr_rig.h"
#include "support/fst_tools.h"

namespace vrn::test {
namespace {

constexpr uint32_t kModels = 5;

struct Outcome {
  float score = 0;
  std::string words;
};

// Seeds first, so a search that has already run can be given another utterance. A push has to
// return 0 even when its frame is skipped or tokens are shed for want of memory.
Outcome runFrames(zarn_search& search, FrameSource& frames, size_t count, bool finish = false) {
  zarn_search_seed(search, *search.graph);
  for (size_t t = 0; t < count; ++t) EXPECT_EQ(zarn_search_push_frame(search, frames), 0U);
  if (finish) zarn_search_finish(*search.graph, search, 0);
  if (search.active->count == 0) return {-INFINITY, "<none>"};
  return {search.active->entries[0]->score, bestWords(search)};
}

// The best path as the public tools find it: the lattice of frame scores composed with the graph, whose models loop
// explicitly, whose reserved labels are ε and whose every state ends a path.
ViterbiResult toolsBestPath(const zarn_trans& graph, const LvcsrTables& tables,
                            const std::vector<std::vector<int16_t>>& frames) {
  RcPtr<dynatrans> looped = tables.graph();
  for (uint32_t s = 0; s < zarn_num_states(graph); ++s) {
    looped->addFinal(s);
    bool emitting = false;
    for (const uint32_t arc : zarn_arcs_out(graph, s)) {
      const uint32_t input = zarn_arc_ilabel(graph, arc);
      // Reserved labels become 0, which is ε to the tools, so composition crosses these arcs
      // without using up a frame.
      looped->addArcIds(s, zarn_arc_next_state(graph, arc), input < tables.base ? 0 : input,
                        zarn_arc_olabel(graph, arc), zarn_arc_weight(graph, arc));
    }
    for (const uint32_t arc : zarn_arcs_in(graph, s)) emitting |= zarn_arc_ilabel(graph, arc) >= tables.base;
    // A state entered by a model gets one loop with that model, at no cost and without output, so
    // arc weight and word count once however many frames the model lasts. The label comes from the
    // first model arc found, which presumes that the model arcs into a state agree.
    if (emitting) {
      for (const uint32_t arc : zarn_arcs_in(graph, s)) {
        if (zarn_arc_ilabel(graph, arc) < tables.base) continue;
        looped->addArcIds(s, s, zarn_arc_ilabel(graph, arc), 0, 0);
        break;
      }
    }
  }
  std::ostringstream lattice;
  // The default of six digits would round 9000 / 1024 = 8.7890625 to 8.78906; nine are enough to
  // bring a float back from text.
  lattice.precision(9);
  for (size_t t = 0; t < frames.size(); ++t) {
    for (size_t m = 0; m < frames[t].size(); ++m) {
      // The lattice is a chain of states, one step for each frame, with one parallel arc for each
      // model. Scores are in units of 1/1024 and the tools minimise costs, so a score of -8000 is
      // written as 7.8125.
      lattice << t << ' ' << t + 1 << ' ' << tables.base + m << ' ' << tables.base + m << ' ' << -frames[t][m] / 1024.0
              << '\n';
    }
  }
  lattice << frames.size() << '\n';
  const TempDir dir;
  writeFile(dir / "lattice.att", lattice.str());
  runTool("fstcompile " + dir / "lattice.att" + " " + dir / "lattice.fst");
  const std::string graphFst = compileFst(dir, "graph", *looped);
  // Composition needs the labels it matches sorted on one side; here that is the input side of the
  // graph.
  runTool("fstarcsort --sort_type=ilabel " + graphFst + " " + dir / "sorted.fst");
  // The topological sort numbers the states along the path, so the arcs are printed, and the words
  // read, from first to last.
  const std::string text =
      runTool("fstcompose " + dir / "lattice.fst " + dir / "sorted.fst" + " | fstshortestpath | fsttopsort | fstprint");
  ViterbiResult best;
  std::istringstream lines(text);
  double cost = 0;
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // An arc prints as source, target, input, output and cost, and the cost is left out when it is
    // 0: four fields are therefore a free arc, not a broken line. A final state prints as its
    // number, with its cost behind it if that is not 0.
    if (parts.size() >= 4) {
      const auto output = static_cast<uint32_t>(std::stoul(parts[3]));
      if (output != 0) best.words += (best.words.empty() ? "" : " ") + std::string(tables.outputs->text(output));
      if (parts.size() == 5) cost += std::stod(parts[4]);
      any = true;
    } else if (parts.size() == 2) {
      cost += std::stod(parts[1]);
    }
  }
  // Without a printed arc there was no path, and the score keeps its initial value instead of
  // becoming a perfect 0.
  if (any) best.score = -cost;
  return best;
}

TEST(LvcsrSearch, OpenBeamsGiveTheExhaustiveBestPath) {
  const ModelNames names = modelNames(kModels);
  int compared = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const LvcsrTables tables(kModels, 6);
    // Graph and utterance change size with the seed: seed 13 passes 9 as the graph's size and
    // makes 4 frames.
    const RcPtr<dynatrans> graph = randomLvcsrGraph(seed, tables, 6 + seed % 10, kModels, 6);
    const auto frames = randomFrames(seed, 3 + seed % 12, kModels);
    const ViterbiResult expected = exhaustiveViterbi(*graph, tables.base, frames);

    SearchPtr search = openSearch(*graph, names);
    TableFrames source(kModels, frames);
    const Outcome run = runFrames(*search, source, frames.size());
    // Where no path can use up the frames, the search has to end without tokens, and there is
    // nothing further to compare.
    if (expected.score == -INFINITY) {
      EXPECT_EQ(run.words, "<none>");
      continue;
    }
    // The tolerance grows with the score, as float rounding does: at -50 it is 0.005 + 0.001.
    EXPECT_NEAR(run.score, expected.score, 1e-4 * std::abs(expected.score) + 1e-3);
    EXPECT_EQ(run.words, expected.words);
    compared += expected.words.empty() ? 0 : 1;
    // The tools start several processes for a graph, so they check every fifth seed. This also
    // tests the exhaustive reference itself against an independent one.
    if (seed % 5 == 0) {
      const ViterbiResult tools = toolsBestPath(*graph, tables, frames);
      EXPECT_NEAR(tools.score, expected.score, 1e-4 * std::abs(expected.score) + 1e-3);
      EXPECT_EQ(tools.words, expected.words);
    }

    // With beams the search may lose the best path, but never finds a better one than there is.
    SearchPtr narrow = openSearch(*graph, names);
    narrow->abs_beam_width = 2;
    narrow->rel_beam_width = 3;
    TableFrames again(kModels, frames);
    const Outcome beamed = runFrames(*narrow, again, frames.size());
    // A search whose beams lose every token returns -INFINITY, which passes here too.
    EXPECT_LE(beamed.score, expected.score + 1e-3);
  }
  // Keeps the test from passing on empty results: more than half of the 40 seeds must have
  // compared a path with words.
  EXPECT_GT(compared, 20);
}

TEST(LvcsrSearch, BeamsKeepTheBestPathWhenItStaysInsideThem) {
  // A path far better than all others at every frame survives narrow beams.
  const LvcsrTables tables(3, 2);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(0, 2, tables.model(1), tables.word(1), 0);
  graph->addArcIds(1, 3, tables.model(2), 0, 0);
  graph->addArcIds(2, 3, tables.model(2), 0, 0);
  graph->addFinal(3);
  const ModelNames names = modelNames(3);
  SearchPtr search = openSearch(*graph, names);
  search->abs_beam_width = 1;
  search->rel_beam_width = 2;
  // The way through w0 scores 0, -100 and 0. The way through w1 starts with -8000, which is 7.8125
  // behind and so beyond both widths after the first frame.
  TableFrames frames(3, {{0, -8000, -9000}, {-100, -8000, -200}, {-9000, -9000, 0}});
  const Outcome run = runFrames(*search, frames, 3);
  EXPECT_EQ(run.words, "w0");
}

TEST(LvcsrSearch, StackedFramesEqualTheSearchOverSummedFrames) {
  const ModelNames names = modelNames(kModels);
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const LvcsrTables tables(kModels, 4);
    const RcPtr<dynatrans> graph = randomLvcsrGraph(seed, tables, 8, kModels, 4);
    const auto frames = randomFrames(seed + 100, 12, kModels);
    std::vector<std::vector<int16_t>> summed;
    for (size_t t = 0; t + 2 < frames.size(); t += 3) {
      std::vector<int16_t> sum(kModels);
      // Divides before adding, just as the quarters below do, so both sides drop the same
      // remainders: three scores of 7 give 1 + 1 + 1 = 3, not 21 / 4 = 5. Three quarters of 16-bit
      // scores also fit in 16 bits.
      for (uint32_t m = 0; m < kModels; ++m)
        sum[m] = static_cast<int16_t>(frames[t][m] / 4 + frames[t + 1][m] / 4 + frames[t + 2][m] / 4);
      summed.push_back(sum);
    }
    // Stacking sums the float scores; quarter scores keep every sum exact.
    std::vector<std::vector<int16_t>> quarters;
    for (size_t t = 0; t < frames.size(); ++t) {
      std::vector<int16_t> q(kModels);
      for (uint32_t m = 0; m < kModels; ++m) q[m] = static_cast<int16_t>(frames[t][m] / 4);
      quarters.push_back(q);
    }
    SearchPtr stacked = openSearch(*graph, names);
    // A stack of 2 adds two further frames to the first, so 12 pushes make 4 processed frames,
    // while the source is still asked for all 12.
    zarn_search_set_frame_stack(*stacked, 2);
    TableFrames source(kModels, quarters);
    const Outcome a = runFrames(*stacked, source, quarters.size());
    EXPECT_EQ(source.given(), quarters.size());
    EXPECT_EQ(stacked->nframes, 4);

    SearchPtr plain = openSearch(*graph, names);
    TableFrames sums(kModels, summed);
    const Outcome b = runFrames(*plain, sums, summed.size());
    EXPECT_NEAR(a.score, b.score, 1e-3);
    EXPECT_EQ(a.words, b.words);

    // Skipping calls the source for the processed frames only.
    SearchPtr skipping = openSearch(*graph, names);
    zarn_search_set_frame_skip(*skipping, 2);
    TableFrames few(kModels, quarters);
    runFrames(*skipping, few, quarters.size());
    EXPECT_EQ(few.given(), 4U);
    EXPECT_EQ(skipping->nframes, 4);
  }
}

TEST(LvcsrSearch, AWorkerThreadGivesWhatTheCallersThreadGives) {
  const ModelNames names = modelNames(kModels);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const LvcsrTables tables(kModels, 5);
    const RcPtr<dynatrans> graph = randomLvcsrGraph(seed, tables, 12, kModels, 5);
    const auto frames = randomFrames(seed, 30, kModels);
    SearchPtr alone = openSearch(*graph, names);
    TableFrames a(kModels, frames);
    // Both runs finish before their tokens are read, so frames that a worker may still hold at the
    // last push are part of the comparison.
    const Outcome expected = runFrames(*alone, a, frames.size(), true);
    SearchPtr threaded = openSearch(*graph, names, 0, 1);
    TableFrames b(kModels, frames);
    const Outcome run = runFrames(*threaded, b, frames.size(), true);
    EXPECT_EQ(threaded->nframes, alone->nframes);
    // Exact equality is meant: the thread may change when the sums are done, but not their order
    // or operands.
    EXPECT_EQ(run.score, expected.score);
    EXPECT_EQ(run.words, expected.words);
  }
}

TEST(LvcsrSearch, NoTokenOutlivesItsUtteranceEvenWhenEveryPassSheds) {
  const ModelNames names = modelNames(kModels);
  for (const uint64_t budget : {0, 600, 2000, 5000, 20000}) {
    for (const float mrf : {0.0F, 0.5F, 1.0F}) {
      SCOPED_TRACE(testing::Message() << budget << " " << mrf);
      const LvcsrTables tables(kModels, 5);
      const RcPtr<dynatrans> graph = randomLvcsrGraph(budget + 7, tables, 20, kModels, 5);
      SearchPtr search = openSearch(*graph, names, budget);
      // A small budget could make opening fail, and the next line would then go through a null
      // pointer.
      ASSERT_TRUE(search);
      search->mrf = mrf;
      TableFrames frames(kModels, randomFrames(3, 20, kModels));
      runFrames(*search, frames, 20);
      // The small budgets must really run short in at least one of three ways, or the checks on
      // leftovers would not cover shedding. For 0 and 20000 nothing is claimed.
      if (budget != 0 && budget <= 5000) {
        uint64_t failures = 0;
        for (const auto kind : {SearchFailure::PoolEmpty, SearchFailure::ListFull, SearchFailure::QueueFull}) {
          failures += search->failures[static_cast<size_t>(kind)];
        }
        EXPECT_GT(failures, 0U);
      }
      zarn_search_finish(*graph, *search, 0);
      zarn_search_set_graph(*search, *graph);
      EXPECT_EQ(search->leftover_tokens, 0U);
      // A second, shorter utterance shows that the same search can go on after shedding, this time
      // ended with the other value of the last argument of finish.
      runFrames(*search, frames, 5);
      zarn_search_finish(*graph, *search, 1);
      zarn_search_set_graph(*search, *graph);
      EXPECT_EQ(search->leftover_tokens, 0U);
    }
  }
}

TEST(LvcsrSearch, AReservedCycleAndLabelsPastTheModelsEndInBounds) {
  const LvcsrTables tables(4, 2);
  RcPtr<dynatrans> graph = tables.graph();
  // The states 1, 2 and 3 form a ring of reserved labels, so following them without a frame would
  // go round forever unless the search stops at states it has already reached. Model 1 leaves the
  // ring at state 2.
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 2, 0, 0, 0);
  graph->addArcIds(2, 3, tables.marker(1), 0, 0);
  graph->addArcIds(3, 1, 0, 0, 0);  // Back round, without a frame.
  graph->addArcIds(2, 4, tables.model(1), tables.word(1), 0);
  // The cost of -50 would make this the best path by far, so taking it would show in the words as
  // well as in the token's model.
  graph->addArcIds(2, 5, tables.model(3), 0, -50);  // Past the two models this search has.
  const ModelNames names = modelNames(2);
  SearchPtr search = openSearch(*graph, names);
  TableFrames frames(2, {{0, -5000}, {-5000, 0}, {-5000, 0}, {-5000, 0}});
  const Outcome run = runFrames(*search, frames, 4);
  EXPECT_EQ(run.words, "w0 w1");
  for (const zarn_token* token : search->active->tokens()) EXPECT_LT(token->model, 2);
}

TEST(LvcsrSearch, RefusesASourceOfMoreOutputsThanModels) {
  const LvcsrTables tables(2);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), 0, 0);
  const ModelNames names = modelNames(2);
  SearchPtr search = openSearch(*graph, names);
  zarn_search_seed(*search, *graph);
  TableFrames wide(3, {{0, 0, 0}});
  // The width is checked before anything is read: the push counts no frame and the source has
  // given none.
  EXPECT_EQ(zarn_search_push_frame(*search, wide), zarnCode(ZarnKind::BadParameters));
  EXPECT_EQ(search->framesPushed, 0);
  EXPECT_EQ(wide.given(), 0U);
}

// A long pause between words, in which the best path never leaves the pause model, while other paths keep trying the
// word beside it: the search must keep the same number of tokens however long the pause lasts, and the path must still
// tell every frame of it.
TEST(LvcsrSearch, APauseWithoutWordsKeepsTheSearchsTokensFlat) {
  const ModelNames names = modelNames(2);
  const LvcsrTables tables(2, 1);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), 0, 0);
  // The cost of 0.5 makes leaving the pause and entering it again worse than staying, so the best
  // path is a single unbroken visit.
  graph->addArcIds(1, 0, 0, 0, 0.5F);
  graph->addArcIds(1, 2, tables.model(1), tables.word(0), 0);
  graph->addArcIds(2, 0, tables.marker(0), 0, 0);
  graph->addFinal(1);
  SearchPtr search = openSearch(*graph, names);
  ASSERT_TRUE(search);
  TableFrames frames(2, {{0, -3000}});
  zarn_search_seed(*search, *graph);
  const auto push = [&](size_t count) {
    // ASSERT_EQ returns from the lambda alone, so the test itself goes on after a failed push.
    for (size_t t = 0; t < count; ++t) ASSERT_EQ(zarn_search_push_frame(*search, frames), 0U);
  };
  push(200);
  const uint64_t early = search->tokenPool->used();
  constexpr size_t kFrames = 20'000;
  push(kFrames - 200);
  // The first 200 frames let the number settle. After them, one token kept for every thousand
  // frames would add 19 and fail.
  EXPECT_LE(search->tokenPool->used(), early + 10);

  ASSERT_GT(search->active->count, 0U);
  zarn_token* const best = search->active->entries[0];
  EXPECT_EQ(best->arc, 0U);
  std::vector<uint32_t> arcs(kFrames + 1);
  // The size is given in bytes and the result is one arc for each frame. A buffer one entry too
  // short gives 0xFFFFFFFF, not a shortened path.
  EXPECT_EQ(zarn_search_best_arcs(*search, arcs.data(), arcs.size() * 4), kFrames);
  EXPECT_EQ(zarn_search_best_arcs(*search, arcs.data(), (kFrames - 1) * 4), 0xFFFFFFFFU);
  StateAlignment states;
  // One segment has to cover the whole pause, from 0 to the number of frames times framesize. The
  // count is asserted first because times[0] is read next.
  ASSERT_EQ(zarn_search_state_alignment(*graph, *search, best, states), 1U);
  EXPECT_EQ(states.times[0].start, 0);
  EXPECT_EQ(states.times[0].end, static_cast<int32_t>(kFrames * search->framesize));
  zarn_search_finish(*graph, *search, 0);
  EXPECT_EQ(bestWords(*search), "");
}

}  // namespace
}  // namespace vrn::test
