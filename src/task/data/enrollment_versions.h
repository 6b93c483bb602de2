// Moving enrollment records between the current layout and the older one, which holds at most one statistics record
// and knows neither the recording's length and copy nor the offset of the kept frames; and freeing the older
// statistics.
//
// A conversion leaves its input alone and gives a new record that owns copies of everything, or null after reporting
// why. Going up, the recording's length and copy and the offset of the kept frames stay empty and the older layout's
// sixth word is dropped. Going down, that word receives the recording's length and the offset of the kept frames is
// dropped; the recording's copy and the reserved words are not carried.
#pragma once

#include "core/container/record.h"
#include "core/records/enrollment.h"
#include "task/base/adapt.h"

namespace vrn {

RecordPtr<TriggerEnrollStats> triggerEnrollStatsConvert1to2(adaptObject* adapt, const TriggerEnrollStats1* stats);
RecordPtr<TriggerEnrollData> triggerEnrollDataConvert1to2(adaptObject* adapt, const TriggerEnrollData1* enrollment);
RecordPtr<TriggerEnrollStats1> triggerEnrollStatsConvert2to1(adaptObject* adapt, const TriggerEnrollStats* stats);
RecordPtr<TriggerEnrollData1> triggerEnrollDataConvert2to1(adaptObject* adapt, const TriggerEnrollData* enrollment);

// Frees the texts and segmentations and zeroes the record, which stays. Null is 0.
AdaptRC triggerEnrollStats1Destroy(TriggerEnrollStats1* stats);

}  // namespace vrn
