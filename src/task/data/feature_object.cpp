/*
 * Builds a feature object in the newest layout from optional parts, releases objects and steps
 * them between neighbouring layouts. A part is held as an array with its count, even though
 * building stores at most one record of each. Building copies the parts, while a layout step hands
 * the arrays themselves over by field name. featureObDowngradable has to be asked before
 * featureObDowngrade: the step down checks nothing itself and leaves a part that the older layout
 * lacks behind in the source.
 */
#include "task/data/feature_object.h"

#include "core/base/arithmetic.h"
#include "task/data/field_moves.h"

namespace vrn {
namespace {

template <typename Record>
void copyPart(Record*& array, uint16_t& count, const Record* part) {
  // The single record is passed as a span of one, so the count becomes 1; a part that is not given
  // leaves both array and count as they were.
  if (part) setArray(array, count, std::span(part, 1));
}

// A part is absent when its count is 0 and it has no record.
template <typename Record>
bool isAbsent(uint16_t count, const Record* array) {
  // Both conditions must hold: a count without a record, or a record with a count of 0, still
  // blocks a step down.
  return count == 0 && !array;
}

template <typename Object>
AdaptRC destroyObject(adaptObject* adapt, RecordPtr<Object> object, const char* name) {
  // The object came in by value, so it is released when its owner goes out of scope and needs no
  // freeing by hand; the name serves only the error text.
  if (!object) return Adapt_fail(adapt, kAdaptMissing, "called %s() with NULL pointer(s)", name);
  return kAdaptOk;
}

}  // namespace

RecordPtr<FeatureObC5> createFeatureObC(adaptObject*, const FeatureParts& parts) {
  RecordPtr<FeatureObC5> object = newRecord<FeatureObC5>();
  copyPart(object->mfcc, object->mfccCount, parts.mfcc);
  copyPart(object->context, object->contextCount, parts.context);
  copyPart(object->pmvdrFloat, object->pmvdrFloatCount, parts.pmvdrFloat);
  copyPart(object->pmvdr, object->pmvdrCount, parts.pmvdr);
  copyPart(object->fbank, object->fbankCount, parts.fbank);
  copyPart(object->modfeature, object->modfeatureCount, parts.modfeature);
  // The shift goes through saturate because a plain cast of a float outside the 16-bit range would
  // be undefined.
  const auto rate = [&](float shiftMs, uint32_t sampleRate) {
    object->frameShiftMs = saturate<uint16_t>(shiftMs);
    object->sampleRate = sampleRate;
  };
  // One front end alone sets the rate, in the same order in which frontEndOf picks the one to run,
  // and the two orders must stay in step. With both MFCC and filter-bank constants given, the MFCC
  // values are kept; with float PMVDR alone, none are set.
  if (parts.mfcc) {
    rate(parts.mfcc->shiftMs, parts.mfcc->sampleRate);
  } else if (parts.pmvdr) {
    rate(parts.pmvdr->shiftMs, parts.pmvdr->sampleRate);
  } else if (parts.fbank) {
    rate(parts.fbank->shiftMs, parts.fbank->sampleRate);
  }
  return object;
}

AdaptRC destoryFeatureObC(adaptObject* adapt, RecordPtr<FeatureObC5> object) {
  return destroyObject(adapt, std::move(object), "destoryFeatureObC");
}
AdaptRC destoryFeatureObC2(adaptObject* adapt, RecordPtr<FeatureObC2> object) {
  return destroyObject(adapt, std::move(object), "destoryFeatureObC2");
}
AdaptRC destoryFeatureObC3(adaptObject* adapt, RecordPtr<FeatureObC3> object) {
  return destroyObject(adapt, std::move(object), "destoryFeatureObC3");
}
AdaptRC destoryFeatureObC4(adaptObject* adapt, RecordPtr<FeatureObC4> object) {
  return destroyObject(adapt, std::move(object), "destoryFeatureObC4");
}

void featureObUpgrade(FeatureObC1& object, FeatureObC2& converted) {
  moveFeatureObFields(object, converted);
  // The oldest layout knows only MFCC constants, and takes its rate from them.
  if (converted.mfccCount != 0 && converted.mfcc) {
    converted.frameShiftMs = saturate<uint16_t>(converted.mfcc[0].shiftMs);
    converted.sampleRate = converted.mfcc[0].sampleRate;
  }
  // This has to follow the move: what the new object took over is already null here, so only the
  // leftovers are freed.
  freeArrays(object);
}

// Unlike the step from the oldest layout, these leave freeing the remains of the source to the
// caller.
void featureObUpgrade(FeatureObC2& object, FeatureObC3& converted) { moveFeatureObFields(object, converted); }
void featureObUpgrade(FeatureObC3& object, FeatureObC4& converted) { moveFeatureObFields(object, converted); }
void featureObUpgrade(FeatureObC4& object, FeatureObC5& converted) { moveFeatureObFields(object, converted); }

bool featureObDowngradable(const FeatureObC2& object) {
  return isAbsent(object.contextCount, object.context) && isAbsent(object.pmvdrFloatCount, object.pmvdrFloat);
}
bool featureObDowngradable(const FeatureObC3& object) { return isAbsent(object.pmvdrCount, object.pmvdr); }
bool featureObDowngradable(const FeatureObC4& object) { return isAbsent(object.fbankCount, object.fbank); }
bool featureObDowngradable(const FeatureObC5& object) { return object.modfeatureCount == 0; }

void featureObDowngrade(FeatureObC2& object, FeatureObC1& converted) { moveFeatureObFields(object, converted); }
void featureObDowngrade(FeatureObC3& object, FeatureObC2& converted) { moveFeatureObFields(object, converted); }
void featureObDowngrade(FeatureObC4& object, FeatureObC3& converted) { moveFeatureObFields(object, converted); }
void featureObDowngrade(FeatureObC5& object, FeatureObC4& converted) { moveFeatureObFields(object, converted); }

}  // namespace vrn
