// While a network is expanded, the work word of a phone and of the states made from it is the index of that phone,
// which is what its neighbours choose their states by. No node moves before the end: `layout` says where each will go.
#include "grammar/spotter/expand.h"

#include "core/base/format.h"
#include "grammar/network/minimize.h"
#include "grammar/network/order.h"

namespace vrn {
namespace {

// Has two uses: as a work word it marks a node that has no phone, and in the layout a node that is
// to be dropped.
constexpr uint32_t kNoPhone = UINT32_MAX;

// Puts the index of the acoustic phone in the work word and leaves the name alone. A name from
// phoneCount on is a temporary phoneme, which borrows its base phone: with 40 phones, name 42 is
// temporary 2, and work becomes that one's basePhone.
Status resolvePhone(grammarNode& node, NameSets sets) {
  const auto unknown = [] { return grammarFailure(GRM_E_MISSING_MODEL, "Unknown phoneme encountered"); };
  const Names* names = namesOfNet(sets, node.net);
  if (!names || phonesOf(*names).empty() || node.name >= names->phoneCount + tempsOf(*names).size()) return unknown();
  const auto name = [&] { return String(namesPhoneName(*names, node.name)); };

  node.work = node.name;
  if (node.name >= names->phoneCount) {
    const TempPhoneme& temp = tempsOf(*names)[node.name - names->phoneCount];
    // Both durations at 0 mark a temporary phoneme that was never resolved.
    if (temp.minDur == 0 && temp.maxDur == 0) {
      return grammarFailure(GRM_E_MISSING_MODEL, "Unresolved temporary phoneme \"%s\"", name().c_str());
    }
    if (temp.basePhone >= names->phoneCount) return unknown();
    node.work = temp.basePhone;
  }
  if (node.attributes() != NodeAttributes{}) return {};
  return grammarFailure(GRM_E_MISSING_MODEL, "Unable to use phoneme with attributes (minDur,maxDur) all zero: %s",
                        name().c_str());
}

// A context beyond the table reads as kNoState instead of running past the end.
uint16_t stateAt(std::span<const uint16_t> states, size_t index) {
  return index < states.size() ? states[index] : kNoState;
}

// What the expansions of all phones share. The layout starts as the identity, grows with each new
// state, and is put into effect only after the last phone.
struct Expansion {
  grammarGraph& graph;
  NameSets names;
  ChainEnds ends;
  uint32_t frameLength;
  Vector<StateRoles> roles;
  Vector<uint32_t> layout;
  Map<std::pair<uint16_t, uint32_t>, uint32_t> annotationOfPhone;  // By net and name.
};

// The expansion of one phone node.
class PhoneExpansion {
 public:
  // The net and phone index are used unchecked, because resolvePhone has already refused bad ones.
  // firstNew_ is the node count before anything is added, so nodes from there on belong to this
  // phone. The first phone of a net and name registers itself as the annotation, and later ones
  // find it.
  PhoneExpansion(Expansion& whole, uint32_t node)
      : whole_(whole),
        graph_(whole.graph),
        node_(node),
        fields_(graph_.nodes[node]),
        names_(*whole.names[fields_.net]),
        phone_(phonesOf(names_)[fields_.work]),
        stateCount_(expandedStateCount(phone_)),
        label_(graph_.firstLabelAfter(node)),
        firstNew_(graph_.nodeCount()),
        annotation_(whole.annotationOfPhone.try_emplace({fields_.net, fields_.name}, node).first->second) {}

  Status run() {
    // Both lists grow if the phone follows itself: its new states become its neighbours, and so get linked up.
    for (size_t j = 0; j < graph_.nodes[node_].pred.size(); ++j) {
      for (size_t k = 0; k < graph_.nodes[node_].succ.size(); ++k) {
        const uint32_t left = graph_.nodes[node_].pred[j];
        const uint32_t right = graph_.nodes[node_].succ[k];
        const bool alone = isMarker(left) && isMarker(right) && stateCount_ == 2;
        VRN_TRY(alone ? expandSingleNode() : applyAcousticModelInPlace(left, right));
      }
    }
    // Splitting comes first so that the copies get a place in the layout too. Retiring comes last,
    // because it cuts the links that the loops above walk along.
    if (whole_.ends == ChainEnds::Split) splitExits();
    reorderToRemoveRecursion();
    return retirePhone();
  }

 private:
  bool hasTable() const { return phone_.ctxStateCount != 0; }
  bool isLabel(uint32_t arc) const { return !isMarker(arc) && graph_.nodes[arc].isLabel(); }
  bool isState(uint32_t arc) const { return !isMarker(arc) && graph_.nodes[arc].isState(); }
  String nameOf(size_t phone) const { return String(namesPhoneName(names_, phone)); }

  // Gives the neighbour as a phone of this net. A neighbour that is already expanded appears as
  // its states, which still carry their phone's index in the work word, so the order of expansion
  // does not matter.
  uint32_t contextOf(uint32_t neighbour) const {
    if (isMarker(neighbour)) return names_.silencePhone;
    // A state that was there before the expansion began has no phone, and may name any net.
    const grammarNode& other = graph_.nodes[neighbour];
    // Without names for the neighbour's net there is nothing to map from, so it counts as silence,
    // just as the start or end of a path does.
    if (!namesOfNet(whole_.names, other.net)) return names_.silencePhone;
    return namesMapPhone(whole_.names, other.net, static_cast<uint16_t>(other.work), fields_.net);
  }

  // A phone whose name starts with a dot is split as a pause.
  DurationRange durationsAt(uint32_t position) const {
    const bool isPause = namesPhoneName(names_, fields_.work).starts_with('.');
    return graphSplitStateDurations(fields_, isPause, position, stateCount_, whole_.frameLength);
  }

  void setDurations(uint32_t node, DurationRange durations) {
    graph_.nodes[node].minDur = durations.minDur;
    graph_.nodes[node].maxDur = durations.maxDur;
  }

  // All the chains of a phone share the node of a state.
  uint32_t graphFindOrAddState(uint16_t state, DurationRange durations) {
    // The search starts at firstNew_, so a state made for another phone is not reused even if it
    // has the same name.
    uint32_t node = firstNew_;
    while (node < graph_.nodeCount() && graph_.nodes[node].name != state) ++node;
    if (node == graph_.nodeCount()) {
      // The new node takes over the phone's fields, including the work word by which its
      // neighbours will know it. Adding may move the nodes, which is why they are handled by index
      // here.
      graph_.addNode(fields_);
      graph_.nodes[node].name = state;
      graph_.nodes[node].flags = GRM_NODE_STATE;
    }
    setDurations(node, durations);
    return node;
  }

  // The label is linked at once, but the annotation has to wait: it may be this very phone node,
  // whose links are all cut at the end.
  void annotate(uint32_t state) {
    if (label_) graphAddLink(graph_, state, *label_, LinkSides::Successor);
    annotated_.push_back(state);
  }

  Status chooseFromTable(uint32_t left, uint32_t right) {
    const uint32_t before = contextOf(left);
    const uint32_t after = contextOf(right);
    // The state next to a marker is left out, as it has no context there. A phone of three states
    // uses positions 1 and 2 after an entry, 0 and 1 before an exit, and only 1 if it stands
    // alone.
    for (uint32_t position = isMarker(left); position < stateCount_ - isMarker(right); ++position) {
      const auto index = contextStateIndex(names_, phone_, position, before, after);
      // Either the context has no place in the table, which the message marks as UNKNOWN, or its
      // entry holds no usable state.
      if (!index || isMissingState(phone_.ctxStates[*index])) {
        return grammarFailure(GRM_E_INTERNAL_4, "Error in applyAcousticModelInPlace()%s: phn '%s' from '%s' to '%s'\n",
                              index ? "" : " UNKNOWN", nameOf(fields_.work).c_str(), nameOf(before).c_str(),
                              nameOf(after).c_str());
      }
      chain_.push_back(graphFindOrAddState(phone_.ctxStates[*index], durationsAt(position)));
    }
    return {};
  }

  Status chooseEdgePart(std::span<const uint16_t> states, uint32_t neighbour, uint32_t position, const char* side) {
    // At the start or end of a path the part is left out, and that is no failure.
    if (isMarker(neighbour)) return {};
    const uint32_t context = contextOf(neighbour);
    const uint16_t state = stateAt(states, context);
    if (isMissingState(state)) {
      return grammarFailure(GRM_E_INTERNAL_4, "Error in applyAcousticModelInPlace(): phn '%s' %s '%s'\n",
                            nameOf(fields_.work).c_str(), side, nameOf(context).c_str());
    }
    chain_.push_back(graphFindOrAddState(state, durationsAt(position)));
    return {};
  }

  Status chooseFromParts(uint32_t left, uint32_t right) {
    uint32_t position = 0;
    // The position advances even if the left part is left out, so the middle state after an entry
    // still gets the durations of position 1.
    if (phone_.nBegin != 0) VRN_TRY(chooseEdgePart(beginStatesOf(phone_), left, position++, "leftPhn"));
    // kNoState means that the phone has no middle. Any other missing value is a failure.
    if (phone_.midState != kNoState) {
      if (isMissingState(phone_.midState)) {
        return grammarFailure(GRM_E_INTERNAL_4, "Error in applyAcousticModelInPlace(): CI phn '%s'\n",
                              nameOf(fields_.work).c_str());
      }
      chain_.push_back(graphFindOrAddState(phone_.midState, durationsAt(position++)));
    }
    if (phone_.nEnd == 0) return {};
    return chooseEdgePart(endStatesOf(phone_), right, position, "right phn");
  }

  // Makes the chain for one pair of neighbours.
  Status applyAcousticModelInPlace(uint32_t left, uint32_t right) {
    // Labels are no context and get no chain. The states reach them through annotate instead.
    if (isLabel(left) || isLabel(right)) return {};
    chain_.clear();
    VRN_TRY(hasTable() ? chooseFromTable(left, right) : chooseFromParts(left, right));
    // Parts skipped at markers can leave nothing, for instance a phone with only begin states
    // right after an entry. The links below need a first and a last state.
    if (chain_.empty()) return grammarFailure(GRM_E_MISSING_MODEL, "no nodes created");

    for (size_t i = 1; i < chain_.size(); ++i) graphAddLink(graph_, chain_[i - 1], chain_[i]);
    graphAddLink(graph_, left, chain_.front());
    graphAddLink(graph_, chain_.back(), right);
    // The label hangs on the last state of the chain if ends are split, and otherwise on the
    // first.
    annotate(whole_.ends == ChainEnds::Split ? chain_.back() : chain_.front());
    return {};
  }

  // The candidates for one state of a phone that has two. Without a table, one of the states may
  // be the middle one, which then stands in for the empty part as a list of one.
  std::span<const uint16_t> statesOfHalf(bool second) const {
    const std::span table = ctxStatesOf(phone_);
    if (hasTable()) return second ? table.subspan(table.size() / 2) : table.first(table.size() / 2);
    const std::span part = second ? endStatesOf(phone_) : beginStatesOf(phone_);
    return part.empty() ? std::span(&phone_.midState, 1) : part;
  }

  Status addHalf(bool second, ArcList& nodes) {
    const std::span states = statesOfHalf(second);
    for (size_t i = 0; i < states.size(); ++i) {
      if (isMissingState(states[i])) {
        // In the first half of a table the quotient is the left phone, and in the second half the
        // remainder is the right one: with 40 phones, entry 83 means "from" phone 2 or "to" phone
        // 3. The lists of a phone without a table are indexed by the context itself.
        const size_t context = hasTable() && !second ? i / names_.phoneCount : i % names_.phoneCount;
        return grammarFailure(GRM_E_INTERNAL_4, "Error in expandSingleNode(): phn '%s' %s '%s'%s",
                              nameOf(fields_.work).c_str(), second ? "to" : "from", nameOf(context).c_str(),
                              second ? "\n" : "");
      }
      // Many contexts can name the same state, which is then added once.
      arcListAppendUnique(nodes, graphFindOrAddState(states[i], halveDurations(fields_, second, whole_.frameLength)));
    }
    return {};
  }

  // A phone of two states with no neighbour on either side would have none left, so it gets those of all contexts.
  Status expandSingleNode() {
    ArcList begins;
    ArcList ends;
    VRN_TRY(addHalf(false, begins));
    VRN_TRY(addHalf(true, ends));
    // Every beginning leads to every end, as no context rules out a pair: 3 beginnings and 4 ends
    // give 12 arcs between them.
    for (const uint32_t begin : begins) {
      graphAddLink(graph_, GRM_ENTRY, begin);
      for (const uint32_t end : ends) graphAddLink(graph_, begin, end);
    }
    for (const uint32_t end : ends) graphAddLink(graph_, end, GRM_EXIT);
    for (const uint32_t state : whole_.ends == ChainEnds::Split ? ends : begins) annotate(state);
    return {};
  }

  // An inner state ends the phone where the phrase ends. If it also goes on, a copy takes over the ending.
  void splitExits() {
    // The bound is fixed beforehand, so the copies added on the way are not visited.
    for (uint32_t node = firstNew_, end = graph_.nodeCount(); node < end; ++node) {
      const uint32_t position = whole_.roles[fields_.net].graphStatePosition(graph_.nodes[node].name);
      // The last state may end the phone as it is. In a phone of three states only positions 0 and
      // 1 can need a copy.
      if (position + 1 >= stateCount_ || !graph_.nodes[node].isExit()) continue;
      // A copy of the list, because moving links away changes the original while it is being
      // walked.
      const ArcList successors = graph_.nodes[node].succ;
      if (std::ranges::none_of(successors, [&](uint32_t to) { return isState(to); })) continue;

      const uint32_t copy = graph_.addNode(graph_.nodes[node]);
      for (const uint32_t from : graph_.nodes[node].pred) graphAddLink(graph_, from, copy);
      for (const uint32_t to : successors) {
        // The exit and the labels go over to the copy, and the arcs to other states stay behind.
        // After that, the original no longer ends a phrase.
        if (!isState(to)) graphMoveLink(graph_, node, to, copy, to);
      }
      // The phone's annotation has to follow the ending, or it would hang on a state that only
      // goes on.
      std::ranges::replace(annotated_, node, copy);
      setDurations(node, durationsAt(position));
    }
  }

  // Lays the new states out by their place in the phone, which their names give away.
  void reorderToRemoveRecursion() {
    for (uint32_t node = firstNew_; node < graph_.nodeCount(); ++node) whole_.layout.push_back(node);
    // Taken after the appending, which may move the layout's storage.
    const std::span added = std::span(whole_.layout).last(graph_.nodeCount() - firstNew_);
    // Swaps the nodes whose state name contains the mark to the front of the range and returns the
    // place after them, where the next group can start.
    const auto gather = [&](auto first, auto last, std::string_view mark) {
      for (auto node = first; node != last; ++node) {
        if (namesStateName(names_, graph_.nodes[*node].name).find(mark) != mark.npos) std::iter_swap(node, first++);
      }
      return first;
    };
    if (!hasTable()) {
      // Runs backwards, so these states collect at the end. The next call collects the "-L:" ones
      // at the start, and whatever has neither mark stays in between.
      gather(added.rbegin(), added.rend(), "-R:");
      gather(added.begin(), added.end(), "-L:");
      return;
    }
    auto open = added.begin();
    for (uint32_t position = 0; position < stateCount_; ++position) {
      open = gather(open, added.end(), format("-S:%u", position));
    }
  }

  // The first node of each phone stays as the annotation for all; the others are left without a place in the layout.
  Status retirePhone() {
    if (!removeAllConnections(graph_, node_)) {
      return grammarFailure(GRM_E_INTERNAL_4, "internal error in removeAllConnections()");
    }
    // Linked only after the cut, since the annotation may be this node. If a phone stands at nodes
    // 4 and 9, the states of both lead to node 4, and node 9 drops out of the layout.
    for (const uint32_t state : annotated_) graphAddLink(graph_, state, annotation_, LinkSides::Successor);
    graph_.nodes[node_].attributes() = {};
    graph_.nodes[node_].weight = {};
    if (annotation_ != node_) whole_.layout[node_] = kNoPhone;
    return {};
  }

  Expansion& whole_;
  grammarGraph& graph_;
  const uint32_t node_;
  // A copy, as the graph's nodes may move while states are added.
  const NodeFields fields_;
  const Names& names_;
  const Triphone& phone_;
  const uint32_t stateCount_;
  const std::optional<uint32_t> label_;
  const uint32_t firstNew_;
  const uint32_t annotation_;
  // Reused for each pair of neighbours, and cleared before each.
  ArcList chain_;
  ArcList annotated_;  // The states that are to lead to the phone's annotation.
};

// States, in the order of the layout, then labels, then phones.
void graphOrderExpanded(grammarGraph& graph, Vector<uint32_t> layout) {
  // Retired phones go first, so they are not among the nodes selected at the end.
  std::erase(layout, kNoPhone);
  Vector<uint32_t> order = layout;
  auto place = order.rbegin();
  for (const uint16_t kind : {GRM_NODE_PHONE, GRM_NODE_LABEL}) {
    // Works from the back, so the phones end up last and the labels just before them. A layout of
    // phone, label, a, b, c becomes c, b, a, label, phone.
    for (auto node = place; node != order.rend(); ++node) {
      if (graph.nodes[*node].flags & kind) std::iter_swap(node, place++);
    }
  }
  // The swaps have disturbed the states, so they are written again from the untouched layout: a,
  // b, c, label, phone.
  std::ranges::copy_if(layout, order.begin(),
                       [&](uint32_t node) { return !(graph.nodes[node].flags & kNodeKindBits); });
  graphSelectNodes(graph, order);
}

}  // namespace

// A failure on the way leaves the graph partly expanded, with phone indices in its work words.
Status graphExpandToStates(grammarGraph& graph, NameSets names, ChainEnds ends, uint32_t frameLength) {
  if (frameLength == 0) return grammarFailure(GRM_E_PARAMETER, "Frame length must be positive");
  // Ordering comes before anything that holds node indices. From here until the layout is applied,
  // no index may change.
  graphOrderNodes(graph, OrderMode::ToLastPhone);
  // All phones are resolved before the first is expanded, because choosing states reads the work
  // words of neighbours on both sides.
  for (grammarNode& node : graph.nodes) {
    node.work = kNoPhone;
    if (node.isPhone()) VRN_TRY(resolvePhone(node, names));
  }

  Expansion expansion{graph, names, ends, frameLength, stateRolesOf(names), identityOrder(graph.nodes.size()), {}};
  // The end is fixed at the count before the expansion, so the new states are not visited.
  for (uint32_t node = 0, end = graph.nodeCount(); node < end; ++node) {
    if (graph.nodes[node].isPhone()) VRN_TRY(PhoneExpansion(expansion, node).run());
  }

  for (grammarNode& node : graph.nodes) node.work = 0;
  graphOrderExpanded(graph, std::move(expansion.layout));
  graphOrderNodes(graph, OrderMode::ToLastPhoneOrLabelEarlyHeads);
  graphSortArcs(graph);
  return {};
}

// Lets a path pass by a skippable state: a, p, b gains the arc from a to b. If p and q follow each
// other and both can be skipped, a first gains an arc to q and then, when q's turn comes, one to
// b.
void graphAddSkipArcs(grammarGraph& graph, NameSets names, bool minimise) {
  if (minimise) graphMergeBothWays(graph);
  const Vector<StateRoles> roles = stateRolesOf(names);
  for (const grammarNode& node : graph.nodes) {
    if (!node.isState() || node.net >= roles.size() || !roles[node.net].isSkippable(node.name)) continue;
    // Leaving these out keeps a path's first and last states in place, and it also keeps markers
    // out of the loops below, which use each successor as a node index.
    if (node.isEntry() || node.isExit()) continue;
    // Both lists are copied, since a state that follows itself would have them grow during the
    // loops.
    const ArcList successors = node.succ;
    for (const uint32_t from : ArcList(node.pred)) {
      for (const uint32_t to : successors) {
        if (graph.nodes[to].isState()) graphAddLink(graph, from, to);
      }
    }
  }
  if (minimise) graphMergeBothWays(graph);
  graphOrderNodes(graph, OrderMode::ToLastPhoneOrLabel);
}

}  // namespace vrn
