// The grammar network, which every step from grammar text to a search rewrites: first its nodes are words, then
// phones, and in the end acoustic states.
//
// An arc is stored twice, as a successor of its source and as a predecessor of its target. Annotations are the
// exception: in a network of phones the word labels, and in one of states the phones as well, are no steps of a path.
// They have no arcs of their own and appear only among the successors of the nodes that end them.
//
// The order of nodes and arcs decides how the states of a search are numbered, so every operation defines it.
#pragma once

#include <array>
#include <optional>

#include "core/base/function_ref.h"
#include "core/base/maps.h"
#include "core/records/grammar.h"
#include "grammar/network/arc_list.h"

namespace vrn {

// The bits of grammarNode::flags. A state has none.
inline constexpr uint16_t GRM_NODE_PHONE = 0x0004;
inline constexpr uint16_t GRM_NODE_LABEL = 0x0008;
inline constexpr uint16_t GRM_NODE_ORDER_MARK = 0x0400;  // The head of a loop, for an ordering that is told of them.
inline constexpr uint16_t GRM_NODE_NULL = 0x0800;        // Consumes nothing. Only while an expression is compiled.
inline constexpr uint16_t kNodeKindBits = GRM_NODE_PHONE | GRM_NODE_LABEL;

inline constexpr uint32_t kNoName = 0xFFFFFFFF;

// A few lines of text can describe more than any memory holds. Operations that multiply a network give up beyond this
// footprint; see graphFootprint.
inline constexpr size_t kMaxGraphFootprint = size_t{1} << 25;
inline constexpr size_t kNodeFootprint = 32;

struct NodeAttributes {
  bool operator==(const NodeAttributes&) const = default;

  uint16_t minDur = 0;  // Milliseconds.
  uint16_t maxDur = 0;
  int16_t score = 0;    // Whole log units.
  int16_t garbage = 0;  // These three come from the grammar's attribute statements.
  int16_t prior = 0;
  int16_t durW = 0;
};

using NodeWeights = std::array<double, 3>;

// A node without its arcs.
struct NodeFields : NodeAttributes {
  bool isState() const { return flags == GRM_NODE_STATE; }
  bool isPhone() const { return (flags & GRM_NODE_PHONE) != 0; }
  bool isLabel() const { return (flags & GRM_NODE_LABEL) != 0; }
  NodeAttributes& attributes() { return *this; }
  const NodeAttributes& attributes() const { return *this; }

  uint32_t name = 0;  // The offset of a label's text in the pool, or the index of a phone or state in its name set.
  uint16_t net = 0;   // The acoustic model, and with it the name set.
  uint16_t flags = GRM_NODE_STATE;
  uint32_t work = 0;     // Scratch for whichever operation is running.
  NodeWeights weight{};  // Minimisation adds up those of the nodes that it merges.
};

struct grammarNode : NodeFields {
  grammarNode() = default;
  explicit grammarNode(const NodeFields& fields) : NodeFields(fields) {}

  bool isEntry() const { return arcListHas(pred, GRM_ENTRY); }
  bool isExit() const { return arcListHas(succ, GRM_EXIT); }

  ArcList succ;
  ArcList pred;
};

// Terminated texts, known by their offsets. A view of one lasts until the next is added.
class TextPool {
 public:
  // Equal texts get the same offset, so labels are compared by `name` alone.
  uint32_t intern(std::string_view text);

  // A text that is shared with no other.
  uint32_t append(std::string_view text);

  std::string_view at(uint32_t offset) const { return bytes_.c_str() + offset; }
  std::string_view bytes() const { return bytes_; }

 private:
  String bytes_;
  HashMap<String, uint32_t> offsets_;
};

struct grammarGraph {
  uint32_t nodeCount() const { return static_cast<uint32_t>(nodes.size()); }
  std::string_view name() const { return nameOffset == kNoName ? std::string_view() : pool.at(nameOffset); }
  void setName(std::string_view text) { nameOffset = pool.append(text); }
  std::string_view textOf(const NodeFields& label) const { return pool.at(label.name); }

  // Both append a node without arcs and return its index.
  uint32_t addNode(const NodeFields& fields);
  uint32_t addLabel(std::string_view text);

  // The first label among a node's successors.
  std::optional<uint32_t> firstLabelAfter(uint32_t node) const;

  Vector<grammarNode> nodes;
  TextPool pool;
  uint32_t nameOffset = kNoName;  // Of the definition that it was compiled from.
};

inline void graphDestroy(Owned<grammarGraph>) {}

// Roughly the memory that a network takes, in units of one entry of an arc list.
size_t graphFootprint(const grammarGraph& graph);

// The index of the first label, or the node count if there is none.
uint32_t graphCountBeforeLabels(const grammarGraph& graph);

// The nodes from `first` up to `end` at which a path can begin, ascending.
ArcList graphEntryNodes(const grammarGraph& graph, uint32_t first, uint32_t end);

// ---- Arcs. Either end may be a marker. None is stored twice, and lists are not kept sorted.

enum class LinkSides : uint8_t { Both, Successor, Predecessor };

void graphAddLink(grammarGraph& graph, uint32_t from, uint32_t to, LinkSides sides = LinkSides::Both);

// Replaces one arc by another, in place at an end that stays. An arc to an annotation stays one-sided, and gives false.
bool graphMoveLink(grammarGraph& graph, uint32_t from, uint32_t to, uint32_t newFrom, uint32_t newTo);

// Takes a node out of all paths. False if a neighbour that is no label lacks its side of an arc.
bool removeAllConnections(grammarGraph& graph, uint32_t node);

// Sorts every list, and drops the arcs that it holds twice.
void graphSortArcs(grammarGraph& graph);

// ---- Renumbering. Each call visits the whole network, so collect the changes and make one.

// 0, 1, ... count - 1.
Vector<uint32_t> identityOrder(size_t count);

// Node order[p] becomes node p. Those that `order` leaves out are deleted, with the arcs to them.
void graphSelectNodes(grammarGraph& graph, std::span<const uint32_t> order);

// The same for a permutation of the first nodes; the others stay.
void graphPermuteNodes(grammarGraph& graph, std::span<const uint32_t> order);

void graphDeleteNodesIf(grammarGraph& graph, FunctionRef<bool(uint32_t node)> doomed);
void graphDeleteNode(grammarGraph& graph, uint32_t node);
void graphSwapNodes(grammarGraph& graph, uint32_t a, uint32_t b);

// ---- Texts. No other operation takes one out of the pool.

// Makes the pool anew: the network's name, then the labels in node order, each as `rewrite` leaves it.
void graphRebuildPool(grammarGraph& graph, FunctionRef<void(String& text)> rewrite = {});

// A copy in which an argument replaces whatever follows the first '%' of each label ("%%" stands for an empty one),
// and a suffix is added after a ','.
Owned<grammarGraph> graphCopy(const grammarGraph& graph, std::optional<std::string_view> suffix = {},
                              std::optional<std::string_view> argument = {});

}  // namespace vrn
