// The n best word strings of an utterance, through its lattice.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "search/lvcsr/lvcsr_rig.h"
#include "search/lvcsr/search.h"
#include "support/fst_tools.h"
#include "zarn/graph/operations.h"

namespace vrn::test {
namespace {

constexpr uint32_t kModels = 4;

// Every word string that a path of all the frames gives, with its best score, best first: the exhaustive search of
// lvcsr_rig.h, kept apart by words.
std::vector<std::pair<std::string, double>> allStrings(const zarn_trans& graph, uint32_t base,
                                                       const std::vector<std::vector<int16_t>>& frames) {
  using Cells = std::map<std::pair<uint32_t, std::string>, double>;
  // Leaves no stray space where an arc has no word: "" and "w0" give "w0", "w0" and "" give "w0",
  // and "w0" and "w1" give "w0 w1". Strings that differ only in spaces would otherwise count as
  // different.
  const auto join = [](const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + " " + b;
  };
  const auto wordOf = [&](uint32_t arc) {
    return zarn_arc_olabel(graph, arc) == 0 ? std::string() : std::string(zarn_arc_olabel_text(graph, arc));
  };
  const auto keep = [](Cells& cells, uint32_t state, const std::string& words, double score) {
    auto [it, added] = cells.emplace(std::pair(state, words), score);
    if (!added) it->second = std::max(it->second, score);
  };
  // A cell is a state together with the words said on the way to it, so two paths that meet in a
  // state stay apart as long as their words differ.
  Cells cells;
  for (const uint32_t start : zarn_start_states(graph)) cells[{start, ""}] = 0;
  for (size_t t = 0; t < frames.size(); ++t) {
    Cells next;
    // Staying in a state costs no arc weight and adds no word, only the frame's score. It starts
    // with the second frame, since before the first no model has been entered.
    if (t > 0) {
      for (const auto& [key, score] : cells) {
        for (const uint32_t arc : zarn_arcs_in(graph, key.first)) {
          // Labels below base consume no frame. The first arc in that does consume one gives the
          // model to stay in, so the arcs of this kind into one state have to share their input
          // label.
          if (zarn_arc_ilabel(graph, arc) < base) continue;
          keep(next, key.first, key.second, score + frames[t][zarn_arc_ilabel(graph, arc) - base] / 1024.0);
          break;
        }
      }
    }
    // Reserved arcs form no cycle.
    Cells open = cells;
    // Each round goes one reserved arc further. A chain of two such arcs takes two rounds, and a
    // third that changes nothing ends the loop.
    for (bool changed = true; changed;) {
      changed = false;
      // The round walks a copy, as its body changes the map. What it finds is taken up in the next
      // round.
      for (const auto& [key, score] : Cells(open)) {
        for (const uint32_t arc : zarn_arcs_out(graph, key.first)) {
          if (zarn_arc_ilabel(graph, arc) >= base) continue;
          const std::pair<uint32_t, std::string> to{zarn_arc_next_state(graph, arc), join(key.second, wordOf(arc))};
          const double value = score - zarn_arc_weight(graph, arc);
          const auto found = open.find(to);
          // The small margin keeps a difference that is only rounding from counting as an
          // improvement and starting another round.
          if (found == open.end() || found->second < value - 1e-9) {
            open[to] = value;
            changed = true;
          }
        }
      }
    }
    // Each cell, those reached over reserved arcs included, now takes an arc that uses up frame t.
    // The arc's weight is a cost and is subtracted. An input of base + 2 reads column 2, where
    // -2048 adds -2.
    for (const auto& [key, score] : open) {
      for (const uint32_t arc : zarn_arcs_out(graph, key.first)) {
        const uint32_t input = zarn_arc_ilabel(graph, arc);
        if (input < base) continue;
        keep(next, zarn_arc_next_state(graph, arc), join(key.second, wordOf(arc)),
             score - zarn_arc_weight(graph, arc) + frames[t][input - base] / 1024.0);
      }
    }
    cells = std::move(next);
  }
  std::map<std::string, double> strings;
  // Reserved arcs are followed only ahead of a frame, so a word on one behind the last frame is in
  // no string. Any state reached counts as an end, final or not.
  for (const auto& [key, score] : cells) {
    auto [it, added] = strings.emplace(key.second, score);
    if (!added) it->second = std::max(it->second, score);
  }
  // The map hands its strings over in alphabetical order, and the stable sort keeps that order
  // among equal scores.
  std::vector<std::pair<std::string, double>> sorted(strings.begin(), strings.end());
  std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

// The beams are opened wide and the penalties set to zero, so that a score is nothing but arc
// weights and frame scores and can be compared with allStrings. The none-of-the-above level is put
// so far down that it does not get in among the strings; the test that wants it there sets its
// own.
SearchPtr latticeSearch(zarn_trans& graph, const ModelNames& names, uint64_t n) {
  SearchPtr search(zarn_search_new(graph, nullptr, 0, 0, 0, 0, 0, 0, 1, &names, 10, nullptr, 0, 0, 0, n));
  search->abs_beam_width = 0;
  search->rel_beam_width = 1e30F;
  search->cross_word_penalty = 0;
  search->maxd_penalty = 0;
  search->mind_penalty = 0;
  search->lattice_beam = 1e9F;
  search->nota_frame_likelihood = -1e6F;
  return search;
}

std::vector<std::pair<std::string, float>> results(zarn_search& search) {
  std::vector<std::pair<std::string, float>> list;
  char text[1024];
  float score = 0;
  // The length of the list is not asked for: the first index that gives a code other than 0 ends
  // the loop.
  for (uint64_t i = 0; zarn_search_result_text(search, i, text, sizeof text) == 0; ++i) {
    EXPECT_EQ(zarn_search_result_score(search, i, score), 0U);
    list.emplace_back(text, score);
  }
  return list;
}

TEST(LvcsrLattice, TheNbestAreTheBestDistinctWordStrings) {
  const ModelNames names = modelNames(kModels);
  int checked = 0;
  // The seed sets the sizes too. Seed 7 gives a graph size of 6 + 2 = 8, 3 + 3 = 6 frames and n =
  // 2 + 3 = 5.
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    const LvcsrTables tables(kModels, 4);
    const RcPtr<dynatrans> graph = randomLvcsrGraph(seed, tables, 6 + seed % 5, kModels, 4);
    const auto frames = randomFrames(seed, 3 + seed % 4, kModels);
    const auto expected = allStrings(*graph, tables.base, frames);
    const uint64_t n = 2 + seed % 4;

    SearchPtr search = latticeSearch(*graph, names, n);
    zarn_search_seed(*search, *graph);
    TableFrames source(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) ASSERT_EQ(zarn_search_push_frame(*search, source), 0U);
    const auto got = results(*search);
    // A graph with fewer strings than n must give them all and nothing to fill up the rest.
    // Stopping here on a mismatch also keeps the loop below from reading past the expected list.
    ASSERT_EQ(got.size(), std::min<size_t>(n, expected.size()));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].second, expected[i].second, 1e-3) << i;
      // Strings of (nearly) equal scores may come in either order.
      if (i + 1 < got.size() && std::abs(expected[i].second - expected[i + 1].second) < 1e-3) continue;
      if (i > 0 && std::abs(expected[i].second - expected[i - 1].second) < 1e-3) continue;
      EXPECT_EQ(got[i].first, expected[i].first) << i;
    }
    // Counts the graphs that gave more than one string, as a single one says nothing about order.
    checked += got.size() > 1;

    // Silences shown change nothing where there are none: the ends then pass through "ε" instead of "</s>".
    SearchPtr shown = latticeSearch(*graph, names, n);
    // Set before the search is seeded, so that it holds for the whole utterance.
    shown->show_silence = 1;
    zarn_search_seed(*shown, *graph);
    TableFrames same(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*shown, same);
    const auto withSilence = results(*shown);
    ASSERT_EQ(withSilence.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(withSilence[i].second, got[i].second, 1e-3) << i;

    // Entry 0 is the single best.
    SearchPtr single = openSearch(*graph, names);
    // A search of its own without an n-best list is the second opinion here: the score of its best
    // token must be the score of entry 0.
    zarn_search_seed(*single, *graph);
    TableFrames again(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*single, again);
    if (!got.empty()) {
      EXPECT_NEAR(got[0].second, single->active->entries[0]->score, 1e-3);
    }
    zarn_search_set_graph(*search, *graph);
    zarn_token_list_clear(*search, *search->active);
    // With the active list cleared, no token may still be in use. One that was would be held by a
    // reference that was not given back.
    EXPECT_EQ(search->tokenPool->used(), 0U);
  }
  // At least 16 of the 30 seeds must have had an order to check, or the random graphs have become
  // too poor for the test to mean much.
  EXPECT_GT(checked, 15);
}

// The n shortest distinct strings as the public tools find them in a machine of output labels, as (words, cost).
std::vector<std::pair<std::string, double>> toolsNbest(const zarn_trans& t, const zarn_symtab& words, uint64_t n) {
  const TempDir dir;
  writeFile(dir / "t.att", numericAtt(t));
  // Removing the empty labels and making the machine deterministic leaves one path for each word
  // string, with its best cost, so that the n shortest paths are n different strings.
  const std::string text = runTool("fstcompile " + dir / "t.att" + " | fstrmepsilon | fstdeterminize | " +
                                   "fstshortestpath --unique --nshortest=" + std::to_string(n) + " | fstprint");
  // A tree of paths from its start, the first state printed.
  std::map<uint32_t, std::vector<std::tuple<uint32_t, uint32_t, double>>> arcs;
  std::map<uint32_t, double> finals;
  std::optional<uint32_t> start;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.empty()) continue;
    const auto from = static_cast<uint32_t>(std::stoul(parts[0]));
    if (!start) start = from;
    // An arc prints as source, target, input, output and a weight that is left out when it is 0; a
    // final state prints as its number and perhaps a weight. So "0 1 5 5 0.25" is an arc with word
    // 5 at a cost of 0.25, and "3" alone ends a path at no further cost.
    if (parts.size() >= 4) {
      arcs[from].emplace_back(std::stoul(parts[1]), std::stoul(parts[3]), parts.size() == 5 ? std::stod(parts[4]) : 0);
    } else {
      finals[from] = parts.size() == 2 ? std::stod(parts[1]) : 0;
    }
  }
  std::vector<std::pair<std::string, double>> paths;
  // A lambda has no name for itself inside its body, so it is passed along as self, and the return
  // type is written out because it is called before one could be deduced. The recursion ends
  // because the arcs form a tree.
  const auto walk = [&](const auto& self, uint32_t state, const std::string& text, double cost) -> void {
    if (const auto end = finals.find(state); end != finals.end()) paths.emplace_back(text, cost + end->second);
    // Looking up a leaf adds an empty list for it. Inserting into a std::map moves none of its
    // other entries, so the lists still being walked further up stay valid.
    for (const auto& [to, output, weight] : arcs[state]) {
      const std::string word = output == 0 ? "" : words.text(output);
      self(self, to, text.empty() ? word : word.empty() ? text : text + " " + word, cost + weight);
    }
  };
  if (start) walk(walk, *start, "", 0);
  // These are costs, so the smallest comes first, where allStrings puts the largest score first.
  std::ranges::stable_sort(paths, [](const auto& a, const auto& b) { return a.second < b.second; });
  return paths;
}

TEST(LvcsrLattice, TheNbestEqualTheToolsShortestDistinctPathsOfItsLattice) {
  const ModelNames names = modelNames(kModels);
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const LvcsrTables tables(kModels, 4);
    const RcPtr<dynatrans> graph = randomLvcsrGraph(seed, tables, 7 + seed % 4, kModels, 4);
    const auto frames = randomFrames(seed, 3 + seed % 3, kModels);
    const uint64_t n = 2 + seed % 3;
    SearchPtr search = latticeSearch(*graph, names, n);
    zarn_search_seed(*search, *graph);
    TableFrames source(kModels, frames);
    for (size_t t = 0; t < frames.size(); ++t) zarn_search_push_frame(*search, source);
    // Half end the utterance, so that the lists of the ending passes are part of the lattice.
    if (seed % 2) zarn_search_finish(*graph, *search, 0);
    const auto got = results(*search);
    // A graph can have no path as long as the utterance, and then there is no lattice result to
    // compare.
    if (got.empty()) continue;
    ASSERT_TRUE(search->lattice->graph);
    // Only the words matter to the tools, so the lattice is reduced to its outputs first. With the
    // inputs kept, one word string spoken through different models would count as several paths.
    const auto expected = toolsNbest(*zarn_project_output(*search->lattice->graph), *tables.outputs, n);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // A score is a negated cost, hence the sign.
      EXPECT_NEAR(got[i].second, -expected[i].second, 1e-3) << i;
      if (i + 1 < got.size() && std::abs(expected[i].second - expected[i + 1].second) < 1e-3) continue;
      if (i > 0 && std::abs(expected[i].second - expected[i - 1].second) < 1e-3) continue;
      EXPECT_EQ(got[i].first, expected[i].first) << i;
    }

    // The same search over the lattice as a transducer of its own.
    Vector<String> texts;
    Vector<float> scores;
    // got was copied out above, so it still holds the search's own results when the same search is
    // used again here.
    ASSERT_EQ(zarn_trans_nbest(*search->lattice->graph, *search, texts, scores), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(scores[i], got[i].second, 1e-3) << i;
  }
}

TEST(LvcsrLattice, NoneOfTheAboveEntersWhereItsLevelSays) {
  // Three words of three different scores, one frame each.
  const LvcsrTables tables(3, 3);
  RcPtr<dynatrans> graph = tables.graph();
  for (uint32_t w = 0; w < 3; ++w) graph->addArcIds(0, 1 + w, tables.model(w), tables.word(w), 0);
  const ModelNames names = modelNames(3);
  const auto run = [&](uint64_t n, float nota) {
    SearchPtr search = latticeSearch(*graph, names, n);
    search->nota_frame_likelihood = nota;
    zarn_search_seed(*search, *graph);
    // The one frame scores the words at -1, -2 and -3, since 1024 makes one unit. A level for one
    // frame is then the score of ".nota" itself.
    TableFrames frames(3, {{-1024, -2048, -3072}});
    zarn_search_push_frame(*search, frames);
    return results(*search);
  };
  using List = std::vector<std::pair<std::string, float>>;
  // -1.5 lies between w0 and w1. ".nota" takes up one of the three places, so w2 drops out.
  EXPECT_EQ(run(3, -1.5F), (List{{"w0", -1}, {".nota", -1.5F}, {"w1", -2}}));
  EXPECT_EQ(run(2, -0.5F), (List{{".nota", -0.5F}, {"w0", -1}}));
  // At -5 it comes behind both strings that fill the list and so does not appear.
  EXPECT_EQ(run(2, -5), (List{{"w0", -1}, {"w1", -2}}));
  EXPECT_EQ(run(4, -2.5F), (List{{"w0", -1}, {"w1", -2}, {".nota", -2.5F}, {"w2", -3}}));
}

TEST(LvcsrLattice, AnUtteranceThatCostsMoreThanTenThousandKeepsItsNbest) {
  const LvcsrTables tables(2, 2);
  RcPtr<dynatrans> graph = tables.graph();
  // Both costs lie above ten thousand, and so they are far from the 0 that the frame adds. They
  // are whole numbers that a float holds exactly, which is why the scores can be compared without
  // a margin.
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 12000);
  graph->addArcIds(0, 2, tables.model(1), tables.word(1), 15000);
  const ModelNames names = modelNames(2);
  SearchPtr search = latticeSearch(*graph, names, 3);
  zarn_search_seed(*search, *graph);
  TableFrames frames(2, {{0, 0}});
  zarn_search_push_frame(*search, frames);
  using List = std::vector<std::pair<std::string, float>>;
  // Three results were asked for and two exist. The free third place does not go to ".nota", whose
  // level lies far below both.
  EXPECT_EQ(results(*search), (List{{"w0", -12000}, {"w1", -15000}}));
}

TEST(LvcsrLattice, AnyTransducersNbestEndsUnseenWithSilencesShown) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  // Scores above the none-of-the-above level, which is 0 before any frame.
  t->addArc(0, 1, "a", "x", -2);
  t->addArc(0, 1, "b", "<s>", -1);
  t->addFinal(1);
  const LvcsrTables tables(1, 1);
  RcPtr<dynatrans> graph = tables.graph();
  const ModelNames names = modelNames(1);
  // This search is never seeded and gets no frames. It only lends its settings to the search over
  // t, whose weights of -2 and -1 become scores of 2 and 1.
  SearchPtr search = latticeSearch(*graph, names, 3);
  Vector<String> texts;
  Vector<float> scores;
  for (const int shown : {0, 1}) {
    // Both vectors are used again in the second round, so the equal contents also show that a call
    // replaces what they held and does not append to it.
    search->show_silence = shown;
    ASSERT_EQ(zarn_trans_nbest(*t, *search, texts, scores), 2U);
    // The projection's copy reads fillers as "ε"; the end that the search adds shows in neither case.
    EXPECT_EQ(texts, (Vector<String>{"x", ""})) << shown;
    EXPECT_EQ(scores, (Vector<float>{2, 1}));
  }
}

TEST(LvcsrLattice, FillersAndEmptyWordsNeverShow) {
  EXPECT_TRUE(zarn_is_filler_word("<s>"));
  EXPECT_TRUE(zarn_is_filler_word(".pau"));
  EXPECT_FALSE(zarn_is_filler_word(".nota"));
  EXPECT_FALSE(zarn_is_filler_word("w0"));
  // Each entry is in braces with its text in braces of its own, so that "a b" stays one item, and
  // every entry ends with a space, the last one too.
  const String text = zarn_nbest_format(std::vector<String>{"a b", ".nota"}, std::vector<float>{-1, -2}, 2);
  EXPECT_EQ(text, "N = 2\nnbest = {{a b} -1.000000} {{.nota} -2.000000} ");
}

TEST(LvcsrLattice, WritesItsLatticeOnlyWhenThereIsOne) {
  const LvcsrTables tables(1, 1);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  const ModelNames names = modelNames(1);
  SearchPtr plain = openSearch(*graph, names);
  // Having no n-best list and having had no utterance give the same code 18, so only the message
  // tells the two apart.
  const ZarnStatus none = writeLatticeAtt(*plain, "/tmp", "x.wav", 0);
  EXPECT_EQ(zarnCode(none), 18U);
  EXPECT_EQ(none.message(), "LVCSR search: no lattice without an n-best list");
  EXPECT_EQ(zarn_lattice_write_att(*plain, "/tmp", "x.wav", 0), 18U);
  SearchPtr search = latticeSearch(*graph, names, 2);
  // No utterance yet.
  EXPECT_EQ(writeLatticeAtt(*search, "/tmp", "x.wav", 0).message(), "LVCSR search: no lattice of this utterance");
  EXPECT_EQ(zarn_lattice_write_att(*search, "/tmp", "x.wav", 0), 18U);
}

TEST(LvcsrLattice, TheViewOfItsLatticeKeepsFillersThatTheCopyDrops) {
  const LvcsrTables tables(2, 1);
  // The filler is added to the same output table that holds w0, so that the graph can use it as an
  // ordinary word.
  const uint32_t filler = tables.outputs->add("<s>");
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), filler, 0);
  graph->addArcIds(1, 2, tables.model(1), tables.word(0), 0);
  const ModelNames names = modelNames(2);
  SearchPtr search = latticeSearch(*graph, names, 2);
  zarn_search_seed(*search, *graph);
  // The first frame favours the filler's model and the second that of w0, so after two frames the
  // best path carries both words.
  TableFrames frames(2, {{0, -9000}, {-9000, 0}});
  for (int t = 0; t < 2; ++t) zarn_search_push_frame(*search, frames);
  const TempDir dir;
  // The last argument chooses between the copy, 0, and the view, 1. The file takes the name of the
  // sound with ".att" in place of ".wav", as the reads below show.
  ASSERT_EQ(zarn_lattice_write_att(*search, dir.path().c_str(), "copy.wav", 0), 0U);
  ASSERT_EQ(zarn_lattice_write_att(*search, dir.path().c_str(), "view.wav", 1), 0U);
  EXPECT_EQ(readFile(dir / "copy.att").find("<s>"), std::string::npos);
  EXPECT_NE(readFile(dir / "view.att").find("<s>"), std::string::npos);
  EXPECT_NE(readFile(dir / "view.att").find("w0"), std::string::npos);
}

}  // namespace
}  // namespace vrn::test
