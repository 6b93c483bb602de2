// The front end of a trigger task as task data stores it: the constants of whichever front ends it has (a count of 0
// or 1 each), with the frame shift and the sample rate that the task works at.
#pragma once

#include "core/records/fbank.h"
#include "core/records/feature_context.h"
#include "core/records/keyed.h"
#include "core/records/mfcc.h"
#include "core/records/pmvdr.h"

namespace vrn {

#define VRN_FEATURE_PAIR(F, A, Type, name) \
  F(uint16_t, name##Count)                 \
  A(Type, name, name##Count)

#define VRN_FEATURE_RATE(F, A) \
  F(uint16_t, frameShiftMs)    \
  F(uint32_t, sampleRate)

#define VRN_FEATURE_OB_C1(F, A)               \
  VRN_FEATURE_PAIR(F, A, MfccConstants, mfcc) \
  F(uint16_t, reservedCount1)                 \
  F(uint16_t, reservedCount2)

#define VRN_FEATURE_OB_C2_PARTS(F, A)          \
  VRN_FEATURE_PAIR(F, A, MfccConstants, mfcc)  \
  VRN_FEATURE_PAIR(F, A, fcontextObC, context) \
  VRN_FEATURE_PAIR(F, A, FloatPmvdrConstants, pmvdrFloat)

#define VRN_FEATURE_OB_C2(F, A) VRN_FEATURE_OB_C2_PARTS(F, A) VRN_FEATURE_RATE(F, A)
#define VRN_FEATURE_OB_C3_PARTS(F, A) VRN_FEATURE_OB_C2_PARTS(F, A) VRN_FEATURE_PAIR(F, A, PmvdrConstants, pmvdr)
#define VRN_FEATURE_OB_C3(F, A) VRN_FEATURE_OB_C3_PARTS(F, A) VRN_FEATURE_RATE(F, A)
#define VRN_FEATURE_OB_C4_PARTS(F, A) VRN_FEATURE_OB_C3_PARTS(F, A) VRN_FEATURE_PAIR(F, A, FbankConstants, fbank)
#define VRN_FEATURE_OB_C4(F, A) VRN_FEATURE_OB_C4_PARTS(F, A) VRN_FEATURE_RATE(F, A)
#define VRN_FEATURE_OB_C5(F, A) \
  VRN_FEATURE_OB_C4_PARTS(F, A) VRN_FEATURE_PAIR(F, A, KeyedStream, modfeature) VRN_FEATURE_RATE(F, A)

VRN_LISTED_RECORD(FeatureObC1, "adapt/adaptFeatureObC1", VRN_FEATURE_OB_C1);
VRN_LISTED_RECORD(FeatureObC2, "adapt/adaptFeatureObC2", VRN_FEATURE_OB_C2);
VRN_LISTED_RECORD(FeatureObC3, "adapt/adaptFeatureObC3", VRN_FEATURE_OB_C3);
VRN_LISTED_RECORD(FeatureObC4, "adapt/adaptFeatureObC4", VRN_FEATURE_OB_C4);
VRN_LISTED_RECORD(FeatureObC5, "adapt/adaptFeatureObC5", VRN_FEATURE_OB_C5);

}  // namespace vrn
