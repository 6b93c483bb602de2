// Taking enrollment records back to the older layout, which holds at most one statistics record and knows neither
// the recording's length and copy nor the offset of the kept frames; and freeing the older statistics.
//
// A conversion leaves its input alone and gives a new record that owns copies of everything, or null after reporting
// why. Going down, the older layout's sixth word receives the recording's length and the offset of the kept frames
// is dropped; the recording's copy and the reserved words are not carried.
#pragma once

#include "core/container/record.h"
#include "core/records/enrollment.h"
#include "task/base/adapt.h"

namespace vrn {

RecordPtr<TriggerEnrollStats1> triggerEnrollStatsConvert2to1(adaptObject* adapt, const TriggerEnrollStats* stats);
RecordPtr<TriggerEnrollData1> triggerEnrollDataConvert2to1(adaptObject* adapt, const TriggerEnrollData* enrollment);

// Frees the texts and segmentations and zeroes the record, which stays. Null is 0.
AdaptRC triggerEnrollStats1Destroy(TriggerEnrollStats1* stats);

}  // namespace vrn
