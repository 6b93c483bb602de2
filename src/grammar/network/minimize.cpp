#include "grammar/network/minimize.h"

#include <bit>

#include "grammar/network/annotations.h"
#include "grammar/network/order.h"

namespace vrn {
namespace {

// A network to be merged: annotations are attached, and every node has its token.
struct MergeInput {
  explicit MergeInput(Vector<grammarNode> source) {
    graph.nodes = std::move(source);
    const uint16_t mask = graphAnnotationMaskOf(graph);
    graphAttachAnnotations(graph, mask);
    for (uint32_t node = 0; node < graph.nodeCount(); ++node) tokens.push_back(graphNodeToken(graph, node, mask));
  }

  void addTo(ClassesByToken& table, uint32_t node) const {
    table.addNode(tokens[node], node, graph.nodes[node].weight);
  }

  grammarGraph graph;
  Vector<nodeToken> tokens;
};

// Each new node stands for a set of old ones: those that one sequence of tokens can lead to.
class SubsetConstruction {
 public:
  explicit SubsetConstruction(const MergeInput& input) : input_(input) {}

  bool run() {
    ClassesByToken entries;
    for (uint32_t node = 0; node < input_.graph.nodeCount(); ++node) {
      if (input_.graph.nodes[node].isEntry()) input_.addTo(entries, node);
    }
    for (const uint32_t id : entries.ids()) states_.insert(std::move(entries[id]));
    entryCount_ = states_.classCount();
    waiting_ = states_.ids();

    const size_t allowance = kSpareMembers + kMembersPerNode * input_.graph.nodes.size();
    while (!waiting_.empty()) {
      if (memberCount_ > allowance) return false;
      follow(takeBySwap(waiting_, 0));
    }
    return true;
  }

  Vector<grammarNode> nodes() const {
    Vector<grammarNode> nodes(states_.classCount());
    for (const uint32_t id : states_.ids()) {
      const nodeClass& state = states_[id];
      static_cast<NodeFields&>(nodes[id]) = nodeTokenToNode(state.token, state.weight);
      nodes[id].succ = successors_[id];
      for (const uint32_t to : successors_[id]) nodes[to].pred.push_back(id);
      if (std::ranges::any_of(state.members.members(), [&](uint32_t n) { return input_.graph.nodes[n].isExit(); })) {
        nodes[id].succ.push_back(GRM_EXIT);
      }
    }
    for (uint32_t id = 0; id < entryCount_; ++id) nodes[id].pred.push_back(GRM_ENTRY);
    return nodes;
  }

 private:
  // How many members all the sets together may have.
  static constexpr size_t kSpareMembers = size_t{1} << 20;
  static constexpr size_t kMembersPerNode = 8;

  void follow(uint32_t state) {
    ClassesByToken next;
    for (const uint32_t member : states_[state].members.members()) {
      for (const uint32_t to : input_.graph.nodes[member].succ) {
        if (!isMarker(to)) input_.addTo(next, to);
      }
    }
    successors_.resize(states_.classCount());
    for (const uint32_t group : next.ids()) {
      const auto [id, isNew] = states_.insert(std::move(next[group]));
      successors_[state].push_back(id);
      if (!isNew) continue;
      waiting_.push_back(id);
      memberCount_ += states_[id].members.memberCount();
    }
  }

  const MergeInput& input_;
  ClassesBySet states_;
  Vector<ArcList> successors_;  // By state.
  Vector<uint32_t> waiting_;
  uint32_t entryCount_ = 0;  // The first states.
  size_t memberCount_ = 0;
};

// One side's arcs between nodes, in one array: the refinement walks them over and over.
class PackedArcs {
 public:
  PackedArcs(std::span<const grammarNode> nodes, ArcList grammarNode::*side) {
    for (const grammarNode& node : nodes) {
      std::ranges::remove_copy_if(node.*side, std::back_inserter(arcs_), isMarker);
      start_.push_back(static_cast<uint32_t>(arcs_.size()));
    }
  }

  std::span<const uint32_t> of(uint32_t node) const {
    return {arcs_.data() + start_[node], arcs_.data() + start_[node + 1]};
  }

 private:
  Vector<uint32_t> arcs_;
  Vector<uint32_t> start_{0U};
};

// Hopcroft's partition refinement. Classes start as the nodes of one token that all are or are not exits, and are
// split until either all members of a class or none have an arc into any other.
//
// Of a class that splits, the members that lead into the target keep its id. They are mostly few, so it is the others
// that stay in its slot, and most lists that name the slot need no change.
class Refinement {
 public:
  explicit Refinement(const MergeInput& input)
      : input_(input),
        nodes_(input.graph.nodes),
        succ_(nodes_, &grammarNode::succ),
        pred_(nodes_, &grammarNode::pred),
        slotOfNode_(nodes_.size()),
        leadsIn_(nodes_.size()),
        marks_(nodes_.size()) {}

  void run() {
    partitionByToken();
    for (uint32_t id = 0; id < slots_.size(); ++id) enqueue(id);
    while (!waiting_.empty()) {
      const uint32_t id = takeBySwap(waiting_, 0);
      isWaiting_[id] = false;
      splitPredecessorsOf(slotOfId_[id]);
    }
  }

  Vector<grammarNode> nodes() const {
    Vector<grammarNode> merged(slots_.size());
    for (uint32_t id = 0; id < slots_.size(); ++id) {
      for (const uint32_t from : slots_[slotOfId_[id]].predecessors) {
        merged[id].pred.push_back(slots_[from].id);
        merged[slots_[from].id].succ.push_back(id);
      }
    }
    for (const Class& each : slots_) {
      grammarNode& node = merged[each.id];
      NodeWeights weight{};
      for (const uint32_t member : each.members) addWeights(weight, nodes_[member].weight);
      static_cast<NodeFields&>(node) = nodeTokenToNode(input_.tokens[each.members[0]], weight);
      if (std::ranges::any_of(each.members, [&](uint32_t n) { return nodes_[n].isEntry(); })) {
        node.pred.push_back(GRM_ENTRY);
      }
      if (nodes_[each.members[0]].isExit()) node.succ.push_back(GRM_EXIT);
    }
    return merged;
  }

 private:
  struct Class {
    uint32_t id = 0;           // The index of the merged node.
    uint32_t leadingIn = 0;    // How many members have an arc into the current target.
    Vector<uint32_t> members;  // In set order.
    ArcList predecessors;      // Slots.
  };

  // Marks of slots, all clear between uses.
  enum class Mark : uint8_t { Clear, Listed, FollowsInside, FollowsBoth };

  // A new slot, with the next id.
  uint32_t addClass(Vector<uint32_t> members) {
    const auto slot = static_cast<uint32_t>(slots_.size());
    for (const uint32_t member : members) slotOfNode_[member] = slot;
    slots_.push_back({.id = slot, .members = std::move(members), .predecessors = {}});
    slotOfId_.push_back(slot);
    isWaiting_.push_back(false);
    return slot;
  }

  void partitionByToken() {
    ClassesByToken exits;
    ClassesByToken others;
    for (uint32_t node = 0; node < nodes_.size(); ++node) input_.addTo(nodes_[node].isExit() ? exits : others, node);
    for (const ClassesByToken* table : {&exits, &others}) {
      for (const uint32_t group : table->ids()) addClass((*table)[group].members.members());
    }
    for (Class& each : slots_) {
      Vector<uint32_t> ascending = each.members;
      std::ranges::sort(ascending);
      listPredecessors(each.predecessors, ascending);
    }
  }

  void enqueue(uint32_t id) {
    if (!isWaiting_[id]) waiting_.push_back(id);
    isWaiting_[id] = true;
  }

  void listPredecessors(ArcList& list, std::span<const uint32_t> members) {
    for (const uint32_t slot : list) marks_[slot] = Mark::Listed;
    for (const uint32_t member : members) {
      for (const uint32_t from : pred_.of(member)) {
        const uint32_t slot = slotOfNode_[from];
        if (std::exchange(marks_[slot], Mark::Listed) == Mark::Clear) list.push_back(slot);
      }
    }
    for (const uint32_t slot : list) marks_[slot] = Mark::Clear;
  }

  void splitPredecessorsOf(uint32_t target) {
    ++round_;
    for (const uint32_t slot : slots_[target].predecessors) slots_[slot].leadingIn = 0;
    for (const uint32_t member : slots_[target].members) {
      for (const uint32_t from : pred_.of(member)) {
        if (std::exchange(leadsIn_[from], round_) != round_) ++slots_[slotOfNode_[from]].leadingIn;
      }
    }
    for (size_t k = 0; k < slots_[target].predecessors.size(); ++k) {
      const uint32_t slot = slots_[target].predecessors[k];
      if (slots_[slot].leadingIn == 0 || slots_[slot].leadingIn == slots_[slot].members.size()) continue;
      const Class& inside = slots_[split(slot)];
      const Class& outside = slots_[slot];
      if (slot == target) {
        enqueue(inside.id);
        enqueue(outside.id);
        return;
      }
      enqueue(inside.members.size() < outside.members.size() && !isWaiting_[inside.id] ? inside.id : outside.id);
    }
  }

  // Returns the slot to which the members that lead into the target have moved.
  uint32_t split(uint32_t outside) {
    Vector<uint32_t>& rest = slots_[outside].members;
    const size_t bucketCount = std::bit_ceil(rest.size());
    const auto leadsIn = [&](uint32_t member) { return leadsIn_[member] == round_; };
    Vector<uint32_t> leading;
    std::ranges::copy_if(rest, std::back_inserter(leading), leadsIn);
    std::erase_if(rest, leadsIn);
    if (std::bit_ceil(rest.size()) != bucketCount) rest = inSetOrder(rest);

    const uint32_t inside = addClass(inSetOrder(leading));
    std::swap(slots_[inside].id, slots_[outside].id);
    slots_[outside].leadingIn = 0;
    slots_[outside].predecessors.clear();
    repairFollowers(inside, outside);
    for (const uint32_t half : {inside, outside}) {
      slotOfId_[slots_[half].id] = half;
      listPredecessors(slots_[half].predecessors, slots_[half].members);
    }
    return inside;
  }

  // In the list of a class that follows the inside half, that half takes the place of the whole.
  void repairFollowers(uint32_t inside, uint32_t outside) {
    followers_.clear();
    for (const uint32_t member : slots_[inside].members) {
      for (const uint32_t to : succ_.of(member)) {
        const uint32_t slot = slotOfNode_[to];
        if (std::exchange(marks_[slot], Mark::FollowsInside) == Mark::Clear) followers_.push_back(slot);
      }
    }
    size_t undecided = followers_.size();
    for (const uint32_t member : slots_[outside].members) {
      if (undecided == 0) break;
      for (const uint32_t to : succ_.of(member)) {
        if (marks_[slotOfNode_[to]] != Mark::FollowsInside) continue;
        marks_[slotOfNode_[to]] = Mark::FollowsBoth;
        --undecided;
      }
    }
    for (const uint32_t follower : followers_) {
      ArcList& list = slots_[follower].predecessors;
      if (const auto place = std::ranges::find(list, outside); place != list.end()) *place = inside;
      if (std::exchange(marks_[follower], Mark::Clear) == Mark::FollowsBoth) list.push_back(outside);
    }
  }

  const MergeInput& input_;
  const Vector<grammarNode>& nodes_;
  const PackedArcs succ_;
  const PackedArcs pred_;
  Vector<Class> slots_;
  Vector<uint32_t> slotOfId_;
  Vector<uint32_t> slotOfNode_;
  Vector<uint32_t> waiting_;  // Ids.
  Vector<bool> isWaiting_;
  Vector<uint32_t> leadsIn_;  // By node: the last round whose target it has an arc into.
  uint32_t round_ = 0;
  Vector<Mark> marks_;
  Vector<uint32_t> followers_;  // Scratch for a split.
};

}  // namespace

bool graphMergeForward(grammarGraph& graph) {
  const MergeInput input(graph.nodes);
  SubsetConstruction construction(input);
  if (!construction.run()) return false;
  graph.nodes = construction.nodes();
  graphAnnotationsLast(graph);
  return true;
}

void graphMergeBackward(grammarGraph& graph) {
  const MergeInput input(std::move(graph.nodes));
  Refinement refinement(input);
  refinement.run();
  graph.nodes = refinement.nodes();
  graphAnnotationsLast(graph);
}

bool graphMergeBothWays(grammarGraph& graph) {
  if (!graphMergeForward(graph)) return false;
  graphMergeBackward(graph);
  return true;
}

void graphMinimize(grammarGraph& graph) {
  const bool hasStates = std::ranges::any_of(graph.nodes, &grammarNode::isState);
  grammarGraph merged;
  merged.nodes = graph.nodes;
  if (!graphMergeBothWays(merged) || merged.nodeCount() > graph.nodeCount()) return;
  graph.nodes = std::move(merged.nodes);
  graphOrderNodes(graph, hasStates ? OrderMode::ToLastPhoneOrLabel : OrderMode::ToLastPhone);
}

}  // namespace vrn
