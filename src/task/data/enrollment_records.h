// The records that a user of a trigger task keeps of each enrollment: feature records, statistics and the enrollment
// that holds them.
//
// A feature record must agree with itself: as many values as frames times the dimension, a row for each frame, and
// energies and ids for every frame or for none. Records that do not are refused wherever they are filled, copied or
// checked after loading, so that no reader looks past an array.
#pragma once

#include <span>

#include "core/container/record.h"
#include "core/records/enrollment.h"
#include "task/base/adapt.h"

namespace vrn {

// Fills an empty record with frames firstFrame to endFrame - 1 of `vectors` (one row of `dimension` values each),
// with their energies when given, and with the model and state ids of the segments they lie in when both
// segmentations are given; the two have the same segments, and count frames as `vectors` does. 3 when the frame
// count is not endFrame - firstFrame or an input is too short.
AdaptRC copyFeatsIntoStruct(adaptObject* adapt, uint32_t frameCount, uint16_t dimension, uint32_t firstFrame,
                            uint32_t endFrame, std::span<const int16_t* const> vectors, const uint16_t* energies,
                            const AdaptSeg* modelSeg, const AdaptSeg* stateSeg, TriggerFeat& feat);

// kAdaptInternal for a record that does not agree with itself.
AdaptRC noiseFeatCheck(adaptObject* adapt, const TriggerFeat& feat);

// Makes `destination`, whose old content is overwritten, an independent copy: kAdaptMissing for a null record,
// kAdaptInternal for a source that does not agree with itself.
AdaptRC noiseFeatClone(adaptObject* adapt, TriggerFeat* destination, const TriggerFeat* source);

// Free what the records hold and zero them; the records themselves stay. Null is 0.
AdaptRC noiseFeatFree(TriggerFeat* feat);
AdaptRC triggerEnrollStatsDestroy(TriggerEnrollStats* stats);
AdaptRC triggerEnrollDataDestroy(adaptObject* adapt, TriggerEnrollData* enrollment);
AdaptRC triggerEnrollData1Destroy(TriggerEnrollData1* enrollment);

}  // namespace vrn
