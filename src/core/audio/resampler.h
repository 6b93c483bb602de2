// Sample-rate conversion of whole recordings.
#pragma once

#include "core/container/record.h"
#include "core/records/wave.h"

namespace vrn {

// The entries of a WaveRecord's header.
inline constexpr size_t kWaveHeaderRate = 0;  // Hz.
inline constexpr size_t kWaveHeaderSpare = 1;
inline constexpr size_t kWaveHeaderChannels = 2;
inline constexpr size_t kWaveHeaderEntries = 3;

// Converts a recording of one channel to `targetRate` Hz, by a ratio of at most 12.6 either way. The conversion has a
// gain of 0.8, which leaves room for the filter's overshoot; at the same rate the result is an exact copy.
StatusOr<RecordPtr<WaveRecord>> convertSampleRate(const WaveRecord& wave, int targetRate);

// The same in the holder form: null on failure, with the reason appended to `result`.
RecordPtr<WaveRecord> waveSampleConvert(GS_Result* result, const WaveRecord& wave, int targetRate);

}  // namespace vrn
