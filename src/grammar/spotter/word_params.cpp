#include "grammar/spotter/word_params.h"

#include "grammar/network/free_slots.h"
#include "grammar/network/minimize.h"
#include "grammar/network/order.h"

namespace vrn {
namespace {

// Spreads each word backwards from its label, up to the end of the word before.
//
// All the versions of a split state have the same past, so one for each word is enough, and loops come to an end.
class WordTagger {
 public:
  explicit WordTagger(grammarGraph& graph) : graph_(graph), free_(graphReserveFreeNodes(graph)) {}

  void run() {
    for (grammarNode& node : graph_.nodes) node.work = kNoName;
    while (std::exchange(changed_, false)) {
      for (uint32_t node = 0; node < graph_.nodeCount(); ++node) {
        if (graph_.nodes[node].isState()) visit(node);
      }
    }
    graphCompactFree(graph_, free_);
  }

 private:
  uint32_t wordOf(uint32_t node) const { return graph_.nodes[node].work; }

  void tag(uint32_t node, uint32_t word) {
    graph_.nodes[node].work = word;
    changed_ = true;
  }

  void visit(uint32_t node) {
    if (wordOf(node) == kNoName) {
      const auto label = graph_.firstLabelAfter(node);
      if (!label) return;
      tag(node, graph_.nodes[*label].name);
    }
    for (size_t i = 0; i < graph_.nodes[node].pred.size(); ++i) {
      const uint32_t from = graph_.nodes[node].pred[i];
      if (from == GRM_ENTRY || wordOf(from) == wordOf(node) || graph_.firstLabelAfter(from)) continue;
      if (wordOf(from) == kNoName) {
        tag(from, wordOf(node));
      } else {
        graph_.nodes[node].pred[i] = splitOff(from, node);
      }
    }
  }

  // Hands the arc from a shared state to `next` over to the version for the word of `next`, which it returns.
  uint32_t splitOff(uint32_t shared, uint32_t next) {
    const uint32_t word = wordOf(next);
    const uint32_t original = originalOf_.try_emplace(shared, shared).first->second;
    versions_.try_emplace({original, wordOf(original)}, original);
    const auto [entry, isNew] = versions_.try_emplace({original, word});
    if (isNew) {
      entry->second = copyFor(shared, word);
      originalOf_[entry->second] = original;
    }
    // The phone annotation stays the last of the successors.
    ArcList& succ = graph_.nodes[entry->second].succ;
    succ.insert(std::ranges::find_if(succ, [&](uint32_t to) { return isPhone(to); }), next);
    arcListSwapOutIf(graph_.nodes[shared].succ, [&](uint32_t to) { return to == next; });
    changed_ = true;
    return entry->second;
  }

  bool isPhone(uint32_t arc) const { return !isMarker(arc) && graph_.nodes[arc].isPhone(); }

  // With the state's predecessors and its phone.
  uint32_t copyFor(uint32_t shared, uint32_t word) {
    const uint32_t slot = graphTakeFreeNode(graph_, free_);
    grammarNode& copy = graph_.nodes[slot] = graph_.nodes[shared];
    copy.work = word;
    const auto phone = std::ranges::find_if(copy.succ, [&](uint32_t to) { return isPhone(to); });
    copy.succ = phone == copy.succ.end() ? ArcList() : ArcList{*phone};
    for (const uint32_t from : copy.pred) {
      if (from != GRM_ENTRY) graph_.nodes[from].succ.push_back(slot);
    }
    return slot;
  }

  grammarGraph& graph_;
  freeNodeList free_;
  HashMap<uint32_t, uint32_t> originalOf_;
  Map<std::pair<uint32_t, uint32_t>, uint32_t> versions_;  // By original and word.
  bool changed_ = true;
};

}  // namespace

void graphTagWords(grammarGraph& graph) { WordTagger(graph).run(); }

void graphCopyWordParams(grammarGraph& graph, uint32_t state, const grammarGraph& words,
                         std::span<const uint32_t> candidates) {
  Vector<std::pair<uint32_t, std::span<const uint32_t>>> pending{{state, candidates}};
  while (!pending.empty()) {
    const auto [index, choices] = pending.back();
    pending.pop_back();
    if (index >= graph.nodeCount()) continue;
    grammarNode& node = graph.nodes[index];
    if (!node.isState() || node.work == kNoName) continue;

    const std::string_view text = graph.pool.at(node.work);
    const auto match = std::ranges::find_if(choices, [&](uint32_t word) {
      return word < words.nodeCount() && words.nodes[word].isLabel() && words.textOf(words.nodes[word]) == text;
    });
    if (match == choices.end()) continue;
    const grammarNode& word = words.nodes[*match];
    node.garbage = word.garbage;
    node.prior = word.prior;
    node.durW = word.durW;
    node.work = kNoName;

    const std::span<const uint32_t> next = graph.firstLabelAfter(index) ? std::span(word.succ) : std::span(match, 1);
    for (size_t arc = node.succ.size(); arc-- != 0;) pending.emplace_back(node.succ[arc], next);
  }
}

void graphApplyWordParams(grammarGraph& graph, const grammarGraph& words) {
  const Owned<grammarGraph> merged = graphCopy(words);
  graphMergeForward(*merged);
  const ArcList firstWords = graphEntryNodes(*merged, 0, merged->nodeCount());

  graphTagWords(graph);
  for (const uint32_t entry : graphEntryNodes(graph, 0, graph.nodeCount())) {
    graphCopyWordParams(graph, entry, *merged, firstWords);
  }
  // The search builder reads the work words, and a merge that gives up would leave the tags in them.
  for (grammarNode& node : graph.nodes) node.work = 0;
  graphMergeBothWays(graph);
  graphOrderNodes(graph, OrderMode::ToLastPhoneOrLabel);
}

}  // namespace vrn
