// Building a context duration model, and bounding the states of a grammar network with it.
//
// Each state has a left and a right tree. A path into one is the base state, the state itself, and then its
// predecessors or successors, nearest first.
#pragma once

#include "core/records/duration_model.h"
#include "core/records/grammar.h"
#include "speech/names.h"

namespace vrn {

enum class DurSide : uint8_t { Left, Right };

struct DurationRange {
  bool operator==(const DurationRange&) const = default;

  uint16_t min = kUnsetDuration;
  uint16_t max = kUnsetDuration;
};

// Far beyond any real context. It bounds the recursion over a stored model.
inline constexpr size_t kLongestDurationPath = 256;

// Whether the nodes form the two trees of each state, none of them deeper than the longest path.
bool durModelIsSound(const DurModel& model);

// Only the roots, with their durations unset.
RecordPtr<DurModel> durModelCreate(const Names& names);

inline void durModelDestroy(RecordPtr<DurModel>) {}

// The node at the end of a path. This and the next are safe on any model.
std::optional<uint32_t> durModelFind(DurSide side, std::span<const uint16_t> path, const DurModel& model);

// Adds what the path lacks, and gives its last node the durations. False, with nothing changed, for a path that is
// empty, too long, or has a state that the model lacks.
bool durModelInsert(DurSide side, std::span<const uint16_t> path, DurationRange durations, DurModel& model);

// From the leaves up, a node without durations gets the means of those its children have. The model must be sound, or
// nothing happens.
void durModelFillMeans(DurModel& model);

// The model for another name set, by state names; contexts that it lacks are left out. InvalidArgument if the model is
// not sound, or was not made for `oldNames`.
StatusOr<RecordPtr<DurModel>> remapDurModel(const DurModel& model, const Names& oldNames, const Names& newNames);
// The same, answering null.
inline RecordPtr<DurModel> durModelRemap(const DurModel& model, const Names& oldNames, const Names& newNames) {
  return remapDurModel(model, oldNames, newNames).valueOr(nullptr);
}

// The durations of the deepest contexts that continue `path` through `node` and its neighbours, averaged where the
// network branches. Nothing if the path is not in the model, which must be sound.
std::optional<DurationRange> durEstimate(DurSide side, const StoredGraph& graph, uint32_t node,
                                         std::span<const uint16_t> path, const DurModel& model);

// Gives each state node of one net, silence and the special states apart, the mean of its left and right estimates.
// A duration that the model does not know stays, as do all if it is not sound.
void durationSetStateBounds(StoredGraph& graph, const Names& names, uint16_t net, const DurModel& model);

}  // namespace vrn
