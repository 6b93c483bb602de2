/*
 * This is a plain integer model of the voice-activity decision, kept free of shortcuts so that
 * each step can be compared. isSpeech brings a frame to 8000 Hz, featuresOf splits it into six
 * bands and takes their log energies, and decide scores those against two Gaussians each for noise
 * and speech. The same call then adapts the models, so every decision depends on the frames before
 * it. Filters, models, tracked minima and hang-over persist in the object, and frames must arrive
 * in stream order.
 */
#include "dsp/vad/plain_vad.h"

#include <bit>
#include <tuple>

#include "core/base/arithmetic.h"

namespace vrn::test {
namespace {

using Int = PlainVad::Int;
using Ints = PlainVad::Ints;

// The two weights of a band add up to 128, for example 34 + 94. A weighted sum shifted right by 7
// is thus the band's mean.
constexpr Int kNoiseWeights[] = {34, 62, 72, 66, 53, 25, 94, 66, 56, 62, 75, 103};
constexpr Int kSpeechWeights[] = {48, 82, 45, 87, 50, 47, 80, 46, 83, 41, 78, 81};
constexpr Int kDistances[] = {544, 544, 576, 576, 576, 576};
constexpr Int kHighestSpeech[] = {11392, 11392, 11520, 11520, 11520, 11520};
constexpr Int kHighestNoise[] = {9216, 9088, 8960, 8832, 8704, 8576};
constexpr Int kOffsets[] = {368, 368, 272, 176, 176, 176};
// Two hang-overs, and the local and the global threshold, for each frame length.
constexpr Int kModes[4][4][3] = {{{8, 4, 3}, {14, 7, 5}, {24, 21, 24}, {57, 48, 57}},
                                 {{8, 4, 3}, {14, 7, 5}, {37, 32, 37}, {100, 80, 100}},
                                 {{6, 3, 2}, {9, 5, 3}, {82, 78, 82}, {285, 260, 285}},
                                 {{6, 3, 2}, {9, 5, 3}, {94, 94, 94}, {1100, 1050, 1100}}};

// The number of unused bits below the sign bit of a 32-bit value; zero gives 31.
int signBits(Int value) { return std::countl_zero(static_cast<uint32_t>(value)) - 1; }

Int weighted(const Int* weights, const Ints& values, int b) {
  return weights[b] * values[b] + weights[b + 6] * values[b + 6];
}

Int logEnergy(const Ints& band, Int& total) {
  Int peak = 0, energy = 0;
  for (const Int x : band) peak = std::max(peak, std::abs(x));
  // Scales the squares down just enough for the sum to fit 31 bits. With 20 values and a peak of
  // -32768 the shift is 5.
  int r = std::max(static_cast<int>(std::bit_width(band.size())) - signBits(peak * peak), 0);
  for (const Int x : band) energy += x * x >> r;
  if (energy == 0) return 0;
  // Brings the energy to 15 bits, so that its log2 is 14 plus a fraction read from the lower bits.
  // 65536 becomes 16384 with n = 2 and yields 674 + 96 = 770.
  const int n = 17 - std::countl_zero(static_cast<uint32_t>(energy));
  r += n;
  energy = n < 0 ? energy << -n : energy >> n;
  // The total only has to tell whether the frame exceeds 10, so it stops growing there. A negative
  // r means a small energy, and the shift recovers its true value.
  if (total <= 10) total += r >= 0 ? 11 : energy >> -r;
  return std::max<Int>((24660 * (14336 + ((energy & 0x3FFF) >> 4)) >> 19) + (r * 24660 >> 9), 0);
}

struct Scores {
  Scores(const Ints& features, const Ints& means, const Ints& deviations) {
    for (int g = 0; g < 12; ++g) {
      const Int inverse = (131072 + deviations[g] / 2) / deviations[g], d = features[g % 6] * 8 - means[g];
      // Means have eight times the scale of features. delta is the distance divided by the squared
      // deviation, and learning uses it again later.
      delta[g] = ((inverse >> 2) * (inverse >> 2) >> 2) * d >> 10;
      const Int e = delta[g] * d, t = (e >> 9) * 5909 >> 12;
      // The shift and mask form a power of two with a linear fraction: t = 1024 gives 512, and t =
      // 512 gives 768. Far from the mean the result is plainly 0.
      probability[g] = e < Int{22005} * 512 ? inverse * ((0x400 | (-t & 0x3FF)) >> (((t - 1) >> 10) + 1)) : 0;
    }
  }

  // The part of Gaussian k in the band's probability, in units of 1/16384. When both vanish, the
  // first gets the fallback and the second nothing. The second share is the remainder, so the two
  // always add up to 16384 otherwise.
  Int responsibility(const Int* weights, int b, int k, Int fallback) const {
    const Int total = weighted(weights, probability, b) >> 12;
    if (total <= 0) return k == 0 ? fallback : 0;
    const Int first = ((weights[b] * probability[b] & 0xFFFFF000) << 2) / total;
    return k == 0 ? first : 16384 - first;
  }

  Ints delta = Ints(12), probability = Ints(12);
};

}  // namespace

// Even and odd samples pass through separate all-pass filters of gain one half; their difference
// is the upper half band and their sum the lower. Both have half the input's length.
std::pair<Ints, Ints> PlainVad::split(const Ints& input, int stage) {
  Ints branches[2];
  for (int odd = 0; odd < 2; ++odd) {
    const Int c = odd ? 5571 : 20972;
    Int s = splits_[stage][odd] * 65536;
    for (size_t i = odd; i < input.size(); i += 2) {
      branches[odd].push_back(wrap16((s + c * input[i]) >> 16));
      s = 2 * (input[i] * 16384 - c * branches[odd].back());
    }
    // Only the upper 16 bits of the state survive the call, so the frame length influences the low
    // bits of later output.
    splits_[stage][odd] = wrap16(s >> 16);
  }
  Ints high, low;
  for (size_t i = 0; i < input.size() / 2; ++i) {
    high.push_back(wrap16(branches[0][i] - branches[1][i]));
    low.push_back(wrap16(branches[0][i] + branches[1][i]));
  }
  return {high, low};
}

Ints PlainVad::featuresOf(const Ints& frame, Int& total) {
  Ints bands[6], features(6);
  auto [upper, lower] = split(frame, 0);
  std::tie(bands[5], bands[4]) = split(upper, 1);
  // Each stage halves what is left below. A frame of 80 samples ends with 5 in the lowest part,
  // which then passes the high-pass filter into band 0.
  for (int stage = 2; stage <= 4; ++stage) std::tie(bands[5 - stage], lower) = split(lower, stage);
  auto& [z1, z2, p1, p2] = highPass_;
  for (const Int x : lower) {
    bands[0].push_back(wrap16((6631 * x - 13262 * z1 + 6631 * z2 + 7756 * p1 - 5620 * p2) >> 14));
    z2 = z1, z1 = x, p2 = p1, p1 = bands[0].back();
  }
  for (int b = 5; b >= 0; --b) features[b] = logEnergy(bands[b], total) + kOffsets[b];
  return features;
}

Int PlainVad::trackMinimum(int band, Int x) {
  Minima minima;
  for (const auto& [value, age] : minima_[band]) {
    // An entry leaves after 100 frames, and the filler's 10000 sorts behind ordinary levels.
    if (age != 100) minima.emplace_back(value, age + 1);
  }
  minima.resize(16, {10000, 101});
  minima.insert(std::ranges::find_if(minima, [x](auto entry) { return x < entry.first; }), {x, 1});
  minima.pop_back();
  minima_[band] = minima;
  // frames_ still excludes the current frame, so the third smallest value counts from the fourth
  // frame on.
  const Int current = frames_ > 2 ? minima[2].first : frames_ > 0 ? minima[0].first : 1600;
  // The floor falls fast and rises slowly: from 1600, a minimum of 1500 gives 1520 and one of 1700
  // gives 1601.
  const Int a = frames_ == 0 ? 0 : current < medians_[band] ? 6553 : 32439;
  return medians_[band] = ((a + 1) * medians_[band] + (32767 - a) * current + 16384) >> 15;
}

void PlainVad::separate(int b) {
  const auto move = [b](Ints& means, Int step) { means[b] += step, means[b + 6] += step; };
  const auto speech = [&] { return weighted(kSpeechWeights, speechMeans_, b); };
  const auto noise = [&] { return weighted(kNoiseWeights, noiseMeans_, b); };
  if (const Int distance = (speech() >> 9) - (noise() >> 9); distance < kDistances[b]) {
    // Distances are in units of four. A gap of 100 moves speech up by 325 and noise down by 75,
    // together 400, which closes it.
    move(speechMeans_, 13 * (kDistances[b] - distance) >> 2);
    move(noiseMeans_, -(3 * (kDistances[b] - distance) >> 2));
  }
  if (speech() >> 7 > kHighestSpeech[b]) move(speechMeans_, kHighestSpeech[b] - (speech() >> 7));
  if (noise() >> 7 > kHighestNoise[b]) move(noiseMeans_, kHighestNoise[b] - (noise() >> 7));
}

bool PlainVad::decide(const Ints& features, size_t length) {
  // Both scores are taken before any model changes, so learning in one band cannot affect this
  // frame's decision.
  const Scores noise(features, noiseMeans_, noiseDeviations_), speech(features, speechMeans_, speechDeviations_);
  bool found = false;
  Int sum = 0, limit = 12800;
  for (int b = 0; b < 6; ++b) {
    const Int ratio = signBits(weighted(kNoiseWeights, noise.probability, b)) -
                      signBits(weighted(kSpeechWeights, speech.probability, b));
    sum += ratio * (6 + 2 * b);
    // One band alone can decide. In mode 0 with 10 ms frames the limit is 24, so a ratio of 7
    // passes and 6 does not.
    found |= ratio * 4 > kModes[mode_][2][length];
  }
  found |= sum >= kModes[mode_][3][length];
  for (int b = 0; b < 6; ++b) {
    const Int x = features[b], minimum = trackMinimum(b, x), noiseMean = weighted(kNoiseWeights, noiseMeans_, b);
    for (int k = 0, g = b; k < 2; ++k, g += 6) {
      Int n = noiseMeans_[g];
      if (found) {
        const Int share = speech.responsibility(kSpeechWeights, b, k, 0), delta = speech.delta[g], m = speechMeans_[g];
        const Int step = (((share * delta >> 11) * 6554 >> 21) + 1) >> 1;
        // Here limit still belongs to the previous band, or is 12800 for band 0; it is updated
        // only after separate.
        speechMeans_[g] = std::clamp<Int>(m + step, k ? 768 : 640, limit + 640);
        const Int spread = (share >> 2) * ((delta * (x - ((m + 4) >> 3)) >> 3) - 4096) >> 4;
        Int& s = speechDeviations_[g];
        s = std::max<Int>(s + ((spread / (10 * s) + 128) >> 8), 384);
      } else {
        const Int share = noise.responsibility(kNoiseWeights, b, k, 16384), delta = noise.delta[g];
        const Int spread = saturate32(((share + 2) >> 2) * ((delta * (x - (n >> 3)) >> 3) - 4096));
        Int& s = noiseDeviations_[g];
        s = std::max<Int>(s + (((spread >> 14) / s + 32) >> 6), 384);
        n += (share * delta >> 11) * 655 >> 22;
      }
      // The noise means drift towards the tracked minimum even in speech frames, when their own
      // learning step is left out.
      n += (minimum * 16 - (noiseMean >> 6)) * 154 >> 9;
      noiseMeans_[g] = std::clamp(n, (k + 5) * Int{128}, (72 + k - b) * Int{128});
    }
    separate(b);
    limit = kHighestSpeech[b];
  }
  ++frames_;
  return found;
}

bool PlainVad::isSpeech(size_t rate, std::span<const int16_t> frame) {
  Ints samples(frame.begin(), frame.end());
  if (rate == 16000) {
    samples.clear();
    auto& [s0, s1] = downsampling_;
    for (size_t i = 0; i < frame.size(); i += 2) {
      const Int y0 = wrap16((s0 >> 1) + (5243 * frame[i] >> 14)), y1 = wrap16((s1 >> 1) + (1392 * frame[i + 1] >> 14));
      s0 = frame[i] - (5243 * y0 >> 12);
      s1 = frame[i + 1] - (1392 * y1 >> 12);
      samples.push_back(wrap16(y0 + y1));
    }
  }
  const size_t length = samples.size() / 80 - 1;
  Int total = 0;
  const Ints features = featuresOf(samples, total);
  if (total > 10 && decide(features, length)) {
    // The seventh speech frame in a row is the first to earn the long hang-over.
    hangOver_ = kModes[mode_][++run_ > 6][length];
    return true;
  }
  run_ = 0;
  return hangOver_ > 0 && hangOver_-- > 0;
}

}  // namespace vrn::test
