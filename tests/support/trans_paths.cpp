/*
 * Lists by exhaustive search what a transducer reads and writes, compares two such lists, makes
 * random transducers to list, and finds the least cost from a state to an end. The listing works
 * on configurations of a state with the input and output words so far, and queues one again
 * whenever a cheaper way to it turns up. Final states become pairs only after the queue has run
 * dry, when the costs are settled. The word limit bounds the number of configurations, so cycles
 * that add words stop by themselves.
 */
#include "support/trans_paths.h"

#include <deque>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "zarn/graph/walk.h"

namespace vrn::test {
namespace {

// Counts configurations taken from the queue, not arcs. A listing that passes it fails the test
// and comes back empty.
constexpr size_t kMostRelaxations = 2'000'000;

// A null text gives no words, and "ε" is dropped wherever it stands: "x ε y" gives x and y.
std::vector<std::string> wordsOf(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;) {
    if (word != "ε") words.push_back(word);
  }
  return words;
}

// Puts a blank only between words, never at an end, because wordCount counts blanks and the texts
// serve as map keys.
std::string joined(const std::string& words, const std::vector<std::string>& more) {
  std::string result = words;
  for (const std::string& word : more) result += (result.empty() ? "" : " ") + word;
  return result;
}

size_t wordCount(const std::string& words) {
  return words.empty() ? 0 : static_cast<size_t>(std::count(words.begin(), words.end(), ' ')) + 1;
}

}  // namespace

PathList listPaths(const zarn_trans& t, PathOptions options) {
  using Config = std::tuple<uint32_t, std::string, std::string>;
  std::map<Config, double> best;
  std::deque<Config> work;
  // Takes a configuration only if it is within the word limit and is new or strictly cheaper. With
  // 1.5 on record, an arrival at 1.5 is dropped, while one at 1.25 is stored and queued again so
  // that its successors get the lower cost too. Dropping equal costs is what ends cycles that are
  // free and add no words.
  const auto relax = [&](Config config, double cost) {
    if (wordCount(std::get<1>(config)) > options.maxWords || wordCount(std::get<2>(config)) > options.maxWords) return;
    const auto [at, added] = best.emplace(config, cost);
    if (!added && at->second <= cost) return;
    at->second = cost;
    work.push_back(std::move(config));
  };
  for (const uint32_t start : zarn_start_states(t)) relax({start, "", ""}, 0);

  size_t relaxations = 0;
  while (!work.empty()) {
    if (++relaxations > kMostRelaxations) {
      ADD_FAILURE() << "the path list does not settle: a cycle of negative cost?";
      return {};
    }
    // This has to be a copy: pop_front destroys the queued element, and the names bound below are
    // used while relax pushes more.
    const Config config = work.front();
    work.pop_front();
    // Read now rather than when queued, so a configuration that waits twice is expanded with its
    // best cost both times.
    const double cost = best.at(config);
    const auto& [state, input, output] = config;
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      const std::string in = zarn_arc_ilabel_text(t, arc);
      const bool inputs = options.sides != PathSides::OutputOnly;
      const bool outputs = options.sides != PathSides::InputOnly;
      // A side that is not kept stays empty, so paths that differ only there merge and its words
      // do not count toward the limit.
      relax({zarn_arc_next_state(t, arc), in == "ε" || !inputs ? input : joined(input, {in}),
             outputs ? joined(output, wordsOf(zarn_arc_olabel_text(t, arc))) : output},
            cost + zarn_arc_weight(t, arc));
    }
  }

  PathList paths;
  for (const auto& [config, cost] : best) {
    const auto& [state, input, output] = config;
    if (!zarn_is_final(t, state)) continue;
    const bool finalOutput = options.finalOutputs && options.sides != PathSides::InputOnly;
    const std::string out = finalOutput ? joined(output, wordsOf(zarn_final_output(t, state))) : output;
    // The final words come on top of those of the arcs, so the limit is checked again: "x y" with
    // a final "w v" has 4 words and is left out at a limit of 3.
    if (wordCount(out) > options.maxWords) continue;
    const double total = cost + (options.finalWeights ? zarn_final_weight(t, state) : 0.0);
    std::pair<std::string, std::string> pair{input, out};
    if (options.sides == PathSides::InputOnly) pair.second = input;
    if (options.sides == PathSides::OutputOnly) pair.first = out;
    // Several final states can give the same pair; the cheapest total stays.
    const auto [at, added] = paths.emplace(std::move(pair), total);
    if (!added) at->second = std::min(at->second, total);
  }
  return paths;
}

testing::AssertionResult samePaths(const PathList& expected, const PathList& actual, double tolerance) {
  for (const auto& [pair, cost] : expected) {
    const auto found = actual.find(pair);
    if (found == actual.end()) {
      return testing::AssertionFailure() << "missing [" << pair.first << "] -> [" << pair.second << "] / " << cost;
    }
    if (std::abs(found->second - cost) > tolerance) {
      return testing::AssertionFailure() << "[" << pair.first << "] -> [" << pair.second << "] costs " << found->second
                                         << ", not " << cost;
    }
  }
  for (const auto& [pair, cost] : actual) {
    if (!expected.contains(pair)) {
      return testing::AssertionFailure() << "extra [" << pair.first << "] -> [" << pair.second << "] / " << cost;
    }
  }
  return testing::AssertionSuccess() << expected.size() << " paths";
}

RcPtr<dynatrans> randomTransducer(uint32_t seed, RandomShape shape) {
  std::mt19937 random(seed);
  // Uniform in 0..n-1, so n must not be 0. With extraStarts the shape therefore needs at least two
  // states.
  const auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
  const std::vector<const char*> inputs = {"ε", "a", "b", "c"};
  std::vector<const char*> outputs = {"ε", "x", "y", "z"};
  if (shape.multiWordOutputs) outputs.push_back("x y");
  // From 0 to 2 in steps of 0.25. No weight is negative, so going round a cycle never makes a path
  // cheaper.
  const auto weight = [&] { return static_cast<float>(pick(9)) / 4; };

  RcPtr<dynatrans> t = zarn_dynatrans_new();
  // A chain through every state, so that all are reached, and a way back to the start.
  for (uint32_t state = 0; state + 1 < shape.states; ++state) {
    zarn_add_arc(*t, state, state + 1, inputs[1 + pick(3)], outputs[pick(outputs.size())], weight());
  }
  zarn_add_arc(*t, shape.states - 1, 0, inputs[pick(4)], outputs[1 + pick(outputs.size() - 1)], weight());
  // The chain and the way back have already used as many arcs as there are states. With 6 states
  // and 12 arcs, 6 more are drawn here; with fewer arcs than states, none.
  for (uint32_t arc = shape.states; arc < shape.arcs; ++arc) {
    const uint32_t from = pick(shape.states);
    const uint32_t to = pick(shape.states);
    // An arc that reads nothing never leads back to its own state, so that no path is endless and free.
    const char* input = inputs[from == to ? 1 + pick(3) : pick(4)];
    zarn_add_arc(*t, from, to, input, outputs[pick(outputs.size())], weight());
  }
  for (uint32_t state = 1; state < shape.states; ++state) {
    if (pick(3) != 0) continue;
    zarn_add_final(*t, state);
    zarn_set_final_weight(*t, state, weight());
    if (shape.finalOutputs && pick(2) == 0) zarn_set_final_output(*t, state, pick(2) ? "w" : "w v");
  }
  // Final whatever was drawn above, so the chain leads to at least one end.
  zarn_add_final(*t, shape.states - 1);
  if (shape.extraStarts) {
    zarn_remove_start(*t, 0);
    zarn_add_start(*t, 1 + pick(shape.states - 1));
    zarn_add_start(*t, shape.states / 2);
  }
  return t;
}

// Starts from the final weights and passes over the arcs until a whole pass improves nothing. A
// cycle of negative cost would improve forever, so there must be none.
std::map<uint32_t, double> costsToEnd(const zarn_trans& t) {
  std::map<uint32_t, double> distance;
  for (const uint32_t f : zarn_final_states(t)) distance[f] = zarn_final_weight(t, f);
  for (bool changed = true; changed;) {
    changed = false;
    for (const uint32_t state : zarn_reachable_states(t)) {
      for (const uint32_t arc : zarn_arcs_out(t, state)) {
        const auto next = distance.find(zarn_arc_next_state(t, arc));
        if (next == distance.end()) continue;
        const double d = next->second + zarn_arc_weight(t, arc);
        const auto at = distance.find(state);
        // The margin keeps rounding errors from counting as progress, which could prolong the
        // loop.
        if (at == distance.end() || d < at->second - 1e-6) {
          distance[state] = d;
          changed = true;
        }
      }
    }
  }
  return distance;
}

}  // namespace vrn::test
