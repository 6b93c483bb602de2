// The search against a plain Viterbi model that has two whole tables, a whole history in every cell, and no pruning.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "search/spot/spotting.h"

namespace vrn::test {
namespace {

constexpr int kShortPenalty = -178;
constexpr int kLongPenalty = -96;

class PlainViterbi {
 public:
  struct Visit {
    size_t state;
    int begin;
    int scoreBefore;
  };
  struct Cell {
    int score;
    int held;  // Frames, as the search counts them when it next looks at the state.
    std::vector<Visit> visits;
  };

  explicit PlainViterbi(const SearchBuilder& graph) : graph_(graph), cells_(graph.states.size()) {
    for (size_t state = 0; graph.anchored && state < cells_.size(); ++state) {
      if (graph.states[state].entryScore) cells_[state] = fresh(state, 0);
    }
  }

  void step(const Vector<int16_t>& input) {
    const bool offsetMode = graph_.flags & kSearchOffsetMode;
    const bool relative = graph_.flags & kSearchBackgroundRelative;
    const int background = graph_.anchored ? 0 : input[input.size() - 3] >> 5;

    for (size_t state = 0; !graph_.anchored && !offsetMode && state < cells_.size(); ++state) {
      const std::optional<int16_t> entry = graph_.states[state].entryScore;
      if (entry && (!cells_[state] || cells_[state]->score < *entry)) cells_[state] = fresh(state, *entry);
    }

    std::vector<std::optional<Cell>> next(cells_.size());
    for (size_t state = 0; state < cells_.size(); ++state) {
      const SearchBuilder::State& own = graph_.states[state];
      const int bonus = relative ? own.model.scoreOffset : 0;
      next[state] = bestWayInto(state, bonus);
      if (!graph_.anchored && offsetMode && own.entryScore &&
          (!next[state] || next[state]->score < bonus + *own.entryScore)) {
        next[state] = fresh(state, bonus + *own.entryScore);
      }
      const int charge = offsetMode && !relative ? own.model.scoreOffset : background;
      if (next[state]) next[state]->score += (input[own.model.output] >> 5) - charge;
    }
    cells_ = next;
    ++frame_;
  }

  const std::optional<Cell>& cell(size_t state) const { return cells_[state]; }

  // The path into a state as segments that end where `labelsOf` gives a label.
  std::string segments(size_t last, int score, const auto& labelsOf) const {
    const std::vector<Visit>& visits = cells_[last]->visits;
    seglist list;
    Visit from = visits.front();
    for (size_t i = 0; i < visits.size(); ++i) {
      const Visit to = i + 1 < visits.size() ? visits[i + 1] : Visit{0, frame_, score};
      for (const std::string& label : labelsOf(graph_.states[visits[i].state])) {
        list.segments.push_back({.begin = static_cast<uint16_t>(from.begin),
                                 .end = static_cast<uint16_t>(to.begin),
                                 .score = to.scoreBefore - from.scoreBefore,
                                 .label = String(label)});
        from = to;
      }
    }
    return describe(&list);
  }

 private:
  Cell fresh(size_t state, int score) const { return {score, 1, {{state, frame_, 0}}}; }

  std::optional<Cell> bestWayInto(size_t state, int bonus) const {
    const auto rank = [&](size_t of) {
      const StateModel& model = graph_.states[of].model;
      return std::tuple(model.maxDur, model.output, model.minDur);
    };

    std::optional<Cell> best = cells_[state];
    size_t winner = state;
    if (best && best->held++ > graph_.states[state].model.maxDur) best->score += kLongPenalty;

    for (size_t from = 0; from < cells_.size(); ++from) {
      const SearchBuilder::State& left = graph_.states[from];
      const bool awake = frame_ > 0 || graph_.states[state].entryScore;
      if (!awake || !cells_[from] || std::ranges::count(left.successors, state) == 0) continue;

      Cell moved{cells_[from]->score, 1, cells_[from]->visits};
      moved.visits.push_back({state, frame_, moved.score});
      moved.score += std::max(0, left.model.minDur - cells_[from]->held) * kShortPenalty;
      if (left.flags & kStateExitBonus) moved.score += bonus;
      if (!(graph_.flags & kSearchOffsetMode)) moved.score += left.model.scoreOffset;
      if (!best || moved.score > best->score || (moved.score == best->score && rank(from) < rank(winner))) {
        best = moved;
        winner = from;
      }
    }
    return best;
  }

  const SearchBuilder& graph_;
  std::vector<std::optional<Cell>> cells_;
  int frame_ = 0;
};

class RandomGraph : public Spotting {
 public:
  explicit RandomGraph(unsigned seed) : random_(seed) {
    constexpr uint16_t kModes[] = {kSearchOffsetMode, kSearchOffsetMode | kSearchBackgroundRelative, 0};
    builder.flags = kModes[seed % 3];
    const int count = between(3, 9);
    for (int index = 0; index < count; ++index) addState(index, count, seed % 2);
  }

  // Coarse scores, so that ties are common.
  void randomizeInput() {
    for (int16_t& score : frames.input) score = static_cast<int16_t>(between(-3, 0) * 1024 + between(0, 31));
  }

  int between(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }

 private:
  void addState(int index, int count, bool withLoops) {
    const auto output = static_cast<uint16_t>(between(1, 6));
    const auto minDur = static_cast<uint8_t>(between(1, 3));
    const auto maxDur = static_cast<uint8_t>(minDur + between(0, 4));
    SearchBuilder::State state{.model = {minDur, maxDur, output, output, static_cast<int16_t>(between(-3, 0) * 32)}};
    state.flags = between(0, 1) ? kStateExitBonus : 0;
    state.isFinal = index == count - 1 || between(0, 4) == 0;
    if (index == 0 || between(0, 4) == 0) state.entryScore = between(-2, 0) * 32;
    if (state.isFinal || between(0, 3) == 0) state.words = {"w" + std::to_string(index)};
    if (state.isFinal || between(0, 1) == 0) state.phones = {std::string(namesPhoneName(*names, output))};
    for (int to = withLoops ? 0 : index; to < count; ++to) {
      if (to != index && (to == index + 1 || between(0, 5) == 0)) state.successors.push_back(to);
    }
    builder.states.push_back(state);
  }

  std::mt19937 random_;
};

template <typename List>
void expectSamePath(const RandomGraph& graph, const PlainViterbi& plain, size_t last, int score, const List* words,
                    const List* phones, const List* states) {
  using State = SearchBuilder::State;
  EXPECT_EQ(words->totalScore, score);
  EXPECT_EQ(describe(words), plain.segments(last, score, [](const State& state) { return state.words; }));
  if (!graph.search->reports(ResultFlag::States)) return;
  EXPECT_EQ(describe(phones), plain.segments(last, score, [](const State& state) { return state.phones; }));
  EXPECT_EQ(describe(states), plain.segments(last, score, [&](const State& state) {
    return std::vector{std::string(namesStateName(*graph.names, state.model.output))};
  }));
}

// Words alone have 16-bit links; every fifth table is fixed, and large.
SearchSettings settingsFor(unsigned seed) {
  SearchSettings settings = usualSettings(ListeningDelay::ofMs(0));
  settings.relBeam = settings.absBeam = 5000;
  if (seed % 7 < 2) settings.resultFlags = {};
  if (seed % 5 == 0) settings.traceTableSize = 5000;
  return settings;
}

TEST(SpotSearch, EqualsAPlainViterbiInScoresBoundariesAndHits) {
  int hits = 0;
  for (unsigned seed = 0; seed < 150 && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    RandomGraph graph(seed);
    searchfV& search = graph.start(settingsFor(seed));
    const std::vector<uint32_t> numbers = graph.builder.numbering();
    PlainViterbi plain(graph.builder);

    for (int frame = 0; frame < 60; ++frame) {
      graph.randomizeInput();
      plain.step(graph.frames.input);
      searchProcessFrame(search);

      std::optional<size_t> best;
      for (size_t state = 0; state < numbers.size(); ++state) {
        if (!plain.cell(state)) continue;
        const int score = plain.cell(state)->score;
        ASSERT_EQ(search.state().paths[numbers[state]].score, score) << "frame " << frame << ", state " << state;
        if (graph.builder.states[state].isFinal && score > (best ? plain.cell(*best)->score : 0)) best = state;
      }

      const SpotHit hit = searchGetResult(search);
      ASSERT_EQ(bool(hit), best.has_value());
      if (hit) expectSamePath(graph, plain, *best, plain.cell(*best)->score, hit.words, hit.phones, hit.states);
      hits += bool(hit);
    }
  }
  EXPECT_GT(hits, 1000);
}

TEST(SpotSearch, AlignsAsAPlainViterbiDoesWhenAnchored) {
  for (unsigned seed = 0; seed < 100 && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    RandomGraph graph(seed);
    graph.builder.anchored = true;
    searchfV& search = graph.start(settingsFor(seed));
    PlainViterbi plain(graph.builder);
    for (int frame = graph.between(10, 40); frame > 0; --frame) {
      graph.randomizeInput();
      plain.step(graph.frames.input);
      searchProcessFrame(search);
    }

    // Asked again and again, the search gives every final state once: the best first, and of equals the last.
    std::vector<std::pair<int, size_t>> ranking;
    for (size_t state = 0; state < graph.builder.states.size(); ++state) {
      if (!graph.builder.states[state].isFinal) continue;
      const int missing = std::max(0, graph.builder.states[state].model.minDur - plain.cell(state)->held);
      ranking.emplace_back(plain.cell(state)->score + missing * kShortPenalty, state);
    }
    std::ranges::sort(ranking, std::greater());
    for (const auto& [score, state] : ranking) {
      const Alignment found = searchGetResultAt(search, 0);
      ASSERT_TRUE(found);
      EXPECT_EQ(found.score, score);
      expectSamePath(graph, plain, state, score, found.words.get(), found.phones.get(), found.states.get());
    }
    EXPECT_FALSE(searchGetResultAt(search, 0));
  }
}

// Under the address sanitizer and the time limit this also shows that no path is left with a freed node.
TEST(SpotSearch, KeepsItsPathsWholeInATableThatIsTooSmall) {
  uint32_t collections = 0;
  for (unsigned seed = 0; seed < 120; seed += 2) {
    RandomGraph graph(seed);
    SearchSettings settings = usualSettings(ListeningDelay::ofMs(0));
    settings.traceTableSize = 1;
    settings.alternateFrames = seed % 8 == 0;
    searchfV& search = graph.start(settings);
    for (int frame = 0; frame < 100; ++frame) {
      graph.randomizeInput();
      searchProcessFrame(search);
      const SpotHit hit = searchGetResult(search);
      if (!hit) continue;
      for (const BorrowedSeglist* list : {hit.words, hit.phones, hit.states}) {
        int sum = 0;
        uint16_t reached = hit.words->beginFrame();
        for (const BorrowedSegment& segment : list->segments) {
          ASSERT_EQ(segment.begin, reached) << seed;
          ASSERT_LE(segment.begin, segment.end) << seed;
          reached = segment.end;
          sum += segment.score;
        }
        ASSERT_EQ(reached, search.frame()) << seed;
        ASSERT_EQ(sum, hit.words->totalScore) << seed;
      }
    }
    collections += search.state().gcCount;
  }
  EXPECT_GT(collections, 100u);
}

}  // namespace
}  // namespace vrn::test
