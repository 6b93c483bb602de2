// Noisy copies of an enrollment recording: noise mixed in at a chosen speech-to-noise ratio, with or without the
// reverberation of a room, so that a speaker's model also learns how the phrase sounds in the places it is used.
//
// A ratio is always the A-weighted one, measured over the speech span: the mean power of the A-weighted speech
// there against that of the A-weighted noise added there. At a rate that the weighting does not support, plain
// powers are used. Where the noise is shorter than the recording it is repeated. Every choice of offset comes from
// getWaveHash of the recording, so the same recording always gets the same copies. The contracts are the
// enrollment engine's; the arithmetic is this library's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/base/memory.h"
#include "core/records/enrollment.h"
#include "task/base/adapt.h"

namespace vrn {

// `count` stretches of the noise, each as long as the recording, from offsets that the recording and the level
// choose. 6 for an empty noise or recording.
AdaptRC pickNoiseSegments(adaptObject* adapt, std::span<const int16_t> noise, std::span<const int16_t> samples,
                          int32_t levelQ10, uint16_t count, Vector<Vector<int16_t>>& segments);

// Where the speech lies: samples [begin, end) of the recording. An empty span means the whole recording.
struct SpeechSpan {
  uint32_t begin = 0;
  uint32_t end = 0;
};

// The recording with the noise added at `levelQ10` dB (Q10), saturated. The noise is read from `offset`, or from an
// offset that the recording chooses for -1. `filteredNoise`, when given, is the A-weighted noise, as long as the
// noise, that the level is measured with. The span is the first segment of `speech` (begin and end frames, times
// `samplesPerFrame`), or the whole recording without one. `filteredSpeech`, when given, is the A-weighted recording,
// which saves weighting it again. 6 for an empty noise or missing samples.
AdaptRC noisyWav(adaptObject* adapt, std::span<const int16_t> samples, std::span<const int16_t> noise,
                 std::span<const int16_t> filteredNoise, int32_t levelQ10, int64_t offset, uint32_t sampleRate,
                 uint16_t samplesPerFrame, const AdaptSeg* speech, Vector<int16_t>& noisy,
                 std::span<const int16_t> filteredSpeech = {});

// The recording played in a room: convolved with `speechResponse` (energy kept), plus the noise segments, each
// convolved with its own response, added at `levelDb` over the span. An empty response leaves its signal dry; no
// noises give the reverberant speech alone. Taps are Q12. Empty when a segment is shorter than the recording or
// there are more noises than segments.
std::optional<Vector<int16_t>> addNoiseAndReverb(std::span<const int16_t> samples, uint32_t sampleRate,
                                                 std::span<const Vector<int16_t>> segments, uint16_t noiseCount,
                                                 float levelDb, SpeechSpan span,
                                                 std::span<const int16_t> speechResponse,
                                                 std::span<const std::span<const int16_t>> noiseResponses);

}  // namespace vrn
