// The feature object C of trigger task data: which front end the task uses, with its constants, frame shift and
// sample rate. Older layouts of it are converted one step at a time, with the task data that holds them.
#pragma once

#include <span>

#include "core/base/memory.h"
#include "core/container/record.h"
#include "core/records/feature_object.h"
#include "dsp/features/batch.h"
#include "task/base/adapt.h"

namespace vrn {

struct FeatureParts {
  const MfccConstants* mfcc = nullptr;
  const fcontextObC* context = nullptr;
  const FloatPmvdrConstants* pmvdrFloat = nullptr;
  const PmvdrConstants* pmvdr = nullptr;
  const FbankConstants* fbank = nullptr;
  const KeyedStream* modfeature = nullptr;
};

// Copies of the parts given, with the frame shift in whole milliseconds and the sample rate of the front end that
// runs: the MFCC, integer PMVDR or filter-bank one, the first held in that order.
RecordPtr<FeatureObC5> createFeatureObC(adaptObject* adapt, const FeatureParts& parts);

// Free every part and the record; a null object gives kAdaptMissing.
AdaptRC destoryFeatureObC(adaptObject* adapt, RecordPtr<FeatureObC5> object);
AdaptRC destoryFeatureObC2(adaptObject* adapt, RecordPtr<FeatureObC2> object);
AdaptRC destoryFeatureObC3(adaptObject* adapt, RecordPtr<FeatureObC3> object);
AdaptRC destoryFeatureObC4(adaptObject* adapt, RecordPtr<FeatureObC4> object);

// One step up or down between neighbouring layouts, for objects that the caller gives up. A step down refuses an
// object that holds the part which the older layout lacks, and says why in `refusal`.
void featureObUpgrade(FeatureObC1& object, FeatureObC2& converted);
void featureObUpgrade(FeatureObC2& object, FeatureObC3& converted);
void featureObUpgrade(FeatureObC3& object, FeatureObC4& converted);
void featureObUpgrade(FeatureObC4& object, FeatureObC5& converted);
bool featureObDowngradable(const FeatureObC2& object);
bool featureObDowngradable(const FeatureObC3& object);
bool featureObDowngradable(const FeatureObC4& object);
bool featureObDowngradable(const FeatureObC5& object);
void featureObDowngrade(FeatureObC2& object, FeatureObC1& converted);
void featureObDowngrade(FeatureObC3& object, FeatureObC2& converted);
void featureObDowngrade(FeatureObC4& object, FeatureObC3& converted);
void featureObDowngrade(FeatureObC5& object, FeatureObC4& converted);

// The feature frames of a recording, as the task's front end and its context definition make them: one row of
// `dimension` values for each frame of the front end. Where a context window reaches past either end of the
// recording, it holds zeros, as a sliding window does by default.
struct FeatureFrames {
  Vector<int16_t> values;
  uint32_t frameCount = 0;
  uint16_t dimension = 0;
  Vector<int16_t> energies;  // The front end's log energy of each frame.
};
AdaptRC adaptSpeech_getFeatsC(adaptObject* adapt, const FeatureObC5& object, std::span<const int16_t> samples,
                              FeatureFrames& frames);
// The same, after priming the front end with the recording when asked.
AdaptRC featureFramesOf(adaptObject* adapt, const FeatureObC5& object, std::span<const int16_t> samples,
                        Priming priming, FeatureFrames& frames);

}  // namespace vrn
