/*
 * Turns a stored feature object C into the small run-time object with its derived timing values,
 * and fingerprints either of the two by feeding its contents into a CRC register that the caller
 * supplies.
 */
#include "task/trigger/feature_ob.h"

#include "core/container/codec.h"
#include "core/util/crc.h"
#include "task/trigger/adapt_failure.h"

namespace vrn {

// The first front end present wins, in the order of the tests; a count without its array is passed
// over. The result keeps the address of objectC, not a copy.
StatusOr<Owned<FeatureOb>> makeFeatureOb(const FeatureObC5& objectC) {
  FeatureType type;
  if (objectC.mfccCount != 0 && objectC.mfcc) {
    type = FeatureType::Mfcc;
  } else if (objectC.pmvdrCount != 0 && objectC.pmvdr) {
    type = FeatureType::Pmvdr;
  } else if (objectC.fbankCount != 0 && objectC.fbank) {
    type = FeatureType::Fbank;
  } else {
    return adaptFailure(kAdaptUnsupported, "the feature object has no front end to run");
  }
  // Widened to 64 bits before multiplying, so the product cannot wrap. 16000 Hz at 15 ms gives
  // 240, and a fraction is cut off: 22050 Hz gives 330.
  const uint64_t samplesPerFrame = uint64_t{objectC.sampleRate} * objectC.frameShiftMs / 1000;
  // A rate above 8388607 would no longer fit 32 bits once multiplied by 512 below.
  if (objectC.sampleRate > UINT32_MAX / 512 || samplesPerFrame > UINT16_MAX) {
    return adaptFailure(kAdaptUnsupported, "the feature object's rate or frame length is too large");
  }
  return makeOwned<FeatureOb>(FeatureOb{.type = type,
                                        .sampleRateQ9 = objectC.sampleRate * 512,
                                        .framePeriodQ9 = uint32_t{objectC.frameShiftMs} * 512,
                                        .samplesPerFrame = static_cast<uint16_t>(samplesPerFrame),
                                        .objectC = &objectC});
}

AdaptRC destoryFeatureOb(adaptObject* adapt, Owned<FeatureOb>) {
  return adapt ? AdaptRC{kAdaptOk} : AdaptRC{kAdaptMissing};
}

AdaptRC featureObCComputeCRC(const FeatureObC5* objectC, uint32_t* crc) {
  if (!objectC || !crc) return kAdaptMissing;
  Vector<uint8_t> bytes;
  if (!packRecord(containerType<FeatureObC5>(), objectC, bytes).ok()) return kAdaptInternal;
  uint32_t r = *crc;
  for (const uint8_t byte : bytes) r = crcUpdate16(r, byte, kCrcPolynomial);
  *crc = r;
  return kAdaptOk;
}

AdaptRC featureObComputeCRC(const FeatureOb* object, uint32_t* crc) {
  if (!object || !crc) return kAdaptMissing;
  // Works on a local copy, so a failed packing leaves *crc untouched.
  uint32_t r = *crc;
  if (const AdaptRC code = featureObCComputeCRC(object->objectC, &r)) return code;
  for (const uint32_t value : {static_cast<uint32_t>(object->type), object->sampleRateQ9, object->framePeriodQ9,
                               uint32_t{object->samplesPerFrame}}) {
    r = crcUpdate16(r, value, kCrcPolynomial);
  }
  *crc = r;
  return kAdaptOk;
}

}  // namespace vrn
