// Graphs, frames and an exhaustive Viterbi for the tests of the LVCSR search.
#pragma once

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/lvcsr/search.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::test {

// Input labels: "ε", "εL", the markers "ε#0" to "ε#3", then the models "0" to "models - 1" from the numeric base on.
struct LvcsrTables {
  RcPtr<zarn_symtab> inputs;
  RcPtr<zarn_symtab> outputs;
  uint32_t base = 0;

  explicit LvcsrTables(uint32_t models, uint32_t words = 0)
      : inputs(zarn_symtab_new(64)), outputs(zarn_symtab_new(64)) {
    for (int i = 0; i < 4; ++i) inputs->add("\xCE\xB5#" + std::to_string(i));
    base = static_cast<uint32_t>(inputs->count());
    inputs->setNumericBase(base);
    for (uint32_t m = 0; m < models; ++m) inputs->add(std::to_string(m));
    for (uint32_t w = 0; w < words; ++w) outputs->add("w" + std::to_string(w));
  }
  uint32_t model(uint32_t m) const { return base + m; }
  uint32_t marker(uint32_t i) const { return 2 + i; }
  uint32_t word(uint32_t w) const { return 2 + w; }
  RcPtr<dynatrans> graph() const { return zarn_dynatrans_new(inputs.get(), outputs.get()); }
};

inline ModelNames modelNames(uint32_t states, uint32_t extras = 0, std::vector<std::string> extraNames = {}) {
  ModelNames names;
  names.states = states;
  names.extras = extras;
  for (uint32_t i = 0; i < states; ++i) names.names.emplace_back(("s" + std::to_string(i)).c_str());
  for (const std::string& name : extraNames) names.names.emplace_back(name.c_str());
  while (names.names.size() < states + extras) names.names.emplace_back("x");
  return names;
}

// Frames of float scores, handed over in Q10 as a net would.
class TableFrames final : public FrameSource {
 public:
  TableFrames(uint32_t outputs, std::vector<std::vector<int16_t>> frames)
      : outputs_(outputs), frames_(std::move(frames)) {}
  uint32_t outputs() const override { return outputs_; }
  void fill(std::span<int16_t> scores, std::span<const uint8_t> /*mask*/) override {
    const std::vector<int16_t>& frame = frames_[next_++ % frames_.size()];
    std::copy_n(frame.begin(), std::min(frame.size(), scores.size()), scores.begin());
  }
  size_t given() const { return next_; }

 private:
  uint32_t outputs_;
  std::vector<std::vector<int16_t>> frames_;
  size_t next_ = 0;
};

inline std::vector<std::vector<int16_t>> randomFrames(uint32_t seed, size_t count, uint32_t models) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> score(-6000, 0);
  std::vector<std::vector<int16_t>> frames(count, std::vector<int16_t>(models));
  for (auto& frame : frames) {
    for (int16_t& value : frame) value = static_cast<int16_t>(score(random));
  }
  return frames;
}

using SearchPtr = Owned<zarn_search>;

// A search without limits or penalties, as the exhaustive one has none.
inline SearchPtr openSearch(zarn_trans& graph, const ModelNames& names, uint64_t budget = 0, int threaded = 0) {
  ZarnOr<SearchPtr> made = makeSearchInBudget(graph, nullptr, budget, 1.0F, &names, 10, nullptr, 0, threaded, 1);
  EXPECT_TRUE(made.ok()) << made.status().message();
  if (!made.ok()) return nullptr;
  SearchPtr search = std::move(*made);
  search->abs_beam_width = 0;
  search->rel_beam_width = 1e30F;
  search->cross_word_penalty = 0;
  search->maxd_penalty = 0;
  search->mind_penalty = 0;
  return search;
}

inline std::string bestWords(zarn_search& search) {
  if (search.active->count == 0) return "<none>";
  char text[4096];
  EXPECT_TRUE(writePathWordsText(*search.graph, *search.active->entries[0], 0, text, sizeof text).ok());
  zarn_result_filter_words(text);
  return text;
}

// The best path of exactly `frames.size()` frames through the graph, in double precision, as a model-level Viterbi:
// a path stands in the target state of an emitting arc, stays there for any number of frames, and moves on through
// reserved arcs (which must form no cycle) to the next emitting arc. A state is entered by emitting arcs of one model,
// or by reserved arcs only.
struct ViterbiResult {
  double score = -std::numeric_limits<double>::infinity();
  std::string words;
};

inline ViterbiResult exhaustiveViterbi(const zarn_trans& graph, uint32_t base,
                                       const std::vector<std::vector<int16_t>>& frames) {
  const auto n = static_cast<uint32_t>(zarn_num_states(graph));
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  struct Cell {
    double score = kNone;
    std::string words;
  };
  const auto wordOf = [&](uint32_t arc) {
    const uint32_t output = zarn_arc_olabel(graph, arc);
    return output == 0 ? std::string() : std::string(zarn_arc_olabel_text(graph, arc));
  };
  const auto join = [](const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + " " + b;
  };
  // From cells standing in states (before the frame), every emitting arc reached through reserved arcs.
  const auto advance = [&](std::vector<Cell> from, const std::vector<int16_t>& frame, bool stay) {
    std::vector<Cell> next(n);
    if (stay) {
      for (uint32_t s = 0; s < n; ++s) {
        if (from[s].score == kNone) continue;
        // A state is entered only by arcs of its one model.
        for (const uint32_t arc : zarn_arcs_in(graph, s)) {
          if (zarn_arc_ilabel(graph, arc) < base) continue;
          next[s] = {from[s].score + frame[zarn_arc_ilabel(graph, arc) - base] / 1024.0, from[s].words};
          break;
        }
      }
    }
    // Reserved arcs form no cycle, so relaxing them until nothing changes closes them.
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t s = 0; s < n; ++s) {
        if (from[s].score == kNone) continue;
        for (const uint32_t arc : zarn_arcs_out(graph, s)) {
          if (zarn_arc_ilabel(graph, arc) >= base) continue;
          const uint32_t to = zarn_arc_next_state(graph, arc);
          const double score = from[s].score - zarn_arc_weight(graph, arc);
          if (score > from[to].score) {
            from[to] = {score, join(from[s].words, wordOf(arc))};
            changed = true;
          }
        }
      }
    }
    for (uint32_t s = 0; s < n; ++s) {
      if (from[s].score == kNone) continue;
      for (const uint32_t arc : zarn_arcs_out(graph, s)) {
        const uint32_t input = zarn_arc_ilabel(graph, arc);
        if (input < base) continue;
        const uint32_t to = zarn_arc_next_state(graph, arc);
        const double scored = from[s].score - zarn_arc_weight(graph, arc) + frame[input - base] / 1024.0;
        if (scored > next[to].score) next[to] = {scored, join(from[s].words, wordOf(arc))};
      }
    }
    return next;
  };
  std::vector<Cell> cells(n);
  for (const uint32_t start : zarn_start_states(graph)) cells[start] = {0, ""};
  // Before the first frame, paths stand in the start states; none is on an emitting arc yet.
  for (size_t t = 0; t < frames.size(); ++t) {
    std::vector<Cell> inside = cells;
    if (t > 0) {
      // Tokens stand on emitting arcs; they may stay, or go on.
      cells = advance(inside, frames[t], true);
    } else {
      cells = advance(inside, frames[t], false);
    }
  }
  ViterbiResult best;
  for (const Cell& cell : cells) {
    if (cell.score > best.score) best = {cell.score, cell.words};
  }
  return best;
}

// A random graph of the kind the exhaustive Viterbi reads: state s > 0 is entered by arcs of model s mod `models`
// only, or by reserved arcs only, which lead from lower to higher states; some arcs carry words.
inline RcPtr<dynatrans> randomLvcsrGraph(uint32_t seed, const LvcsrTables& tables, uint32_t states, uint32_t models,
                                         uint32_t words) {
  std::mt19937 random(seed);
  RcPtr<dynatrans> graph = tables.graph();
  std::uniform_real_distribution<float> weight(0, 3);
  std::uniform_int_distribution<uint32_t> pick(0, states - 1);
  std::vector<bool> reserved(states, false);
  for (uint32_t s = 1; s < states; ++s) reserved[s] = s % 4 == 3;
  const auto outputOf = [&] { return random() % 3 == 0 ? tables.word(static_cast<uint32_t>(random() % words)) : 0U; };
  // Every state can be reached from the one before, and most have a few more arcs in.
  for (uint32_t to = 1; to < states; ++to) {
    const uint32_t ins = 1 + static_cast<uint32_t>(random() % 3);
    for (uint32_t k = 0; k < ins; ++k) {
      uint32_t from = k == 0 ? to - 1 : pick(random);
      if (reserved[to]) {
        if (from >= to) from = to - 1;
        const uint32_t input = random() % 2 ? 0 : tables.marker(static_cast<uint32_t>(random() % 4));
        graph->addArcIds(from, to, input, outputOf(), weight(random));
      } else {
        graph->addArcIds(from, to, tables.model(to % models), outputOf(), weight(random));
      }
    }
  }
  // Loops back, through emitting arcs only.
  for (uint32_t k = 0; k < states / 2; ++k) {
    const uint32_t from = pick(random);
    const uint32_t to = 1 + pick(random) % (states - 1);
    if (!reserved[to]) graph->addArcIds(from, to, tables.model(to % models), outputOf(), weight(random));
  }
  graph->addFinal(states - 1);
  return graph;
}

}  // namespace vrn::test
