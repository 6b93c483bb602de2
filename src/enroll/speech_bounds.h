// Where the speech of an enrollment recording lies, and how much of it is clipped, judged from the samples alone.
//
// The contract of both functions is the enrollment engine's; the arithmetic behind them is this library's own.
#pragma once

#include <cstdint>
#include <span>

#include "core/records/trigger_params.h"
#include "core/records/wave.h"
#include "task/base/adapt.h"

namespace vrn {

// The length of the energy frames of findSpeechBounds.
inline constexpr float kSpeechBoundsFrameMs = 15.0F;

// The speech segment of the recording: the run of 15 ms frames whose mean energy stands highest above that of the
// frames outside it, at least `minSpeechMs` long and at most `maxShare` of the recording. A frame that stands more
// than `spikeDb` above both neighbours is first brought down to the louder of them, so that a click is not taken
// for speech. When even the best run stands less than `ratioDb` above the rest, or the limits leave no run, the
// whole recording is the segment. *end is the last sample of the segment, below the sample count. The rate is the
// wave's first parameter (16000 without one). 6 for a recording without samples.
AdaptRC findSpeechBounds(const WaveRecord& wave, uint32_t* begin, uint32_t* end, float minSpeechMs, float maxShare,
                         float ratioDb, float spikeDb);

// The clipping measures of an enrollment.
struct Clipping {
  uint32_t percentQ10 = 0;  // Share of the samples that are clipped or saturated, in percent.
  uint32_t msecQ10 = 0;     // Their duration.
  uint32_t frames = 0;      // Frames of `samplesPerFrame` that hold a clipped or saturated sample.
};

// Default limits: a sample at 32000 or beyond is clipped; in a frame whose peak reaches 0.88 of full scale, a run of
// two or more samples within 2 % of the peak (a flattened top) is saturated. Parameters 0 to 2 of the settings
// replace the defaults when the list holds them (the last two in Q12). 6 with "called findClipping() with NULL wav
// pointer" when there are samples to look at but no array.
AdaptRC findClipping(adaptObject* adapt, const TriggerEnrollSettings* settings, uint32_t sampleRate,
                     uint16_t samplesPerFrame, const int16_t* samples, uint32_t count, Clipping& out);

}  // namespace vrn
