// The run-time feature object of a task: which front end its feature object C runs, at what rate and frame period.
//
// Its layout is this library's own and is never stored. It refers to the feature object C that the adapt object's
// shared-data list holds, which outlives it.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/records/feature_object.h"
#include "task/base/adapt.h"

namespace vrn {

enum class FeatureType : uint16_t { Mfcc = 1, Pmvdr = 2, Fbank = 3 };

struct FeatureOb {
  FeatureType type;
  uint32_t sampleRateQ9;   // Samples per second.
  uint32_t framePeriodQ9;  // Milliseconds.
  uint16_t samplesPerFrame;
  const FeatureObC5* objectC;
};

// kAdaptUnsupported (adapt_failure.h) when the object has no front end to run, or a rate or frame length that does
// not fit.
StatusOr<Owned<FeatureOb>> makeFeatureOb(const FeatureObC5& objectC);
// The same, answering null and reporting nothing.
inline Owned<FeatureOb> createFeatureOb(adaptObject*, const FeatureObC5& objectC) {
  return makeFeatureOb(objectC).valueOr(nullptr);
}

// 6 for a null adapt object; the object is freed whatever the code.
AdaptRC destoryFeatureOb(adaptObject* adapt, Owned<FeatureOb> object);

// Feeds the packed bytes of the object, one value a byte, into the register. This fingerprint is this library's own:
// what it saves matches the tasks that it builds, and nothing that another build saved would. 3 when the object
// cannot be packed, 6 for a null argument; the register then stays.
AdaptRC featureObCComputeCRC(const FeatureObC5* objectC, uint32_t* crc);

// Its feature object C, then its type, rate, frame period and samples per frame.
AdaptRC featureObComputeCRC(const FeatureOb* object, uint32_t* crc);

}  // namespace vrn
