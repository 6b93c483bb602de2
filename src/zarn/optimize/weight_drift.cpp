#include "zarn/optimize/weight_drift.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/base/maps.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/push.h"

namespace vrn {
namespace {

struct Step {
  uint32_t label;  // 0 for an "ε" input.
  uint32_t target;
  float weight;
};

// The possible arcs of each operand state, by input label, read once.
class ArcsByLabel {
 public:
  explicit ArcsByLabel(const zarn_trans& t) : t_(t) {}

  const Vector<Step>& of(uint32_t state) {
    auto known = steps_.find(state);
    if (known != steps_.end()) return known->second;
    Vector<Step> steps;
    for (const uint32_t arc : zarn_arcs_out(t_, state)) {
      const float weight = zarn_arc_weight(t_, arc);
      if (!(weight < kInfiniteCost)) continue;
      const uint32_t label = isEpsilonLabel(zarn_arc_ilabel_text(t_, arc)) ? 0 : zarn_arc_ilabel(t_, arc);
      steps.push_back({label, zarn_arc_next_state(t_, arc), weight});
    }
    // Of two arcs with one label and one target a subset only ever pays the cheaper.
    std::ranges::sort(steps, [](const Step& a, const Step& b) {
      return std::tie(a.label, a.target, a.weight) < std::tie(b.label, b.target, b.weight);
    });
    const auto twins = std::ranges::unique(
        steps, [](const Step& a, const Step& b) { return a.label == b.label && a.target == b.target; });
    steps.erase(twins.begin(), twins.end());
    return steps_.emplace(state, std::move(steps)).first->second;
  }

 private:
  const zarn_trans& t_;
  HashMap<uint32_t, Vector<Step>> steps_;
};

struct Edge {
  uint32_t to;
  float cost;
  bool reads;  // Both sides read one input; otherwise one side takes an "ε" input arc alone.
};

// The graph of pairs, each pair numbered as met, with its edges.
struct PairGraph {
  Vector<Vector<Edge>> edges;
};

std::optional<PairGraph> pairsOf(const zarn_trans& t, size_t mostPairs) {
  ArcsByLabel arcs(t);
  HashMap<uint64_t, uint32_t> number;
  Vector<uint64_t> pairs;
  PairGraph graph;
  const auto id = [&](uint32_t left, uint32_t right) {
    const uint64_t key = (uint64_t{left} << 32) | right;
    const auto [at, added] = number.emplace(key, static_cast<uint32_t>(pairs.size()));
    if (added) {
      pairs.push_back(key);
      graph.edges.emplace_back();
    }
    return at->second;
  };
  const std::span<const uint32_t> starts = zarn_start_states(t);
  for (const uint32_t a : starts) {
    for (const uint32_t b : starts) id(a, b);
  }
  for (size_t next = 0; next < pairs.size(); ++next) {
    if (pairs.size() > mostPairs) return std::nullopt;
    const auto left = static_cast<uint32_t>(pairs[next] >> 32);
    const auto right = static_cast<uint32_t>(pairs[next]);
    const Vector<Step>& lefts = arcs.of(left);
    const Vector<Step>& rights = arcs.of(right);
    Vector<Edge> out;
    for (const Step& l : lefts) {
      if (l.label == 0) out.push_back({id(l.target, right), l.weight, false});
    }
    for (const Step& r : rights) {
      if (r.label == 0) out.push_back({id(left, r.target), -r.weight, false});
    }
    auto r = rights.begin();
    for (const Step& l : lefts) {
      if (l.label == 0) continue;
      while (r != rights.end() && r->label < l.label) ++r;
      for (auto same = r; same != rights.end() && same->label == l.label; ++same) {
        out.push_back({id(l.target, same->target), l.weight - same->weight, true});
      }
    }
    graph.edges[next] = std::move(out);
  }
  return graph;
}

// Tarjan's components, on a stack of its own.
Vector<uint32_t> componentsOf(const PairGraph& graph) {
  constexpr uint32_t kNone = UINT32_MAX;
  const size_t n = graph.edges.size();
  Vector<uint32_t> order(n, kNone);
  Vector<uint32_t> low(n, 0);
  Vector<uint32_t> component(n, kNone);
  Vector<uint32_t> stack;
  Vector<std::pair<uint32_t, size_t>> frames;
  uint32_t counter = 0;
  uint32_t components = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (order[root] != kNone) continue;
    frames.push_back({root, 0});
    order[root] = low[root] = counter++;
    stack.push_back(root);
    while (!frames.empty()) {
      auto& [at, next] = frames.back();
      if (next < graph.edges[at].size()) {
        const uint32_t to = graph.edges[at][next++].to;
        if (order[to] == kNone) {
          order[to] = low[to] = counter++;
          stack.push_back(to);
          frames.push_back({to, 0});
        } else if (component[to] == kNone) {
          low[at] = std::min(low[at], order[to]);
        }
        continue;
      }
      const uint32_t done = at;
      frames.pop_back();
      if (low[done] == order[done]) {
        uint32_t member = kNone;
        do {
          member = stack.back();
          stack.pop_back();
          component[member] = components;
        } while (member != done);
        ++components;
      }
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
    }
  }
  return component;
}

}  // namespace

// Within one component every loop costs 0 exactly when each pair can be given a potential that every edge inside the
// component raises by its cost. Only edges that read input are held to it: an "ε" arc taken by one side alone is how a
// pair is reached, and a loop of them reads nothing, so the ε-closure of a subset keeps only its cheapest turn.
std::optional<bool> zarn_weights_drift(const zarn_trans& t, size_t mostPairs, float tolerance) {
  const std::optional<PairGraph> graph = pairsOf(t, mostPairs);
  if (!graph) return std::nullopt;
  const Vector<uint32_t> component = componentsOf(*graph);
  const size_t n = graph->edges.size();
  Vector<double> potential(n, 0);
  Vector<uint8_t> placed(n, 0);
  Vector<uint32_t> work;
  for (uint32_t root = 0; root < n; ++root) {
    if (placed[root] != 0) continue;
    placed[root] = 1;
    work.push_back(root);
    while (!work.empty()) {
      const uint32_t at = work.back();
      work.pop_back();
      for (const Edge& edge : graph->edges[at]) {
        if (!edge.reads || component[edge.to] != component[at]) continue;
        const double expected = potential[at] + edge.cost;
        if (placed[edge.to] == 0) {
          placed[edge.to] = 1;
          potential[edge.to] = expected;
          work.push_back(edge.to);
        } else if (std::fabs(potential[edge.to] - expected) > tolerance) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace vrn
