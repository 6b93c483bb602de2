#include "nn/combine/duration_model.h"

#include <bit>

#include "core/base/maps.h"
#include "core/collections/dynamic_array.h"
#include "nn/combine/state_index.h"

namespace vrn {
namespace {

constexpr DurSide kSides[]{DurSide::Left, DurSide::Right};

std::span<const uint32_t> childrenOf(const DurModelNode& node) { return arrayOf(node.children, node.childCount); }
DurationRange durationsOf(const DurModelNode& node) { return {node.minDur, node.maxDur}; }

void setDurations(DurModelNode& node, DurationRange durations) {
  node.minDur = durations.min;
  node.maxDur = durations.max;
}

uint32_t rootCount(const DurModel& model) { return 2U * model.stateCount; }
bool hasRoots(const DurModel& model) { return arrayOf(model.nodes, model.nodeCount).size() >= rootCount(model); }

uint32_t rootOf(const DurModel& model, DurSide side, uint16_t state) {
  return side == DurSide::Left ? state : model.stateCount + state;
}

// The means of the minima and of the maxima that are set.
class MeanDurations {
 public:
  void add(DurationRange range) {
    min_.add(range.min);
    max_.add(range.max);
  }

  DurationRange value() const { return {min_.value(), max_.value()}; }

 private:
  struct Mean {
    void add(uint16_t duration) {
      if (duration == kUnsetDuration) return;
      sum += duration;
      ++count;
    }
    uint16_t value() const { return count != 0 ? static_cast<uint16_t>(sum / count) : kUnsetDuration; }

    uint64_t sum = 0;
    uint32_t count = 0;
  };

  Mean min_;
  Mean max_;
};

// Where a child of this key is, or belongs.
size_t childPosition(const DurModel& model, uint32_t parent, uint32_t key) {
  const std::span children = childrenOf(model.nodes[parent]);
  const auto isBefore = [&](uint32_t child) { return child < model.nodeCount && model.nodes[child].key < key; };
  return std::ranges::partition_point(children, isBefore) - children.begin();
}

std::optional<uint32_t> findChild(const DurModel& model, uint32_t parent, uint32_t key) {
  const std::span rest = childrenOf(model.nodes[parent]).subspan(childPosition(model, parent, key));
  if (rest.empty() || rest[0] >= model.nodeCount || model.nodes[rest[0]].key != key) return std::nullopt;
  return rest[0];
}

// One more element at the end of a record's array. The array may have been allocated elsewhere at its exact size, so
// it is resized at every append, but to a power of two: the heap then moves it only when that doubles, and building
// a model node by node stays linear.
template <typename T, std::unsigned_integral Count>
std::span<T> appendElement(T*& array, Count& count, T element) {
  const size_t size = size_t{count} + 1;
  array = reallocateArray(array, std::bit_ceil(size));
  array[count] = element;
  count = static_cast<Count>(size);
  return {array, size};
}

// The parent has this child already, or room for another.
uint32_t findOrAddChild(DurModel& model, uint32_t parent, uint16_t key) {
  if (const std::optional<uint32_t> child = findChild(model, parent, key)) return *child;
  const auto position = static_cast<ptrdiff_t>(childPosition(model, parent, key));
  const uint32_t child = model.nodeCount;
  appendElement(model.nodes, model.nodeCount, {key, kUnsetDuration, kUnsetDuration, 0, nullptr});

  DurModelNode& node = model.nodes[parent];
  const std::span children = appendElement(node.children, node.childCount, child);
  std::shift_right(children.begin() + position, children.end(), 1);
  children[position] = child;
  return child;
}

bool isSoundTree(const DurModel& model, uint32_t node, size_t depth, Vector<bool>& reached) {
  return depth <= kLongestDurationPath && std::ranges::all_of(childrenOf(model.nodes[node]), [&](uint32_t child) {
           if (child < rootCount(model) || child >= model.nodeCount || reached[child]) return false;
           reached[child] = true;
           return isSoundTree(model, child, depth + 1, reached);
         });
}

void fillTree(DurModel& model, DurModelNode& node) {
  MeanDurations mean;
  for (const uint32_t child : childrenOf(node)) {
    fillTree(model, model.nodes[child]);
    mean.add(durationsOf(model.nodes[child]));
  }
  if (durationsOf(node) == DurationRange{}) setDurations(node, mean.value());
}

void copyTree(DurModel& to, uint32_t toNode, const DurModel& from, uint32_t fromNode,
              std::span<const uint16_t> newStates) {
  setDurations(to.nodes[toNode], durationsOf(from.nodes[fromNode]));
  for (const uint32_t child : childrenOf(from.nodes[fromNode])) {
    const uint16_t key = from.nodes[child].key;
    if (key >= newStates.size() || newStates[key] == kNoState) continue;
    copyTree(to, findOrAddChild(to, toNode, newStates[key]), from, child, newStates);
  }
}

// Walks the network and a tree of the model together. Where branches of the network meet again it comes to the same
// node in the same context, so it keeps its answers; or else each fork would double the work.
class Estimator {
 public:
  Estimator(DurSide side, const StoredGraph& graph, const DurModel& model)
      : side_(side), graph_(graph), model_(model) {}

  DurationRange estimate(uint32_t index, uint32_t context) {
    const StoredNode& node = graph_.nodes[index];
    const std::optional<uint32_t> deeper = findChild(model_, context, node.name);
    if (!deeper) return durationsOf(model_.nodes[context]);
    const std::pair visit(index, context);
    if (const auto known = known_.find(visit); known != known_.end()) return known->second;

    std::optional<MeanDurations> mean;
    for (const uint32_t neighbour : neighboursOf(node)) {
      if (neighbour >= graph_.nodeCount || graph_.nodes[neighbour].flags != GRM_NODE_STATE) continue;
      if (!mean) mean.emplace();
      mean->add(estimate(neighbour, *deeper));
    }
    return known_[visit] = mean ? mean->value() : durationsOf(model_.nodes[context]);
  }

 private:
  std::span<const uint32_t> neighboursOf(const StoredNode& node) const {
    return side_ == DurSide::Right ? arrayOf(node.succ, node.succCount) : arrayOf(node.pred, node.predCount);
  }

  DurSide side_;
  const StoredGraph& graph_;
  const DurModel& model_;
  Map<std::pair<uint32_t, uint32_t>, DurationRange> known_;
};

}  // namespace

bool durModelIsSound(const DurModel& model) {
  if (!hasRoots(model)) return false;
  Vector<bool> reached(model.nodeCount);
  for (uint32_t root = 0; root < rootCount(model); ++root) {
    if (!isSoundTree(model, root, 1, reached)) return false;
  }
  return true;
}

RecordPtr<DurModel> durModelCreate(const Names& names) {
  RecordPtr<DurModel> model = newRecord<DurModel>();
  model->namesCrc = namesCrc(names);
  model->stateCount = names.stateNameCount;
  const std::span roots = allocateArray(model->nodes, model->nodeCount, rootCount(*model));
  for (size_t root = 0; root < roots.size(); ++root) {
    roots[root] = {static_cast<uint16_t>(root % model->stateCount), kUnsetDuration, kUnsetDuration};
  }
  return model;
}

std::optional<uint32_t> durModelFind(DurSide side, std::span<const uint16_t> path, const DurModel& model) {
  if (path.empty() || path[0] >= model.stateCount || !hasRoots(model)) return std::nullopt;
  std::optional<uint32_t> node = rootOf(model, side, path[0]);
  for (size_t i = 1; node && i < path.size(); ++i) node = findChild(model, *node, path[i]);
  return node;
}

bool durModelInsert(DurSide side, std::span<const uint16_t> path, DurationRange durations, DurModel& model) {
  if (path.empty() || path.size() > kLongestDurationPath || std::ranges::max(path) >= model.stateCount ||
      !hasRoots(model)) {
    return false;
  }
  uint32_t node = rootOf(model, side, path[0]);
  for (const uint16_t state : path.subspan(1)) {
    if (model.nodes[node].childCount == UINT16_MAX && !findChild(model, node, state)) return false;
    node = findOrAddChild(model, node, state);
  }
  setDurations(model.nodes[node], durations);
  return true;
}

void durModelFillMeans(DurModel& model) {
  if (!durModelIsSound(model)) return;
  for (DurModelNode& root : std::span(model.nodes, rootCount(model))) fillTree(model, root);
}

StatusOr<RecordPtr<DurModel>> remapDurModel(const DurModel& model, const Names& oldNames, const Names& newNames) {
  if (model.namesCrc != namesCrc(oldNames)) {
    return Status(DataFlowRC::InvalidArgument, "The duration model was not made for the name set.");
  }
  if (!durModelIsSound(model)) return Status(DataFlowRC::InvalidArgument, "The duration model is damaged.");
  const uint16_t oldCount = std::min(model.stateCount, oldNames.stateNameCount);
  const Vector<uint16_t> newStates = namesMatchStates(oldNames, oldCount, newNames, newNames.stateNameCount);

  RecordPtr<DurModel> result = durModelCreate(newNames);
  for (uint16_t state = 0; state < oldCount; ++state) {
    if (newStates[state] == kNoState) continue;
    for (const DurSide side : kSides) {
      copyTree(*result, rootOf(*result, side, newStates[state]), model, rootOf(model, side, state), newStates);
    }
  }
  durModelFillMeans(*result);
  return result;
}

std::optional<DurationRange> durEstimate(DurSide side, const StoredGraph& graph, uint32_t node,
                                         std::span<const uint16_t> path, const DurModel& model) {
  const std::optional<uint32_t> context = durModelFind(side, path, model);
  if (!context) return std::nullopt;
  return Estimator(side, graph, model).estimate(node, *context);
}

void durationSetStateBounds(StoredGraph& graph, const Names& names, uint16_t net, const DurModel& model) {
  if (!durModelIsSound(model)) return;
  const std::optional<uint16_t> silence = namesFindState(names, kSilencePhoneName);
  const uint32_t ordinaryStates = names.stateCount + names.extraStateCount;
  for (uint32_t index = 0; index < graph.nodeCount; ++index) {
    StoredNode& node = graph.nodes[index];
    if (node.flags != GRM_NODE_STATE || node.net != net || node.name == silence || node.name >= ordinaryStates) {
      continue;
    }

    const uint16_t path[]{namesBaseOfExtraState(names, node.name).value_or(static_cast<uint16_t>(node.name))};
    MeanDurations mean;
    for (const DurSide side : kSides) mean.add(durEstimate(side, graph, index, path, model).value_or(DurationRange{}));
    const DurationRange bounds = mean.value();
    if (bounds.min != kUnsetDuration) node.minDur = bounds.min;
    if (bounds.max != kUnsetDuration) node.maxDur = bounds.max;
  }
}

}  // namespace vrn
