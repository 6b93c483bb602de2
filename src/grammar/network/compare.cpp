#include "grammar/network/compare.h"

#include <tuple>

#include "grammar/network/combine.h"
#include "grammar/network/minimize.h"
#include "grammar/network/prune.h"

namespace vrn {
namespace {

Owned<grammarGraph> statesOf(const grammarGraph& graph) {
  Owned<grammarGraph> states = graphCopy(graph);
  graphDropAnnotations(*states, kNodeKindBits);
  return states;
}

// Looks for a pairing of the nodes of two networks of one size that keeps all arcs.
//
// The nodes of both are coloured together, so that only those of a colour can be partners: first by their own fields,
// then again and again by the colours of their neighbours. Where that leaves a choice, each partner is tried in turn.
class NodePairing {
 public:
  NodePairing(const grammarGraph& a, const grammarGraph& b) : a_(a), b_(b), count_(a.nodeCount()) {}

  bool exists() const {
    Vector<Choice> choices;
    for (Colours colours = coloursByFields();;) {
      if (refine(colours)) {
        const auto node = ambiguousNode(colours);
        if (!node) return true;
        choices.push_back({colours, *node, count_});
      }
      while (!choices.empty() && !tryNextPartner(choices.back(), colours)) choices.pop_back();
      if (choices.empty()) return false;
    }
  }

 private:
  // For the nodes of the first network and then those of the second. Each is below the number of entries.
  using Colours = Vector<uint32_t>;

  struct Choice {
    Colours colours;
    uint32_t node;
    uint32_t nextPartner;
  };

  template <typename Key>
  static uint32_t colourOf(Map<Key, uint32_t>& palette, Key key) {
    return palette.try_emplace(std::move(key), static_cast<uint32_t>(palette.size())).first->second;
  }

  Colours coloursByFields() const {
    Map<std::tuple<std::string_view, uint32_t, uint16_t, uint16_t, int16_t, int16_t>, uint32_t> palette;
    Colours colours;
    for (const grammarGraph* graph : {&a_, &b_}) {
      for (const grammarNode& node : graph->nodes) {
        const std::string_view text = node.isLabel() ? graph->textOf(node) : "";
        const uint32_t name = node.isLabel() ? 0 : node.name;
        colours.push_back(colourOf(palette, {text, name, node.flags, node.net, node.garbage, node.prior}));
      }
    }
    return colours;
  }

  static ArcList neighbourColours(ArcList arcs, std::span<const uint32_t> colours) {
    for (uint32_t& arc : arcs) arc = isMarker(arc) ? arc : colours[arc];
    arcListSort(arcs);
    return arcs;
  }

  // Splits colours until none splits further. False as soon as the networks have different amounts of one.
  bool refine(Colours& colours) const {
    for (size_t known = 0;;) {
      Map<std::tuple<uint32_t, ArcList, ArcList>, uint32_t> palette;
      Colours refined;
      for (const grammarGraph* graph : {&a_, &b_}) {
        const auto own = std::span(colours).subspan(refined.size(), count_);
        for (uint32_t index = 0; index < count_; ++index) {
          const grammarNode& node = graph->nodes[index];
          refined.push_back(
              colourOf(palette, {own[index], neighbourColours(node.succ, own), neighbourColours(node.pred, own)}));
        }
      }
      colours = std::move(refined);
      if (amounts(colours, 0) != amounts(colours, count_)) return false;
      if (std::exchange(known, palette.size()) == palette.size()) return true;
    }
  }

  // By colour, in the network whose nodes begin at `first`.
  Vector<uint32_t> amounts(const Colours& colours, uint32_t first) const {
    Vector<uint32_t> counts(colours.size());
    for (const uint32_t colour : std::span(colours).subspan(first, count_)) ++counts[colour];
    return counts;
  }

  std::optional<uint32_t> ambiguousNode(const Colours& colours) const {
    const Vector<uint32_t> counts = amounts(colours, 0);
    for (uint32_t node = 0; node < count_; ++node) {
      if (counts[colours[node]] > 1) return node;
    }
    return std::nullopt;
  }

  // Gives the node and its next possible partner a colour of their own. False if there is none left.
  bool tryNextPartner(Choice& choice, Colours& colours) const {
    while (choice.nextPartner < choice.colours.size()) {
      const uint32_t partner = choice.nextPartner++;
      if (choice.colours[partner] != choice.colours[choice.node]) continue;
      colours = choice.colours;
      colours[choice.node] = colours[partner] = count_;  // Unused, as each colour so far is in both networks.
      return true;
    }
    return false;
  }

  const grammarGraph& a_;
  const grammarGraph& b_;
  const uint32_t count_;
};

}  // namespace

uint32_t graphCountPathNodes(const grammarGraph& graph) {
  return static_cast<uint32_t>(
      std::ranges::count_if(graph.nodes, [](const grammarNode& node) { return !(node.flags & kNodeKindBits); }));
}

float graphSimilarity(const grammarGraph& a, const grammarGraph& b) {
  const double countA = graphCountPathNodes(a);
  const double countB = graphCountPathNodes(b);
  if (countA == 0 || countB == 0) return kNoSimilarity;
  const Owned<grammarGraph> both = graphCombine(statesOf(a), statesOf(b));
  if (!both) return kNoSimilarity;
  graphKeepKindBits(*both);
  graphMergeBackward(*both);
  return static_cast<float>((countA + countB - graphCountPathNodes(*both)) / std::min(countA, countB));
}

int graphSameStructure(const grammarGraph& a, const grammarGraph& b) {
  return a.nodeCount() == b.nodeCount() && NodePairing(a, b).exists() ? 0 : 1;
}

}  // namespace vrn
