/*
 * Finds the stretch of a recording that stands out most in energy, and measures how many samples
 * are clipped, in two functions that share no state. findSpeechBounds reduces the samples to frame
 * powers, flattens lone spikes, then tries every run of an allowed length and keeps the one with
 * the highest ratio of mean power inside to mean power outside. findClipping also goes frame by
 * frame, because a flattened top is judged against the peak of its own frame.
 */
#include "enroll/speech_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/memory.h"
#include "core/container/record.h"

namespace vrn {
namespace {

constexpr float kDefaultRate = 16000.0F;

// Mean power of each whole frame, floored at 1 so that silence has a logarithm.
Vector<double> framePowers(std::span<const int16_t> samples, size_t frameLength) {
  // Samples after the last whole frame are left out: 1000 samples in frames of 240 give 4 powers
  // and ignore 40 samples.
  Vector<double> powers(samples.size() / frameLength);
  for (size_t f = 0; f < powers.size(); ++f) {
    double sum = 0;
    for (const int16_t s : samples.subspan(f * frameLength, frameLength)) sum += static_cast<double>(s) * s;
    powers[f] = std::max(sum / static_cast<double>(frameLength), 1.0);
  }
  return powers;
}

// A frame that stands more than the threshold above both neighbours takes the louder one's power.
void flattenSpikes(Vector<double>& powers, double spikeRatio) {
  if (powers.size() < 3) return;
  // Neighbours are read from the untouched copy, so flattening one frame cannot make the next look
  // like a spike. With a ratio of 10, powers 1, 100, 1 become 1, 1, 1; two loud frames side by
  // side protect each other and stay.
  Vector<double> before = powers;
  for (size_t f = 1; f + 1 < powers.size(); ++f) {
    const double louder = std::max(before[f - 1], before[f + 1]);
    if (before[f] > louder * spikeRatio) powers[f] = louder;
  }
}

}  // namespace

AdaptRC findSpeechBounds(const WaveRecord& wave, uint32_t* begin, uint32_t* end, float minSpeechMs, float maxShare,
                         float ratioDb, float spikeDb) {
  if (!begin || !end || wave.sampleCount == 0 || !wave.samples) return kAdaptMissing;
  // Past this point each return is kAdaptOk, so the whole recording is stored as the answer first
  // and replaced only by a run that passes the final test.
  const std::span samples(wave.samples, wave.sampleCount);
  *begin = 0;
  *end = wave.sampleCount - 1;
  const float rate = wave.headerCount != 0 && wave.header && wave.header[0] > 0 ? wave.header[0] : kDefaultRate;
  // 16000 Hz gives 240 samples; the lower bound of 1 keeps a tiny rate from causing a division by
  // zero.
  const auto frameLength = std::max<size_t>(1, static_cast<size_t>(std::lround(rate * kSpeechBoundsFrameMs / 1000)));
  Vector<double> powers = framePowers(samples, frameLength);
  flattenSpikes(powers, std::pow(10.0, spikeDb / 10.0));

  const size_t frames = powers.size();
  // Limits are rounded inwards: 100 ms needs 7 frames, and a share of 0.8 of 33 frames allows 26.
  // A run also leaves at least one frame outside, or there would be nothing to compare it with;
  // the test for 0 frames stops the subtraction from wrapping.
  const auto shortest = std::max<size_t>(1, static_cast<size_t>(std::ceil(minSpeechMs / kSpeechBoundsFrameMs)));
  const auto longest =
      std::min(frames - (frames == 0 ? 0 : 1), static_cast<size_t>(std::floor(static_cast<double>(maxShare) * frames)));
  if (frames < 2 || shortest > longest) return kAdaptOk;

  // Prefix sums make the energy of any run a difference, so every run is weighed in constant time.
  Vector<double> prefix(frames + 1, 0.0);
  for (size_t f = 0; f < frames; ++f) prefix[f + 1] = prefix[f] + powers[f];
  const double total = prefix[frames];
  // The ratio of a run is (inside / length) / (outside / (frames - length)); two ratios are compared by their cross
  // products, which are all positive.
  double bestAbove = 0;
  double bestBelow = 1;
  size_t bestFirst = 0;
  size_t bestEnd = 0;
  for (size_t first = 0; first < frames; ++first) {
    const size_t last = std::min(frames, first + longest);
    for (size_t stop = first + shortest; stop <= last; ++stop) {
      const double inside = prefix[stop] - prefix[first];
      const auto length = static_cast<double>(stop - first);
      const double above = inside * (static_cast<double>(frames) - length);
      const double below = length * (total - inside);
      // For powers 1, 4, 4, 1 the middle two frames give above = 8 * 2 and below = 2 * 2, a ratio
      // of 4 or about 6 dB, which beats 12 / 6 for one loud frame alone. Being strict, the test
      // keeps the first of equal runs.
      if (above * bestBelow > bestAbove * below) {
        bestAbove = above;
        bestBelow = below;
        bestFirst = first;
        bestEnd = stop;
      }
    }
  }
  const double best = bestAbove / bestBelow;
  if (bestEnd == 0 || 10 * std::log10(best) < ratioDb) return kAdaptOk;
  *begin = static_cast<uint32_t>(bestFirst * frameLength);
  *end = static_cast<uint32_t>(std::min<size_t>(bestEnd * frameLength, samples.size()) - 1);
  return kAdaptOk;
}

AdaptRC findClipping(adaptObject* adapt, const TriggerEnrollSettings* settings, uint32_t sampleRate,
                     uint16_t samplesPerFrame, const int16_t* samples, uint32_t count, Clipping& out) {
  out = {};
  if (!samples && count != 0) return Adapt_fail(adapt, kAdaptMissing, "called findClipping() with NULL wav pointer");
  double clipLimit = 32000;
  double peakLimit = 0.8798828;
  double relativeLimit = 0.020019531;
  if (settings) {
    const std::span params = arrayOf(settings->params, settings->paramCount);
    if (!params.empty()) clipLimit = params[0];
    if (params.size() > 1) peakLimit = params[1] / 4096.0;
    if (params.size() > 2) relativeLimit = params[2] / 4096.0;
  }
  if (count == 0) return kAdaptOk;
  // A frame length of 0 would keep the loop below from advancing, so the recording then counts as
  // one frame.
  const size_t frameLength = samplesPerFrame == 0 ? count : samplesPerFrame;
  const std::span all(samples, count);
  uint64_t marked = 0;
  for (size_t first = 0; first < all.size(); first += frameLength) {
    const std::span frame = all.subspan(first, std::min(frameLength, all.size() - first));
    int peak = 0;
    for (const int16_t s : frame) peak = std::max(peak, std::abs(int{s}));
    const bool loud = peak >= peakLimit * 32768.0;
    // With the default limit and a peak of 30000, samples from 29400 up count as near the peak.
    const double nearPeak = peak * (1 - relativeLimit);
    const auto saturatedAt = [&](size_t i) { return loud && std::abs(int{frame[i]}) >= nearPeak; };
    bool any = false;
    for (size_t i = 0; i < frame.size(); ++i) {
      const bool clipped = std::abs(int{frame[i]}) >= clipLimit;
      // One near-peak sample is an ordinary crest, so a neighbour in the same frame must be near
      // the peak too. A sample that is both clipped and flat is still marked once.
      const bool flat =
          saturatedAt(i) && ((i > 0 && saturatedAt(i - 1)) || (i + 1 < frame.size() && saturatedAt(i + 1)));
      if (clipped || flat) {
        ++marked;
        any = true;
      }
    }
    out.frames += any ? 1 : 0;
  }
  // 5 marked samples of 1000 are 0.5 percent, stored as 512; 16 marked samples at 16000 Hz last 1
  // ms, stored as 1024.
  out.percentQ10 = static_cast<uint32_t>(static_cast<double>(marked) * 100.0 * 1024.0 / count);
  out.msecQ10 = sampleRate == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(marked) * 1000.0 * 1024.0 / sampleRate);
  return kAdaptOk;
}

}  // namespace vrn
