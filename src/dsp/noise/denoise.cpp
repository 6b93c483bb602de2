#include "dsp/noise/denoise.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>

#include "core/base/arithmetic.h"
#include "core/base/units.h"

namespace vrn {
namespace {

constexpr size_t kMaxLength = 1 << 15;  // Of a window and of a spectrum: the FFT size has to fit 16 bits.

struct Profile {
  float minimumGain;
  float minimumZeta;
  float mcraWindowMs;
  float alpha;
};

constexpr Profile kListeningProfile{0.001F, 0.001F, 300, 0.98F};
constexpr Profile kAsrProfile{0.15F, 0.1F, 105, 0.97F};

uint16_t rounded(float value) { return saturate<uint16_t>(std::round(value)); }

float limitOverEstimation(float factor) {
  constexpr float kLowest = 0.01F;
  constexpr float kHighest = 5;
  return std::clamp(factor, kLowest, kHighest);
}

size_t binOf(const Denoiser& d, float hz, int bins) {
  return rounded(hz / (static_cast<float>(d.params->sampleRate) / 2) * static_cast<float>(bins));
}

// Adds to `sum` those of the bins from `begin` up to `end` that exist.
float sumOf(std::span<const float> power, size_t begin, size_t end, float sum = 0) {
  for (size_t i = begin; i < std::min(end, power.size()); ++i) sum += power[i];
  return sum;
}

void denoiseApplyProfile(Denoiser& d) {
  const DenoiseParams& params = *d.params;
  const Profile& profile = params.asrMode ? kAsrProfile : kListeningProfile;
  const auto either = [](float given, float standard) { return given != 0 ? given : standard; };
  d.minimumGain = either(params.minimumGain, profile.minimumGain);
  d.minimumZeta = either(params.minimumZeta, profile.minimumZeta);
  d.mcraWindowMs = either(params.mcraWindowMs, profile.mcraWindowMs);
  d.alpha = either(params.alpha, profile.alpha);
  d.mcraWindowFrames = std::max<uint16_t>(rounded(d.mcraWindowMs / params.shiftMs), 1);
  if (params.asrMode) d.lowFrequencyDominant = false;  // Nothing would clear it in this mode.
}

void denoiseResizeBins(Denoiser& d, size_t bins) {
  const size_t kept = std::min<size_t>(d.gainCount, bins);
  std::ranges::fill(resizeArray(d.gains, d.gainCount, bins).subspan(kept), 1.0F);
  resizeArray(d.spare0, d.spare0Count, bins);
  resizeArray(d.spare1, d.spare1Count, bins);
  resizeArray(d.noise, d.noiseCount, bins);
  resizeArray(d.previous, d.previousCount, bins);
  resizeArray(d.minimum, d.minimumCount, bins);
  resizeArray(d.runningMinimum, d.runningMinimumCount, bins);
  resizeArray(d.smoothed, d.smoothedCount, bins);
}

// Rumble: nearly all of the lowest quarter of the spectrum lies below the cut-off.
bool isLowFrequencyDominant(const Denoiser& d, std::span<const float> power) {
  constexpr float kDominantShare = 0.9F;
  const float low = sumOf(power, 1, d.cutOffBin);
  const float all = sumOf(power, d.cutOffBin, power.size() / 4, low);
  return all > 0 && low / all > kDominantShare;
}

void denoiseUpdateNoise(Denoiser& d, std::span<const float> power) {
  constexpr int kLongestMean = 50;  // In frames.
  constexpr float kSmoothing = 0.6F;
  constexpr float kSubtractedShare = 0.2F;
  constexpr float kFilteredShare = 0.8F;

  // The count is kept in 16 bits. Past the longest mean only its place within the tracking window matters, so it
  // steps back by whole windows instead of wrapping to 0, which would learn the noise afresh from one frame every
  // 65,536 frames (16 minutes at a 15 ms shift) of a stream that runs all day. A window too long for a whole one to
  // fit above the longest mean cannot keep both: it keeps the mean's rate, and its next boundary comes early by
  // fewer than kLongestMean frames.
  const int seen = d.updateCount;
  const int window = d.mcraWindowFrames;
  const int windowsAbove = (seen + 1 - kLongestMean) / window;
  const int next = seen < UINT16_MAX ? seen + 1 : windowsAbove > 0 ? seen + 1 - windowsAbove * window : kLongestMean;
  d.updateCount = static_cast<uint16_t>(next);
  if (seen == 0) {
    for (float* estimate : {d.smoothed, d.minimum, d.runningMinimum, d.noise}) std::ranges::copy(power, estimate);
    return;
  }
  if (!d.params->asrMode) d.lowFrequencyDominant = isLowFrequencyDominant(d, power);

  const float rate = 1 / static_cast<float>(std::min(seen, kLongestMean));
  const bool startsWindow = seen % d.mcraWindowFrames == 0;
  for (size_t i = 0; i + 1 < power.size(); ++i) {
    const float speech =
        kSubtractedShare * std::max(0.0F, power[i] - d.noise[i]) + kFilteredShare * d.gains[i] * power[i];
    const float smoothed = d.smoothed[i] = kSmoothing * d.smoothed[i] + (1 - kSmoothing) * speech;
    d.minimum[i] = std::min(startsWindow ? d.runningMinimum[i] : d.minimum[i], smoothed);
    d.runningMinimum[i] = startsWindow ? smoothed : std::min(d.runningMinimum[i], smoothed);

    // The further a bin stands above its recent minimum, the likelier it is speech, and the less it teaches.
    const float presence = smoothed != 0 ? 1 - d.minimum[i] / smoothed : 0;
    const float kept = presence * rate + (1 - rate);
    d.noise[i] = (1 - kept) * power[i] + kept * d.noise[i];
  }
}

// A rational approximation of the minimum-mean-square-error gain, run twice: the second pass takes the first one's
// output, and not the previous frame's, as its past.
float gainOfBin(const Denoiser& d, float power, float noise, float previous) {
  constexpr float kSpreadTerm = 0.7212F;
  const float floor = std::max(1.0F, noise) * d.params->overEstimation;
  const float gamma = power / floor;
  if (!(gamma > 0)) return d.maximumGain;

  const float present = (1 - d.alpha) * std::max(0.0F, gamma - 1);
  const auto gainAfter = [&](float past) {
    const float zeta = std::max(d.minimumZeta, std::min(past + present, d.maximumZeta));
    const float wiener = zeta / (1 + zeta);
    return wiener * (wiener + kSpreadTerm / gamma);
  };
  return gainAfter(d.alpha * gainAfter(d.alpha * previous / floor) * gamma);
}

void denoiseApplyGain(Denoiser& d, std::span<float> power) {
  const size_t scaledBins = power.size() - 1;
  for (size_t i = 0; i < scaledBins; ++i) d.gains[i] = gainOfBin(d, power[i], d.noise[i], d.previous[i]);

  // In a frame of noise, single bins that stand out would ring as tones; pulling gains towards a low mean evens them.
  constexpr float kHighestMean = 0.2F;
  constexpr float kSlope = 6;  // So that nothing is pulled at kHighestMean.
  const float sum = std::accumulate(d.gains, d.gains + power.size(), 0.0F);
  const float mean = std::min(kHighestMean, sum / static_cast<float>(power.size()));
  const float ownShare = kSlope * mean / (1 + mean);
  for (size_t i = 0; i < scaledBins; ++i) {
    const float gain = ownShare * std::min(d.maximumGain, d.gains[i]) + (1 - ownShare) * mean;
    d.gains[i] = std::min(d.maximumGain, std::max(d.minimumGain, gain));
    power[i] *= d.gains[i];
  }
  if (d.lowFrequencyDominant) {
    for (float& bin : power.first(std::min<size_t>(d.cutOffBin, power.size()))) bin *= d.lowFrequencyAttenuation;
  }
  std::ranges::copy(power, d.previous);
}

void dropFront(float*& values, uint32_t& count, size_t dropped) {
  dropped = std::min<size_t>(dropped, count);
  std::shift_left(values, values + count, static_cast<ptrdiff_t>(dropped));
  resizeArray(values, count, count - dropped);
}

}  // namespace

void denoiseParamsInit(DenoiseParams& params, uint32_t sampleRate, float windowMs, float shiftMs, float overEstimation,
                       bool asrMode, bool noiseGate) {
  params = {sampleRate, windowMs, shiftMs, limitOverEstimation(overEstimation), asrMode, noiseGate};
}

RecordPtr<Denoiser> denoiseCreate(const DenoiseParams& params) {
  constexpr uint32_t kWideBandRate = 16000;
  const auto samplesIn = [&](float ms) {
    return rounded(ms / float{kMsPerSecond} * static_cast<float>(params.sampleRate));
  };
  auto denoiser = newRecord<Denoiser>();
  Denoiser& d = *denoiser;
  d = {.windowLength = std::min<uint16_t>(samplesIn(params.windowMs), kMaxLength),
       .shift = samplesIn(params.shiftMs),
       .cutOffHz = 425,
       .lowFrequencyAttenuation = 0.01F,
       .minimumPeak = params.sampleRate == kWideBandRate ? 4.8F : 5.0F,
       .maximumGain = 1,
       .maximumZeta = 1000};
  allocateArray(d.params, d.paramsCount, 1)[0] = params;
  allocateArray(d.frame, d.frameCount, d.windowLength);
  d.fftSize = std::bit_ceil(d.windowLength);
  denoiseApplyProfile(d);
  denoiseResizeBins(d, d.fftSize / 2 + 1);
  d.cutOffBin = static_cast<uint32_t>(binOf(d, d.cutOffHz, d.noiseCount));
  denoiseMakeWindow(d);
  denoiseReset(d, false);
  return denoiser;
}

RecordPtr<Denoiser> denoiseCreateWithParams(uint32_t sampleRate, float windowMs, float shiftMs, float overEstimation,
                                            bool asrMode, bool noiseGate) {
  DenoiseParams params{};
  denoiseParamsInit(params, sampleRate, windowMs, shiftMs, overEstimation, asrMode, noiseGate);
  return denoiseCreate(params);
}

void denoiseReset(Denoiser& d, bool partial) {
  resizeArray(d.output, d.outputCount, 0);
  resizeArray(d.windowSum, d.windowSumCount, 0);
  resizeArray(d.spare2, d.spare2Count, 0);
  d.outputPosition = 0;
  if (d.params->noiseGate) d.lastSpeechScore = 0;
  if (partial) return;

  d.updateCount = 0;
  d.lowFrequencyDominant = false;
  std::fill_n(d.noise, d.noiseCount, 0.0F);
  std::fill_n(d.previous, d.previousCount, 0.0F);
  std::fill_n(d.gains, d.gainCount, 1.0F);
  if (d.params->noiseGate) {
    d.energyPeak = d.energyFloor = d.maximumLogEnergy = d.minimumPeak;
    d.scoreFrameCount = 0;
  }
}

void denoiseSetAsrMode(Denoiser& d, bool asrMode) {
  d.params->asrMode = asrMode;
  denoiseApplyProfile(d);
}

void denoiseSetOverEstimation(Denoiser& d, float factor) { d.params->overEstimation = limitOverEstimation(factor); }

void denoiseSetWarmup(Denoiser& d, float ms) {
  d.warmUpMs = ms;
  d.warmUpFrames = rounded(ms / d.params->shiftMs);
}

void denoiseProcessFrame(Denoiser& d, std::span<float> power, bool mayUpdate) {
  if (power.empty()) return;
  if (power.size() != d.noiseCount) power = power.first(std::min(power.size(), kMaxLength));
  if (power.size() != d.noiseCount) {
    denoiseResizeBins(d, power.size());
    d.fftSize = static_cast<uint16_t>(2 * power.size() - 2);
  }
  if (mayUpdate) {
    d.lastFrameTotal = sumOf(power, 0, power.size());
    if (d.lastFrameTotal > 0) denoiseUpdateNoise(d, power);
  }
  if (d.updateCount != 0) denoiseApplyGain(d, power);
}

float denoiseBandEnergy(const Denoiser& d, std::span<const float> power) {
  constexpr float kLowestHz = 75;
  const int nyquistBin = d.fftSize / 2;
  const int scale = d.windowLength * nyquistBin;
  return scale != 0 ? sumOf(power, binOf(d, kLowestHz, nyquistBin), nyquistBin + 1) / static_cast<float>(scale) : 0;
}

float denoiseSpeechScore(Denoiser& d) {
  constexpr float kDigitalSilence = 0.001F;
  constexpr float kLeastRise = 0.12F;
  constexpr float kMemory = 0.999F;
  constexpr float kDrift = 0.001F;
  const float energy = d.logEnergy;
  const auto drifted = [&](float level) { return kMemory * level + kDrift * energy; };

  // The count only tells the warm-up from what follows it, so it stops at its 16-bit limit rather than wrapping and
  // warming up again every 65,536 frames.
  const uint16_t frames = d.scoreFrameCount = saturate<uint16_t>(d.scoreFrameCount + 1);
  if (energy > kDigitalSilence) {
    if (d.energyFloor > energy) {
      d.energyFloor = energy;
    } else if (frames > d.warmUpFrames) {
      d.energyFloor = drifted(d.energyFloor);
    }
  }
  if (frames < d.warmUpFrames || energy - d.energyFloor < kLeastRise) return 0;

  d.maximumLogEnergy = std::max(d.maximumLogEnergy, energy);
  d.energyPeak = energy > d.energyPeak ? energy : std::max(d.minimumPeak, drifted(d.energyPeak));
  return std::max(0.0F, kHighestSpeechScore - std::max(0.0F, d.energyPeak - energy));
}

bool denoiseGateFrame(Denoiser& d, std::span<const float> power) {
  constexpr float kSpeechScore = 0.87F;
  if (!d.params->noiseGate) return true;
  d.logEnergy = std::log10(std::max(1.0F, denoiseBandEnergy(d, power)));
  d.lastSpeechScore = denoiseNormScore(denoiseSpeechScore(d));
  return d.lastSpeechScore < kSpeechScore && d.logEnergy > 0;
}

void denoiseMakeWindow(Denoiser& d) {
  constexpr float kMean = 0.54F;
  constexpr float kSwing = 0.46F;
  const std::span<float> window = resizeArray(d.window, d.windowCount, d.windowLength);
  for (size_t i = 0; i < window.size(); ++i) {
    const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(window.size());
    window[i] = kMean - kSwing * std::cos(step * static_cast<float>(i));
  }
}

void denoiseOverlapAdd(Denoiser& d) {
  const size_t end = size_t{d.outputPosition} + d.windowLength;
  const std::span<float> output = resizeArray(d.output, d.outputCount, end).last(d.windowLength);
  const std::span<float> windowSum = resizeArray(d.windowSum, d.windowSumCount, end).last(d.windowLength);
  for (size_t i = 0; i < d.windowLength; ++i) {
    output[i] += d.frame[i];
    windowSum[i] += d.window[i];
  }
  d.outputPosition = saturate<uint16_t>(d.outputPosition + d.shift);
}

Vector<int16_t> denoiseTakeSamples(Denoiser& d) {
  Vector<int16_t> samples(std::exchange(d.outputPosition, 0));
  for (size_t i = 0; i < std::min<size_t>(samples.size(), d.outputCount); ++i) {
    if (d.windowSum[i] != 0) samples[i] = saturate16(std::round(d.output[i] / d.windowSum[i]));
  }
  dropFront(d.output, d.outputCount, samples.size());
  dropFront(d.windowSum, d.windowSumCount, samples.size());
  return samples;
}

}  // namespace vrn
