#include "grammar/network/minimize.h"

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
    for (const uint32_t state : states_.ids()) waiting_.push_back(state);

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

// Hopcroft's partition refinement. Classes start as the nodes of one token that all are or are not exits, and are
// split until either all members of a class or none have an arc into any other.
class Refinement {
 public:
  explicit Refinement(const MergeInput& input)
      : input_(input),
        nodes_(input.graph.nodes),
        classOf_(nodes_.size()),
        leadsIn_(nodes_.size()),
        marks_(nodes_.size()) {}

  void run() {
    partitionByToken();
    for (uint32_t id = 0; id < classes_.size(); ++id) enqueue(id);
    while (!waiting_.empty()) {
      const uint32_t id = takeBySwap(waiting_, 0);
      classes_[id].isWaiting = false;
      splitPredecessorsOf(id);
    }
  }

  Vector<grammarNode> nodes() const {
    Vector<grammarNode> merged(classes_.size());
    for (uint32_t id = 0; id < classes_.size(); ++id) {
      merged[id].pred = classes_[id].predecessors;
      for (const uint32_t from : merged[id].pred) merged[from].succ.push_back(id);
    }
    for (uint32_t id = 0; id < classes_.size(); ++id) {
      const Vector<uint32_t>& members = classes_[id].members;
      NodeWeights weight{};
      for (const uint32_t member : members) addWeights(weight, nodes_[member].weight);
      static_cast<NodeFields&>(merged[id]) = nodeTokenToNode(input_.tokens[members[0]], weight);
      if (std::ranges::any_of(members, [&](uint32_t n) { return nodes_[n].isEntry(); })) {
        merged[id].pred.push_back(GRM_ENTRY);
      }
      if (nodes_[members[0]].isExit()) merged[id].succ.push_back(GRM_EXIT);
    }
    return merged;
  }

 private:
  struct Class {
    Vector<uint32_t> members;  // In set order.
    ArcList predecessors;      // Classes.
    bool isWaiting = false;
  };

  // Marks of classes, all clear between uses.
  static constexpr uint8_t kListed = 1;
  static constexpr uint8_t kFollowsKept = 1;
  static constexpr uint8_t kFollowsMoved = 2;

  void partitionByToken() {
    ClassesByToken exits;
    ClassesByToken others;
    for (uint32_t node = 0; node < nodes_.size(); ++node) input_.addTo(nodes_[node].isExit() ? exits : others, node);
    for (const ClassesByToken* table : {&exits, &others}) {
      for (const uint32_t group : table->ids()) {
        Class& added = classes_.emplace_back();
        for (const uint32_t member : (*table)[group].members.members()) {
          added.members.push_back(member);
          classOf_[member] = static_cast<uint32_t>(classes_.size() - 1);
        }
      }
    }
    for (Class& each : classes_) {
      Vector<uint32_t> ascending = each.members;
      std::ranges::sort(ascending);
      listPredecessors(each.predecessors, ascending);
    }
  }

  void enqueue(uint32_t id) {
    if (!std::exchange(classes_[id].isWaiting, true)) waiting_.push_back(id);
  }

  void listPredecessors(ArcList& list, std::span<const uint32_t> members) {
    for (const uint32_t id : list) marks_[id] = kListed;
    for (const uint32_t member : members) {
      for (const uint32_t from : nodes_[member].pred) {
        if (!isMarker(from) && !std::exchange(marks_[classOf_[from]], kListed)) list.push_back(classOf_[from]);
      }
    }
    for (const uint32_t id : list) marks_[id] = 0;
  }

  void splitPredecessorsOf(uint32_t target) {
    ++round_;
    for (const uint32_t member : classes_[target].members) {
      for (const uint32_t from : nodes_[member].pred) {
        if (!isMarker(from)) leadsIn_[from] = round_;
      }
    }
    for (size_t k = 0; k < classes_[target].predecessors.size(); ++k) {
      const uint32_t id = classes_[target].predecessors[k];
      if (!split(id)) continue;
      const auto moved = static_cast<uint32_t>(classes_.size() - 1);
      if (id == target) {
        enqueue(id);
        enqueue(moved);
        return;
      }
      const bool keptIsSmaller = classes_[id].members.size() < classes_[moved].members.size();
      enqueue(keptIsSmaller && !classes_[id].isWaiting ? id : moved);
    }
  }

  // The members that do not lead into the target move to a new class.
  bool split(uint32_t id) {
    kept_.clear();
    moved_.clear();
    for (const uint32_t member : classes_[id].members) (leadsIn_[member] == round_ ? kept_ : moved_).push_back(member);
    if (kept_.empty() || moved_.empty()) return false;

    const auto newId = static_cast<uint32_t>(classes_.size());
    for (const uint32_t member : moved_) classOf_[member] = newId;
    classes_.emplace_back().members = inSetOrder(moved_);
    classes_[id].members = inSetOrder(kept_);
    classes_[id].predecessors.clear();
    repairFollowers(id, newId);
    for (const uint32_t half : {id, newId}) listPredecessors(classes_[half].predecessors, classes_[half].members);
    return true;
  }

  void repairFollowers(uint32_t id, uint32_t newId) {
    followers_.clear();
    const auto markFollowers = [&](std::span<const uint32_t> members, uint8_t mark) {
      for (const uint32_t member : members) {
        for (const uint32_t to : nodes_[member].succ) {
          if (isMarker(to)) continue;
          if (marks_[classOf_[to]] == 0) followers_.push_back(classOf_[to]);
          marks_[classOf_[to]] |= mark;
        }
      }
    };
    markFollowers(kept_, kFollowsKept);
    markFollowers(moved_, kFollowsMoved);
    for (const uint32_t follower : followers_) {
      ArcList& list = classes_[follower].predecessors;
      const uint8_t mark = std::exchange(marks_[follower], 0);
      if (mark == kFollowsMoved) {
        if (const auto place = std::ranges::find(list, id); place != list.end()) *place = newId;
      } else if (mark != kFollowsKept) {
        list.push_back(newId);
      }
    }
  }

  const MergeInput& input_;
  const Vector<grammarNode>& nodes_;
  Vector<Class> classes_;
  Vector<uint32_t> waiting_;
  Vector<uint32_t> classOf_;  // By node.
  Vector<uint32_t> leadsIn_;  // By node: the last round whose target it has an arc into.
  uint32_t round_ = 0;
  Vector<uint8_t> marks_;
  Vector<uint32_t> kept_;  // These three are scratch for a split.
  Vector<uint32_t> moved_;
  Vector<uint32_t> followers_;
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
