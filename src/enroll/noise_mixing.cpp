/*
 * Mixes noise into an enrollment recording so that the speech stands a chosen number of decibels
 * above it. pickNoiseSegments cuts recording-long pieces from a noise at offsets hashed from the
 * recording; addNoiseAndReverb takes such pieces, filters and sums them, and mixes the sum in.
 * noisyWav does the whole job for a single noise. Both mixing paths measure mean powers over a
 * span that clampSpan has forced inside the recording, turn them into one factor with noiseGain,
 * and let mixed apply it to the noise along the entire recording, not just the span.
 */
#include "enroll/noise_mixing.h"

#include <algorithm>
#include <cmath>

#include "core/base/arithmetic.h"
#include "dsp/noise/audio_filters.h"
#include "enroll/a_weighting.h"
#include "enroll/wave_level.h"

namespace vrn {
namespace {

// The span inside the recording; the whole of it when the span is empty or lies outside.
SpeechSpan clampSpan(SpeechSpan span, size_t length) {
  // With 100 samples, {20, 500} becomes {20, 100}, while {150, 200} has its end cut to 100, begins
  // behind it and so becomes {0, 100}. For a non-empty recording the result is not empty, which
  // the divisions by its length rely on.
  const auto end = static_cast<uint32_t>(std::min<size_t>(span.end, length));
  if (span.begin >= end) return {0, static_cast<uint32_t>(length)};
  return {span.begin, end};
}

double meanPower(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const int16_t s : samples) sum += static_cast<double>(s) * s;
  return sum / static_cast<double>(samples.size());
}

// The mean A-weighted power of the span; the plain power at a rate the weighting does not have. What follows the
// span cannot change it, so it is not weighted.
double weightedPower(std::span<const int16_t> samples, uint32_t sampleRate, SpeechSpan span) {
  // Needs a span that clampSpan has passed, as first() and subspan() require their bounds to lie
  // inside. Weighting starts at sample 0, not at span.begin, so indices into the result are those
  // of the recording.
  const std::optional<Vector<int16_t>> weighted = filterdba(samples.first(span.end), sampleRate, 1);
  const std::span<const int16_t> source = weighted ? std::span<const int16_t>(*weighted) : samples;
  return meanPower(source.subspan(span.begin, span.end - span.begin));
}

// What the noise is multiplied by so that the speech stands `levelDb` above it.
double noiseGain(double speechPower, double noisePower, double levelDb) {
  // Speech power 1000000 over noise power 10000 is 20 dB already, so a level of 20 gives
  // sqrt(1000000 / (10000 * 100)) = 1 and a level of 0 gives 10. When either side is silent there
  // is no ratio to set, and 0 leaves the noise out.
  if (noisePower <= 0 || speechPower <= 0) return 0;
  return std::sqrt(speechPower / (noisePower * std::pow(10.0, levelDb / 10)));
}

Vector<int16_t> mixed(std::span<const int16_t> speech, std::span<const double> noise, double gain) {
  Vector<int16_t> out(speech.size());
  for (size_t i = 0; i < speech.size(); ++i) out[i] = roundToSample(speech[i] + gain * noise[i]);
  return out;
}

}  // namespace

AdaptRC pickNoiseSegments(adaptObject* adapt, std::span<const int16_t> noise, std::span<const int16_t> samples,
                          int32_t levelQ10, uint16_t count, Vector<Vector<int16_t>>& segments) {
  segments.clear();
  if (noise.empty() || samples.empty()) {
    return Adapt_fail(adapt, kAdaptMissing, "pickNoiseSegments(): no noise or no recording");
  }
  // Must come before getWaveHash, which refuses a request for no values.
  if (count == 0) return kAdaptOk;
  Vector<uint32_t> offsets;
  if (const AdaptRC code =
          getWaveHash(samples.data(), static_cast<uint32_t>(samples.size()), levelQ10, count, offsets)) {
    return Adapt_fail(adapt, code, "pickNoiseSegments(): error getting wave hash");
  }
  segments.resize(count);
  for (size_t k = 0; k < count; ++k) {
    Vector<int16_t>& segment = segments[k];
    segment.resize(samples.size());
    // The noise is read as a ring: offset 23 in a noise of 10 samples starts at 3, runs to 9 and
    // goes on at 0.
    size_t at = offsets[k] % noise.size();
    for (int16_t& s : segment) {
      s = noise[at];
      at = at + 1 == noise.size() ? 0 : at + 1;
    }
  }
  return kAdaptOk;
}

AdaptRC noisyWav(adaptObject* adapt, std::span<const int16_t> samples, std::span<const int16_t> noise,
                 std::span<const int16_t> filteredNoise, int32_t levelQ10, int64_t offset, uint32_t sampleRate,
                 uint16_t samplesPerFrame, const AdaptSeg* speech, Vector<int16_t>& noisy,
                 std::span<const int16_t> filteredSpeech) {
  noisy.clear();
  if (noise.empty() || samples.empty()) return Adapt_fail(adapt, kAdaptMissing, "noisyWav(): no noise or no recording");
  SpeechSpan span;
  if (speech && speech->count != 0 && speech->begin && speech->end) {
    span = {uint32_t{speech->begin[0]} * samplesPerFrame, uint32_t{speech->end[0]} * samplesPerFrame};
  }
  span = clampSpan(span, samples.size());
  if (offset < 0) {
    Vector<uint32_t> hash;
    if (const AdaptRC code = getWaveHash(samples.data(), static_cast<uint32_t>(samples.size()), levelQ10, 1, hash)) {
      return Adapt_fail(adapt, code, "noisyWav(): error getting wave hash");
    }
    offset = hash[0];
  }
  // A hash value has 31 bits, so the offset is not negative here and neither is the remainder.
  const auto first = static_cast<size_t>(offset % static_cast<int64_t>(noise.size()));
  // A filteredNoise that is empty or of another size turns weighting off for both sides, so that a
  // plain noise power is set against a plain speech power; filteredSpeech is then ignored.
  const bool weighted = filteredNoise.size() == noise.size();
  Vector<double> stretch(samples.size());
  double noisePower = 0;
  for (size_t i = 0, at = first; i < samples.size(); ++i, at = at + 1 == noise.size() ? 0 : at + 1) {
    stretch[i] = noise[at];
    if (i >= span.begin && i < span.end) {
      const double w = weighted ? filteredNoise[at] : noise[at];
      noisePower += w * w;
    }
  }
  noisePower /= span.end - span.begin;
  double speechPower = 0;
  if (!weighted) {
    speechPower = meanPower(samples.subspan(span.begin, span.end - span.begin));
  } else if (filteredSpeech.size() == samples.size()) {
    speechPower = meanPower(filteredSpeech.subspan(span.begin, span.end - span.begin));
  } else {
    speechPower = weightedPower(samples, sampleRate, span);
  }
  noisy = mixed(samples, stretch, noiseGain(speechPower, noisePower, levelQ10 / 1024.0));
  return kAdaptOk;
}

std::optional<Vector<int16_t>> addNoiseAndReverb(std::span<const int16_t> samples, uint32_t sampleRate,
                                                 std::span<const Vector<int16_t>> segments, uint16_t noiseCount,
                                                 float levelDb, SpeechSpan span,
                                                 std::span<const int16_t> speechResponse,
                                                 std::span<const std::span<const int16_t>> noiseResponses) {
  if (noiseCount > segments.size()) return std::nullopt;
  Vector<int16_t> speech(samples.begin(), samples.end());
  if (!speechResponse.empty()) fftFilterS16(samples, speech, speechResponse, 1, true);
  if (noiseCount == 0) return speech;
  Vector<int16_t> sum(samples.size(), 0);
  Vector<int16_t> wet;
  for (size_t k = 0; k < noiseCount; ++k) {
    const Vector<int16_t>& segment = segments[k];
    if (segment.size() < samples.size()) return std::nullopt;
    const std::span<const int16_t> dry(segment.data(), samples.size());
    std::span<const int16_t> noise = dry;
    if (k < noiseResponses.size() && !noiseResponses[k].empty()) {
      wet.resize(dry.size());
      fftFilterS16(dry, wet, noiseResponses[k], 1, true);
      noise = wet;
    }
    // The sum is saturated after each noise, so 30000 + 10000 - 10000 ends at 22767, not 30000.
    for (size_t i = 0; i < sum.size(); ++i) sum[i] = saturate16(int32_t{sum[i]} + noise[i]);
  }
  span = clampSpan(span, samples.size());
  // Both powers are taken after the filtering, so the level holds between the reverberant signals.
  const double gain = noiseGain(weightedPower(speech, sampleRate, span), weightedPower(sum, sampleRate, span), levelDb);
  const Vector<double> noise(sum.begin(), sum.end());
  return mixed(speech, noise, gain);
}

}  // namespace vrn
