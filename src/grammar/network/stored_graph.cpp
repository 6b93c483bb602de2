/*
 * Fields go across unchanged in both directions, except that label texts are entered anew in the
 * graph's pool on loading. The exit marker is stored as the node count, the first number that is
 * no index. Loading checks arcs and label offsets as it goes, and a failure drops the half-built
 * graph.
 */
#include "grammar/network/stored_graph.h"

namespace vrn {
namespace {

void copyFields(auto& to, const auto& from) {
  // One list of fields serves both directions, so that storing and loading cannot disagree.
  const auto fieldsOf = [](auto& n) {
    return std::tie(n.name, n.minDur, n.maxDur, n.score, n.garbage, n.prior, n.durW, n.net, n.flags, n.work);
  };
  fieldsOf(to) = fieldsOf(from);
  std::ranges::copy(from.weight, std::begin(to.weight));
}

// In a record of 4 nodes, a stored successor 4 becomes GRM_EXIT and 5 fails. For predecessors both
// markers are GRM_ENTRY, which stays as it is.
bool readArcs(ArcList& list, std::span<const uint32_t> stored, uint32_t nodeCount, uint32_t storedMarker,
              uint32_t marker) {
  for (const uint32_t arc : stored) {
    if (arc >= nodeCount && arc != storedMarker) return false;
    list.push_back(arc == storedMarker ? marker : arc);
  }
  return true;
}

}  // namespace

RecordPtr<StoredGraph> graphToRecord(const grammarGraph& graph) {
  auto record = newRecord<StoredGraph>();
  record->nameOffset = graph.nameOffset;
  setArray(record->pool, record->poolSize, graph.pool.bytes());
  StoredNode* stored = allocateArray(record->nodes, record->nodeCount, graph.nodes.size()).data();
  for (const grammarNode& node : graph.nodes) {
    copyFields(*stored, node);
    setArray(stored->pred, stored->predCount, node.pred);
    std::ranges::replace(setArray(stored->succ, stored->succCount, node.succ), GRM_EXIT, graph.nodeCount());
    ++stored;
  }
  return record;
}

Owned<grammarGraph> graphFromRecord(const StoredGraph& record) {
  const std::span nodes = arrayOf(record.nodes, record.nodeCount);
  const auto count = static_cast<uint32_t>(nodes.size());
  const std::string_view pool(record.pool, arrayOf(record.pool, record.poolSize).size());
  // Only offsets up to the last zero byte begin a text that ends inside the pool: "abc\0de" gives
  // 4, so 0 to 3 pass. Without a zero byte, npos + 1 wraps to 0 and no offset passes.
  const size_t terminated = pool.rfind('\0') + 1;

  auto graph = makeOwned<grammarGraph>();
  if (record.nameOffset != kNoName) {
    if (record.nameOffset >= terminated) return nullptr;
    graph->setName(record.pool + record.nameOffset);
  }
  for (const StoredNode& stored : nodes) {
    grammarNode& node = graph->nodes.emplace_back();
    copyFields(node, stored);
    if (!readArcs(node.succ, arrayOf(stored.succ, stored.succCount), count, count, GRM_EXIT) ||
        !readArcs(node.pred, arrayOf(stored.pred, stored.predCount), count, GRM_ENTRY, GRM_ENTRY)) {
      return nullptr;
    }
    if (!node.isLabel()) continue;
    if (node.isPhone() || stored.name >= terminated) return nullptr;
    node.name = graph->pool.intern(record.pool + stored.name);
  }
  return graph;
}

}  // namespace vrn
