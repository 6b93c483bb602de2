#include "task/data/enrollment_records.h"

#include <algorithm>

#include "core/container/record.h"
#include "task/data/record_copies.h"

namespace vrn {
namespace {

bool segmentsWhole(const AdaptSeg& segmentation) {
  return arrayHolds(segmentation.begin, segmentation.count, segmentation.count) &&
         arrayHolds(segmentation.end, segmentation.count, segmentation.count) &&
         arrayHolds(segmentation.id, segmentation.count, segmentation.count);
}

// Gives each frame the ids of the segment it lies in. The segment index moves on at most once a frame.
void fillSegmentIds(uint32_t firstFrame, uint32_t endFrame, const AdaptSeg& models, const AdaptSeg& states,
                    TriggerFeat& feat) {
  const std::span modelIds = allocateArray(feat.modelIds, feat.segmentIdCount, feat.frameCount);
  feat.segmentIdCount = 0;
  const std::span stateIds = allocateArray(feat.stateIds, feat.segmentIdCount, feat.frameCount);
  std::ranges::fill(modelIds, kNoSegmentId);
  std::ranges::fill(stateIds, kNoSegmentId);
  uint32_t segment = 0;
  for (uint32_t frame = firstFrame; frame < endFrame; ++frame) {
    if (segment < models.count && frame >= models.end[segment]) ++segment;
    if (segment < models.count && frame >= models.begin[segment] && frame < models.end[segment]) {
      modelIds[frame - firstFrame] = static_cast<uint16_t>(models.id[segment]);
      stateIds[frame - firstFrame] = static_cast<uint16_t>(states.id[segment]);
    }
  }
}

}  // namespace

AdaptRC copyFeatsIntoStruct(adaptObject* adapt, uint32_t frameCount, uint16_t dimension, uint32_t firstFrame,
                            uint32_t endFrame, std::span<const int16_t* const> vectors, const uint16_t* energies,
                            const AdaptSeg* modelSeg, const AdaptSeg* stateSeg, TriggerFeat& feat) {
  if (endFrame < firstFrame || frameCount != endFrame - firstFrame) {
    return Adapt_fail(adapt, kAdaptInternal, "called copyFeatsIntoStruct() with conflicting frames");
  }
  const bool segmented = modelSeg && stateSeg;
  if (endFrame > vectors.size() ||
      std::any_of(vectors.begin() + firstFrame, vectors.begin() + endFrame, [](auto* row) { return !row; }) ||
      (segmented && (!segmentsWhole(*modelSeg) || !segmentsWhole(*stateSeg) || stateSeg->count < modelSeg->count))) {
    return Adapt_fail(adapt, kAdaptInternal, "called copyFeatsIntoStruct() with inconsistent inputs");
  }
  feat.frameCount = frameCount;
  feat.dimension = dimension;
  feat.shape[0] = frameCount;
  feat.shape[1] = dimension;
  const std::span values = allocateArray(feat.values, feat.valueCount, size_t{frameCount} * dimension);
  // The row view, whose shape was just set to fit the values.
  if (frameCount != 0) static_cast<void>(allocateArrays(feat));
  for (uint32_t frame = firstFrame; frame < endFrame; ++frame) {
    std::copy_n(vectors[frame], dimension, values.begin() + size_t{frame - firstFrame} * dimension);
  }
  if (energies) {
    std::ranges::copy(std::span(energies + firstFrame, frameCount),
                      allocateArray(feat.energies, feat.energyCount, frameCount).begin());
  }
  if (segmented) fillSegmentIds(firstFrame, endFrame, *modelSeg, *stateSeg, feat);
  return kAdaptOk;
}

AdaptRC noiseFeatCheck(adaptObject* adapt, const TriggerFeat& feat) {
  const uint64_t size = uint64_t{feat.frameCount} * feat.dimension;
  const bool consistent = feat.valueCount == size && feat.shape[0] == feat.frameCount &&
                          feat.shape[1] == feat.dimension && isWhole(feat.values, feat.valueCount) &&
                          (feat.frameCount == 0 || feat.rows) &&
                          (feat.energyCount == 0 || feat.energyCount == feat.frameCount) &&
                          (feat.segmentIdCount == 0 || feat.segmentIdCount == feat.frameCount) &&
                          isWhole(feat.energies, feat.energyCount) && isWhole(feat.modelIds, feat.segmentIdCount) &&
                          isWhole(feat.stateIds, feat.segmentIdCount);
  if (consistent) return kAdaptOk;
  return Adapt_fail(adapt, kAdaptInternal, "inconsistent enrollment feature record");
}

AdaptRC noiseFeatClone(adaptObject* adapt, TriggerFeat* destination, const TriggerFeat* source) {
  if (!destination || !source) return Adapt_fail(adapt, kAdaptMissing, "called noiseFeatClone() with NULL pointer(s)");
  *destination = {};
  if (const AdaptRC code = noiseFeatCheck(adapt, *source)) return code;
  if (const Status copied = copyInto(containerType<TriggerFeat>(), destination, source); !copied.ok()) {
    return Adapt_fail(adapt, kAdaptInternal, "%.*s", static_cast<int>(copied.message().size()),
                      copied.message().data());
  }
  return kAdaptOk;
}

AdaptRC noiseFeatFree(TriggerFeat* feat) {
  if (feat) clearRecord(*feat);
  return kAdaptOk;
}

AdaptRC triggerEnrollStatsDestroy(TriggerEnrollStats* stats) {
  if (stats) clearRecord(*stats);
  return kAdaptOk;
}

AdaptRC triggerEnrollDataDestroy(adaptObject*, TriggerEnrollData* enrollment) {
  if (enrollment) clearRecord(*enrollment);
  return kAdaptOk;
}

AdaptRC triggerEnrollData1Destroy(TriggerEnrollData1* enrollment) {
  if (enrollment) clearRecord(*enrollment);
  return kAdaptOk;
}

}  // namespace vrn
