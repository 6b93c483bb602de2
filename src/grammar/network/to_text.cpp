// An expression is found by giving each node a text and fusing nodes, in series, in parallel and around one that can be
// skipped, until one is left. Where nothing can be fused, a node is split so that something can.
#include "grammar/network/to_text.h"

#include "grammar/network/cycles.h"
#include "grammar/network/merge.h"

namespace vrn {
namespace {

// Splitting can take exponential time and space. A pronunciation comes nowhere near these.
constexpr size_t kMaxSplitCopies = 4096;
constexpr size_t kMaxSplitText = size_t{1} << 20;

// Phones of one name read the same, whatever their durations and attributes.
void fuseParallelDuplicates(grammarGraph& graph) {
  NodeMerger merger(graph);
  for (uint32_t keep = 0; keep < graph.nodeCount(); ++keep) {
    for (uint32_t drop = keep + 1; drop < graph.nodeCount() && !merger.isGone(keep); ++drop) {
      const grammarNode& a = graph.nodes[keep];
      const grammarNode& b = graph.nodes[drop];
      if (merger.isGone(drop) || a.flags != b.flags || a.name != b.name) continue;
      if (a.pred == b.pred || a.succ == b.succ) merger.absorb(keep, drop);
    }
  }
  merger.finish();
}

void graphPrepareForExpression(grammarGraph& graph) {
  graphDeleteNodesIf(graph, [&](uint32_t node) { return !graph.nodes[node].isPhone(); });
  graphMergePhones(graph);
  if (graphBreakCycles(graph) != 0) {
    graphDeleteLooseEnds(graph);
    graphMergePhones(graph);
  }
  fuseParallelDuplicates(graph);
  graphMergePhones(graph);
}

// Whether `longer` is `shorter` with `extra` put in somewhere.
bool isWithExtra(const ArcList& longer, const ArcList& shorter, uint32_t extra) {
  if (longer.size() != shorter.size() + 1) return false;
  ArcList rest = longer;
  std::erase(rest, extra);
  return rest == shorter;
}

String joinAlternatives(const String& a, const String& b) {
  if (a == b) return a;
  const auto asSigned = [](char c) { return static_cast<signed char>(c); };
  return std::ranges::lexicographical_compare(a, b, {}, asSigned, asSigned) ? a + " | " + b : b + " | " + a;
}

// Works on a network without cycles.
class Reduction {
 public:
  Reduction(grammarGraph& graph, const Names& names) : graph_(graph), nodes_(graph.nodes) {
    for (const grammarNode& node : nodes_) texts_.emplace_back(namesPhoneName(names, node.name));
  }

  std::optional<String> run() {
    while (nodes_.size() > 1) {
      const size_t before = nodes_.size();
      graphMergeAlternatives();
      graphMergeOptional();
      mergeSeries();
      if (nodes_.size() == before && !graphSplitForExpression()) return std::nullopt;
    }
    if (nodes_.empty()) return std::nullopt;
    return std::move(texts_.front());
  }

 private:
  // `keep` gets the text and takes over the successors of `drop`. Returns its new index.
  uint32_t graphFuseNext(uint32_t keep, uint32_t drop, String text) {
    texts_[keep] = std::move(text);
    nodes_[keep].succ = nodes_[drop].succ;
    for (const uint32_t to : nodes_[keep].succ) {
      if (!isMarker(to) && !arcListHas(nodes_[to].pred, keep)) std::ranges::replace(nodes_[to].pred, drop, keep);
    }
    graphDeleteNode(graph_, drop);
    texts_.erase(texts_.begin() + drop);
    return keep > drop ? keep - 1 : keep;
  }

  void graphMergeAlternatives() {
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
      for (uint32_t j = i + 1; j < nodes_.size();) {
        if (nodes_[i].succ == nodes_[j].succ && nodes_[i].pred == nodes_[j].pred) {
          graphFuseNext(i, j, joinAlternatives(texts_[i], texts_[j]));
        } else {
          ++j;
        }
      }
    }
  }

  // The text of a node and its successor, if one of the two can be skipped.
  std::optional<String> optionalPair(uint32_t first, uint32_t second) const {
    const grammarNode& a = nodes_[first];
    const grammarNode& b = nodes_[second];
    if (a.succ.size() == 1 && isWithExtra(b.pred, a.pred, first)) {
      return "[" + texts_[first] + "] " + exprParenthesize(texts_[second]);
    }
    if (b.pred.size() == 1 && isWithExtra(a.succ, b.succ, second)) {
      return exprParenthesize(texts_[first]) + " [" + texts_[second] + "]";
    }
    return std::nullopt;
  }

  void graphMergeOptional() {
    for (uint32_t node = 0; node < nodes_.size(); ++node) {
      for (const uint32_t next : nodes_[node].succ) {
        auto text = isMarker(next) ? std::nullopt : optionalPair(node, next);
        if (!text) continue;
        graphFuseNext(node, next, std::move(*text));
        break;
      }
    }
  }

  void mergeSeries() {
    for (uint32_t node = 0; node < nodes_.size(); ++node) {
      while (nodes_[node].succ.size() == 1) {
        const uint32_t next = nodes_[node].succ.front();
        if (isMarker(next) || nodes_[next].pred.size() != 1) break;
        node = graphFuseNext(node, next, exprParenthesize(texts_[node]) + " " + exprParenthesize(texts_[next]));
      }
    }
  }

  // Of the nodes at which paths meet or part: inner ones first, then those that fan out, and of these the last with
  // the fewest blanks, since its text will be repeated.
  std::optional<uint32_t> chooseSplit() const {
    enum class Rank : uint8_t { Inner, FansOut, Other, Unfit };
    std::optional<uint32_t> chosen;
    std::pair<Rank, ptrdiff_t> best{Rank::Unfit, 0};
    for (uint32_t index = 0; index < nodes_.size(); ++index) {
      const grammarNode& node = nodes_[index];
      if (node.pred.size() < 2 && node.succ.size() < 2) continue;
      const bool fansOut = std::ranges::find(node.succ, GRM_EXIT) - node.succ.begin() >= std::ssize(node.pred);
      const Rank rank = !node.isEntry() && !node.isExit() ? Rank::Inner : fansOut ? Rank::FansOut : Rank::Other;
      const std::pair merit{rank, std::ranges::count(texts_[index], ' ')};
      if (merit > best) continue;
      best = merit;
      chosen = index;
    }
    return chosen;
  }

  // Inserts copies without arcs behind a node.
  void insertCopies(uint32_t node, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) graph_.addNode(nodes_[node]);
    Vector<uint32_t> order = identityOrder(nodes_.size());
    std::rotate(order.begin() + node + 1, order.end() - count, order.end());
    graphSelectNodes(graph_, order);
    texts_.insert(texts_.begin() + node, count, String(texts_[node]));
  }

  // Makes one node into as many as it has predecessors or, if that is one, successors.
  bool graphSplitForExpression() {
    const auto chosen = chooseSplit();
    if (!chosen) return false;
    const uint32_t node = *chosen;
    auto divided = &grammarNode::pred;
    auto shared = &grammarNode::succ;
    if (nodes_[node].pred.size() < 2) std::swap(divided, shared);

    const auto count = static_cast<uint32_t>((nodes_[node].*divided).size() - 1);
    copiesMade_ += count;
    textCopied_ += count * texts_[node].size();
    if (copiesMade_ > kMaxSplitCopies || textCopied_ > kMaxSplitText) return false;
    insertCopies(node, count);
    for (uint32_t copy = node + 1; copy <= node + count; ++copy) {
      const uint32_t own = (nodes_[node].*divided)[copy - node];
      nodes_[copy].*divided = {own};
      if (!isMarker(own)) std::ranges::replace(nodes_[own].*shared, node, copy);
      nodes_[copy].*shared = nodes_[node].*shared;
      for (const uint32_t neighbour : nodes_[copy].*shared) {
        if (isMarker(neighbour)) continue;
        ArcList& list = nodes_[neighbour].*divided;  // Fusing may have left it unsorted.
        list.insert(std::ranges::find_if(list, [&](uint32_t arc) { return kArcOrder(copy, arc); }), copy);
      }
    }
    (nodes_[node].*divided).resize(1);
    return true;
  }

  grammarGraph& graph_;
  Vector<grammarNode>& nodes_;
  Vector<String> texts_;  // By node.
  size_t copiesMade_ = 0;
  size_t textCopied_ = 0;
};

}  // namespace

// Phone names may hold brackets: an opening one counts only where a token begins, and a closing one not after '_'.
String exprParenthesize(std::string_view text) {
  constexpr std::string_view kBeforeToken = " ([|";
  int depth = 0;
  char previous = ' ';
  for (const char c : text) {
    if ((c == '(' || c == '[') && kBeforeToken.find(previous) != std::string_view::npos) ++depth;
    if ((c == ')' || c == ']') && previous != '_') --depth;
    if (c == '|' && depth == 0) return "(" + String(text) + ")";
    previous = c;
  }
  return String(text);
}

std::optional<String> graphToExpression(const grammarGraph& graph, const Names& names) {
  grammarGraph phones;
  phones.nodes = graph.nodes;
  graphPrepareForExpression(phones);
  if (graphHasCycle(phones)) return std::nullopt;
  return Reduction(phones, names).run();
}

void graphEnumeratePaths(const grammarGraph& graph, Vector<String>& texts, size_t limit, uint32_t start,
                         std::string_view prefix, std::span<uint32_t> visits, uint32_t visitLimit) {
  struct Step {
    uint32_t node;
    size_t lengthBefore;
    size_t tried;
  };
  Vector<Step> path;
  String text(prefix);
  const auto enter = [&](uint32_t node) {
    if (++visits[node] >= visitLimit) return;
    path.push_back({node, text.size(), 0});
    const std::string_view label = graph.textOf(graph.nodes[node]);
    if (!label.empty() && !label.starts_with('*')) text.append(text.empty() ? "" : " ").append(label);
  };
  enter(start);
  while (!path.empty()) {
    Step& step = path.back();
    const ArcList& succ = graph.nodes[step.node].succ;
    if (step.tried == succ.size() || texts.size() >= limit) {
      text.resize(step.lengthBefore);
      --visits[step.node];
      path.pop_back();
    } else if (const uint32_t next = succ[step.tried++]; isMarker(next)) {
      texts.push_back(text);
    } else {
      enter(next);
    }
  }
}

}  // namespace vrn
