// The smaller network is appended to the larger, the base. Then a new node is made for each pair of a base node and an
// appended one that the same path leads to. It goes on wherever either does, and the originals stay only if some other
// path still needs them.
#include "grammar/network/combine.h"

#include "grammar/network/alternatives.h"
#include "grammar/network/annotations.h"
#include "grammar/network/order.h"
#include "grammar/network/prune.h"

namespace vrn {
namespace {

constexpr uint16_t kMarksOfA = GRM_NODE_FROM_A | GRM_NODE_LABEL_A | GRM_NODE_EXIT_A;
constexpr uint16_t kMarksOfB = GRM_NODE_FROM_B | GRM_NODE_LABEL_B | GRM_NODE_EXIT_B;
static_assert(kMarksOfB == kMarksOfA << 1);

// The marks of both sides for what a node has. The caller picks a side.
uint16_t marksOf(const grammarGraph& graph, uint32_t node) {
  uint16_t marks = GRM_NODE_FROM_A | GRM_NODE_FROM_B;
  if (graph.firstLabelAfter(node)) marks |= GRM_NODE_LABEL_A | GRM_NODE_LABEL_B;
  if (graph.nodes[node].isExit()) marks |= GRM_NODE_EXIT_A | GRM_NODE_EXIT_B;
  return marks;
}

void exchangeSides(grammarGraph& graph) {
  for (grammarNode& node : graph.nodes) {
    const int others = node.flags & ~(kMarksOfA | kMarksOfB);
    node.flags = static_cast<uint16_t>(others | (node.flags & kMarksOfA) << 1 | (node.flags & kMarksOfB) >> 1);
  }
}

// Whether an arc leads back to a node from itself or from a later one below `end`.
bool headsLoop(const grammarGraph& graph, uint32_t node, uint32_t end) {
  return std::ranges::any_of(graph.nodes[node].pred, [&](uint32_t from) { return from >= node && from < end; });
}

// No cycle leaves the base, the appended nodes or the merged ones, so each range is judged by itself.
void markLoopHeads(grammarGraph& graph, uint32_t baseEnd, uint32_t appendedEnd) {
  for (uint32_t node = 0; node < appendedEnd; ++node) {
    if (headsLoop(graph, node, node < baseEnd ? baseEnd : appendedEnd)) graph.nodes[node].flags |= GRM_NODE_ORDER_MARK;
  }
  const Owned<grammarGraph> merged = graphExtractTail(graph, appendedEnd);
  merged->addLabel("");  // The ordering reaches only as far as the last phone or label.
  graphOrderNodes(*merged, OrderMode::ToLastPhoneOrLabel);
  for (uint32_t node = 0; node < merged->nodeCount(); ++node) {
    if (headsLoop(*merged, node, merged->nodeCount())) {
      graph.nodes[merged->nodes[node].work].flags |= GRM_NODE_ORDER_MARK;
    }
  }
}

class PrefixMerger {
 public:
  PrefixMerger(grammarGraph& graph, uint32_t baseEnd, freeNodeList& free)
      : graph_(graph), baseEnd_(baseEnd), free_(free), annotationMask_(graphAnnotationMaskOf(graph)) {}

  void run() {
    const ArcList baseEntries = graphEntryNodes(graph_, 0, baseEnd_);
    const ArcList appendedEntries = graphEntryNodes(graph_, baseEnd_, graph_.nodeCount());
    for (const uint32_t base : baseEntries) {
      for (const uint32_t appended : appendedEntries) {
        if (!canMerge(base, appended)) continue;
        const uint32_t merged = graphCombineNodes(base, appended);
        graph_.nodes[merged].pred.push_back(GRM_ENTRY);
        for (const uint32_t node : {base, appended}) {
          arcListSwapOutIf(graph_.nodes[node].pred, [](uint32_t from) { return from == GRM_ENTRY; });
        }
      }
    }
  }

 private:
  // A merged node that has yet to take over successors of its appended half.
  struct Unfinished {
    uint32_t merged;
    uint32_t appended;
    size_t nextArc = 0;
  };

  bool canMerge(uint32_t a, uint32_t b) const {
    const grammarNode& first = graph_.nodes[a];
    const grammarNode& second = graph_.nodes[b];
    return first.name == second.name && (first.flags & kNodeKindBits) == (second.flags & kNodeKindBits) &&
           first.isExit() == second.isExit() && graphSameNodeAndLabel(graph_, a, b);
  }

  // Merges a pair and, depth first, all the pairs that follow from it.
  uint32_t graphCombineNodes(uint32_t base, uint32_t appended) {
    const uint32_t result = nodeOfPair(base, appended);
    while (!unfinished_.empty()) {
      Unfinished& top = unfinished_.back();
      const ArcList& arcs = graph_.nodes[top.appended].succ;
      if (top.nextArc < arcs.size()) {
        takeOverArc(top.merged, arcs[top.nextArc++]);
        continue;
      }
      for (const uint32_t to : graph_.nodes[top.merged].succ) {
        if (!isMarker(to) && !(graph_.nodes[to].flags & annotationMask_)) graph_.nodes[to].pred.push_back(top.merged);
      }
      unfinished_.pop_back();
    }
    return result;
  }

  uint32_t nodeOfPair(uint32_t base, uint32_t appended) {
    const auto [entry, isNew] = combineMemo_.try_emplace({base, appended});
    if (!isNew) return entry->second;
    const uint32_t merged = entry->second = graphTakeFreeNode(graph_, free_);
    grammarNode& node = graph_.nodes[merged] = graph_.nodes[base];
    node.pred.clear();
    node.flags |= marksOf(graph_, appended) & kMarksOfB;
    unfinished_.push_back({merged, appended});
    return merged;
  }

  void takeOverArc(uint32_t merged, uint32_t to) {
    if (to == GRM_EXIT) return;  // The base half has it too.
    if (graph_.nodes[to].isLabel()) {
      takeOverLabel(merged, to);
      return;
    }
    // Only nodes of the base are partners. Merging merged nodes again could go round a loop for ever.
    const ArcList& succ = graph_.nodes[merged].succ;
    const auto partner = std::ranges::find_if(succ, [&](uint32_t own) { return own < baseEnd_ && canMerge(own, to); });
    if (partner == succ.end()) {
      graph_.nodes[merged].succ.push_back(to);
      return;
    }
    const auto position = static_cast<size_t>(partner - succ.begin());
    const uint32_t pair = nodeOfPair(*partner, to);
    graph_.nodes[merged].succ[position] = pair;
  }

  // Both halves have the same first label, so there is one to add to.
  void takeOverLabel(uint32_t merged, uint32_t label) {
    const uint32_t own = graph_.firstLabelAfter(merged).value_or(label);
    const String text(graph_.textOf(graph_.nodes[own]));
    const String word(graph_.textOf(graph_.nodes[label]));
    if (text == word || (text.starts_with('(') && alternativesContain(text, word))) return;

    auto joined = graphFindAlternationLabel(graph_, text, word);
    if (!joined) {
      joined = graphTakeFreeNode(graph_, free_);
      graph_.nodes[*joined].name = graph_.pool.intern("(" + text + "|" + word + ")");
      graph_.nodes[*joined].flags = GRM_NODE_LABEL;
    }
    graphMoveLink(graph_, merged, own, merged, *joined);
  }

  grammarGraph& graph_;
  const uint32_t baseEnd_;
  freeNodeList& free_;
  const uint16_t annotationMask_;
  Map<std::pair<uint32_t, uint32_t>, uint32_t> combineMemo_;
  Vector<Unfinished> unfinished_;
};

}  // namespace

uint32_t graphKeepKindBits(grammarGraph& graph) {
  for (grammarNode& node : graph.nodes) node.flags &= kNodeKindBits;
  return graph.nodeCount();
}

Vector<uint32_t> graphMergePools(grammarGraph& graph, grammarGraph& other) {
  HashMap<String, uint32_t> labelOfText;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (graph.nodes[node].isLabel()) labelOfText[String(graph.textOf(graph.nodes[node]))] = node;
  }
  Vector<uint32_t> newIndex;
  for (grammarNode& node : other.nodes) {
    newIndex.push_back(graph.nodeCount() + static_cast<uint32_t>(newIndex.size()));
    if (!node.isLabel()) continue;
    const std::string_view text = other.textOf(node);
    if (const auto shared = labelOfText.find(text); shared != labelOfText.end()) newIndex.back() = shared->second;
    node.name = graph.pool.intern(text);
  }
  return newIndex;
}

void graphAppendNetwork(grammarGraph& graph, grammarGraph other) {
  const uint32_t baseEnd = graphKeepKindBits(graph);
  graphKeepKindBits(other);
  const Vector<uint32_t> newIndex = graphMergePools(graph, other);
  for (grammarNode& node : other.nodes) {
    for (ArcList* list : {&node.succ, &node.pred}) {
      for (uint32_t& arc : *list) arc = isMarker(arc) ? arc : newIndex[arc];
    }
    const bool sharesLabel = std::ranges::any_of(node.succ, [&](uint32_t to) { return to < baseEnd; });
    if (sharesLabel) node.flags |= GRM_NODE_LABEL_A;
    graph.nodes.push_back(std::move(node));
  }
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    graph.nodes[node].flags |= marksOf(graph, node) & (node < baseEnd ? kMarksOfA : kMarksOfB);
  }
}

bool graphSameNodeAndLabel(const grammarGraph& graph, uint32_t a, uint32_t b) {
  const auto labelName = [&](uint32_t node) {
    const auto label = graph.firstLabelAfter(node);
    return label ? graph.nodes[*label].name : kNoName;
  };
  return graph.nodes[a].attributes() == graph.nodes[b].attributes() && labelName(a) == labelName(b);
}

Owned<grammarGraph> graphExtractTail(const grammarGraph& graph, uint32_t first) {
  auto tail = makeOwned<grammarGraph>();
  const auto isLeftOut = [&](uint32_t arc) { return !isMarker(arc) && (arc < first || graph.nodes[arc].isLabel()); };
  for (uint32_t index = first; index < graph.nodeCount(); ++index) {
    grammarNode& node = tail->nodes.emplace_back(graph.nodes[index].isLabel() ? grammarNode() : graph.nodes[index]);
    node.work = index;
    for (ArcList* list : {&node.succ, &node.pred}) {
      std::erase_if(*list, isLeftOut);
      for (uint32_t& arc : *list) arc -= isMarker(arc) ? 0 : first;
    }
  }
  return tail;
}

void graphLabelsToEnd(grammarGraph& graph) {
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  for (uint32_t front = 0, end = graph.nodeCount(); front < end;) {
    if (!graph.nodes[order[front]].isLabel()) {
      ++front;
    } else if (!graph.nodes[order[--end]].isLabel()) {
      std::swap(order[front], order[end]);
    }
  }
  graphSelectNodes(graph, order);
  for (grammarNode& node : graph.nodes) {
    node.work = 0;
    if (node.isLabel()) node.pred.clear();
  }
}

Owned<grammarGraph> graphCombine(Owned<grammarGraph> a, Owned<grammarGraph> b) {
  const bool secondIsBase = b->nodeCount() > a->nodeCount();
  if (secondIsBase) std::swap(a, b);
  grammarGraph& graph = *a;
  const uint32_t baseEnd = graph.nodeCount();
  graphAppendNetwork(graph, std::move(*b));
  const uint32_t appendedEnd = graph.nodeCount();

  freeNodeList free = graphReserveFreeNodes(graph);
  PrefixMerger(graph, baseEnd, free).run();
  markLoopHeads(graph, baseEnd, appendedEnd);
  if (secondIsBase) exchangeSides(graph);
  graphDropUnreachable(graph, free);
  if (!graphCompactFree(graph, free)) return nullptr;
  graphLabelsToEnd(graph);
  return a;
}

}  // namespace vrn
