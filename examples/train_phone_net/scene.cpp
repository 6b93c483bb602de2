/*
 * Makes one noisy recording out of a clean utterance. The speech is resampled, brought to power 1
 * and placed after a lead, which may hold another sound; then come echoes, background and a
 * device's band, some of them only by chance, and last the conversion to 16 bits. The generators
 * return signals of arbitrary level, and `setLevel` fits them to the speech before `mixIn` adds
 * them. The draws come from one generator in a fixed sequence, so adding or moving a draw changes
 * the rest of the scene.
 */
#include "train_phone_net/scene.h"

#include <array>
#include <numbers>

namespace vrn::examples {
namespace {

// Speech is scaled to a power of 1, so the level of anything else is its level against the speech.
using Signal = std::vector<float>;

constexpr float kPi = std::numbers::pi_v<float>;

// Rounds down. The time must not be negative, as the result is unsigned.
size_t samplesIn(float seconds) { return static_cast<size_t>(seconds * kSampleRate); }
// For amplitudes and not powers: -20 decibels give 0.1.
float amplitudeOf(float decibels) { return std::pow(10.0F, decibels / 20); }

// Sets the mean power over the whole signal, silent stretches included. The tiny starting energy
// keeps the gain finite for a signal of zeros.
void setLevel(Signal& signal, float decibels) {
  double energy = 1e-9;
  for (const float x : signal) energy += x * x;
  const auto gain = static_cast<float>(amplitudeOf(decibels) / std::sqrt(energy / static_cast<double>(signal.size())));
  for (float& x : signal) x *= gain;
}

// What would reach past the end of `signal` is cut off, and a start beyond the end adds nothing.
void mixIn(Signal& signal, const Signal& other, size_t start = 0, float gain = 1) {
  const size_t end = std::min(signal.size(), start + other.size());
  for (size_t i = start; i < end; ++i) signal[i] += gain * other[i - start];
}

// By a windowed sinc, tabulated for fractions of a sample.
Signal changeSpeed(std::span<const int16_t> samples, float speed) {
  constexpr size_t kTaps = 16, kFractions = 128, kLanes = 4;
  // Speeding up squeezes the spectrum, so the filter also removes what would fold back from above
  // half the sample rate.
  const float cutoff = std::min(1.0F, 1 / speed);
  std::array<std::array<float, kTaps>, kFractions> filters{};
  for (size_t fraction = 0; fraction < kFractions; ++fraction) {
    for (size_t tap = 0; tap < kTaps; ++tap) {
      // The half added to the fraction aims at the middle of its step, and keeps `x` from being 0,
      // where the division would fail. The cosine window falls to zero eight samples from the
      // centre.
      const float x = kPi * (static_cast<float>(tap + 1) - kTaps / 2.0F - (fraction + 0.5F) / kFractions);
      filters[fraction][tap] = std::sin(cutoff * x) / x * (1 + std::cos(2 * x / kTaps)) / 2;
    }
  }

  Signal padded(samples.size() + 2 * kTaps);
  // Seven zeros in front put sample n under tap 7 when the filter starts at `padded[n]`. The zeros
  // behind let the last filters run past the end of the samples.
  std::ranges::copy(samples, padded.begin() + kTaps / 2 - 1);
  Signal result(static_cast<size_t>(static_cast<double>(samples.size()) / speed));
  for (size_t i = 0; i < result.size(); ++i) {
    // At speed 1.25, output 3 lies at 3.75 samples: position 480, which is sample 3 and filter 96.
    const auto position = static_cast<size_t>(static_cast<double>(i) * speed * kFractions);
    const float* input = &padded[position / kFractions];
    const std::array<float, kTaps>& filter = filters[position % kFractions];
    // Separate sums let the compiler use vector instructions without reordering float additions.
    // `kTaps` must be a multiple of `kLanes`.
    std::array<float, kLanes> sums{};
    for (size_t tap = 0; tap < kTaps; tap += kLanes) {
      for (size_t lane = 0; lane < kLanes; ++lane) sums[lane] += input[tap + lane] * filter[tap + lane];
    }
    result[i] = sums[0] + sums[1] + sums[2] + sums[3];
  }
  return result;
}

// A room's answer as a hundred echoes, which die away exponentially.
void reverberate(Signal& signal, Random& random) {
  constexpr int kEchoes = 100;
  constexpr float kSpanDecibels = 35, kFirstEcho = 0.002F;
  const float span = random.ratioBetween(0.06F, 0.45F);
  // Gathered apart from the signal, so that echoes are not echoed again and their level can be set
  // as a whole.
  Signal echoes(signal.size());
  for (int echo = 0; echo < kEchoes; ++echo) {
    const float age = random.between(0, 1);
    // An echo halfway through the span has a typical gain of -17.5 decibels, about 0.13, and
    // either sign.
    mixIn(echoes, signal, samplesIn(kFirstEcho + age * span), random.normal(amplitudeOf(-kSpanDecibels * age)));
  }
  setLevel(echoes, random.between(-18, 1));
  mixIn(signal, echoes);
}

// From a rumble to a hiss.
Signal colouredNoise(size_t size, Random& random) {
  // From 0.99, which favours low frequencies, to -0.5, which favours high ones. The magnitude
  // stays below 1, or the filter would run away.
  const float pole = 1 - random.ratioBetween(0.01F, 1.5F);
  const float white = random.ratioBetween(0.02F, 1);
  Signal noise(size);
  float filtered = 0;
  for (float& x : noise) {
    const float drawn = random.between(-1, 1);
    filtered = pole * filtered + drawn;
    x = filtered + white * drawn;
  }
  return noise;
}

// A beep, a note with its overtones, or a chord.
Signal tones(size_t size, Random& random) {
  const float lowest = random.ratioBetween(150, 2500);
  const bool harmonic = random.chance(0.5F);
  Signal sound(size);
  for (size_t partial = 1 + random.below(4); partial > 0; --partial) {
    const float hertz = lowest * (harmonic ? static_cast<float>(partial) : random.between(1, 2));
    const double step = 2 * kPi * hertz / kSampleRate, twiceCosine = 2 * std::cos(step);
    // A sine by recurrence, where each value follows from the two before it, which spares a call
    // of `sin` for each sample. Doubles keep the rounding errors from building up.
    double now = 0, before = std::sin(step) * random.between(0.2F, 1);
    for (float& x : sound) {
      before = std::exchange(now, twiceCosine * now - before);
      x += static_cast<float>(now);
    }
  }
  return sound;
}

// Notes of an instrument with its overtones, one after another and now and then two at once.
Signal music(size_t size, Random& random) {
  constexpr float kSemitone = 1.0594631F;
  Signal sound(size);
  const float tonic = random.ratioBetween(110, 440);
  const size_t overtones = 1 + random.below(6);
  const float brightness = random.between(0.3F, 0.9F);
  for (size_t start = 0; start < size;) {
    const size_t length = samplesIn(random.ratioBetween(0.12F, 0.7F));
    for (size_t voices = random.chance(0.3F) ? 2 : 1; voices > 0; --voices) {
      // One of 24 semitones, two octaves up from the tonic.
      const float hertz = tonic * std::pow(kSemitone, static_cast<float>(random.below(24)));
      const float decay = std::exp(-random.ratioBetween(1, 12) / static_cast<float>(length));
      // Overtones stop below half the sample rate, above which they would fold back as false
      // notes.
      for (size_t partial = 1; partial <= overtones && 2 * hertz * static_cast<float>(partial) < kSampleRate;
           ++partial) {
        const float step = 2 * kPi * hertz * static_cast<float>(partial) / kSampleRate;
        float gain = std::pow(brightness, static_cast<float>(partial - 1));
        for (size_t i = start; i < std::min(size, start + length); ++i) {
          sound[i] += gain * std::sin(step * static_cast<float>(i - start));
          gain *= decay;
        }
      }
    }
    start += length;
  }
  return sound;
}

// Sharp knocks and crackles: a few samples of noise each, at random gaps.
Signal clicks(size_t size, Random& random) {
  // Stays silent if the first click falls beyond the end, which `setLevel` can take.
  Signal sound(size);
  const float gap = random.ratioBetween(0.01F, 0.4F);
  // The added 1 makes sure that the loop moves on. Clicks that overlap replace each other's
  // samples and do not add up.
  for (size_t at = samplesIn(random.between(0, gap)); at < size;
       at += 1 + samplesIn(random.ratioBetween(gap / 4, gap))) {
    const float height = random.ratioBetween(0.2F, 1);
    const size_t length = 1 + random.below(samplesIn(0.004F));
    float decay = 1;
    for (size_t i = at; i < std::min(size, at + length); ++i, decay *= 0.8F)
      sound[i] = height * decay * random.between(-1, 1);
  }
  return sound;
}

// Something that is not speech, steady or struck.
Signal otherSound(size_t size, Random& random) {
  // Of eight equal chances, three go to tones, two to noise, two to clicks and one to music.
  const size_t kind = random.below(8);
  Signal sound = kind < 3   ? tones(size, random)
                 : kind < 5 ? colouredNoise(size, random)
                 : kind < 7 ? clicks(size, random)
                            : music(size, random);
  if (random.chance(0.5F)) {
    const float decay = std::exp(-random.ratioBetween(2, 30) / static_cast<float>(size));
    float gain = 1;
    for (float& x : sound) x *= gain *= decay;
  }
  // After the decay, so that the level holds for the sound as it is heard.
  setLevel(sound, random.between(-25, 3));
  return sound;
}

// Three to six voices, each read from a random place and repeated from its start when it ends. The
// corpus and the utterances in it must not be empty, since `below` divides by the limit.
Signal babble(size_t size, const Corpus& corpus, Random& random) {
  Signal voices(size);
  for (size_t count = 3 + random.below(4); count > 0; --count) {
    const std::vector<int16_t>& samples = random.pick(corpus).samples;
    size_t next = random.below(samples.size());
    for (float& x : voices) {
      x += samples[next];
      if (++next == samples.size()) next = 0;
    }
  }
  return voices;
}

// The kinds are drawn independently, so a scene may have several of them or none.
void addBackground(Signal& signal, const Corpus& corpus, Random& random) {
  const auto add = [&](Signal sound, float quietest, float loudest) {
    setLevel(sound, random.between(quietest, loudest));
    mixIn(signal, sound);
  };
  if (random.chance(0.9F)) add(colouredNoise(signal.size(), random), -55, -8);
  if (random.chance(0.15F)) add(babble(signal.size(), corpus, random), -35, -12);
  if (random.chance(0.08F)) add(tones(signal.size(), random), -40, -15);
  if (random.chance(0.1F)) add(music(signal.size(), random), -35, -8);
  if (random.chance(0.05F)) add(clicks(signal.size(), random), -35, -10);
}

// Two poles, as a cookbook biquad. A high-pass if `high`, else a low-pass.
void filter(Signal& signal, float hertz, bool high) {
  // This alpha stands for a Q of 1 / sqrt(2), which gives the flattest pass band. The coefficients
  // of `x` and `x2` are equal in both kinds, so `b0` serves for both.
  const float w = 2 * kPi * hertz / kSampleRate, alpha = std::sin(w) / std::numbers::sqrt2_v<float>;
  const float c = std::cos(w), a0 = 1 + alpha;
  const float b1 = (high ? -(1 + c) : 1 - c) / a0, b0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
  const float a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& x : signal) {
    const float y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = std::exchange(x1, x);
    y2 = std::exchange(y1, y);
    x = y;
  }
}

// The band of a telephone line, with the coarse steps of its 8-bit companding; or a cheap microphone's narrower band.
void passThroughDevice(Signal& signal, Random& random) {
  const bool telephone = random.chance(0.5F);
  const float lowest = telephone ? random.between(250, 350) : random.ratioBetween(80, 500);
  const float highest = telephone ? random.between(3300, 3500) : random.ratioBetween(3000, 7500);
  // Two passes double the steepness at both edges, to about 24 decibels per octave.
  for (int pass = 0; pass < 2; ++pass) {
    filter(signal, lowest, true);
    filter(signal, highest, false);
  }
  if (!telephone) return;
  constexpr float kMu = 255;
  float peak = 1e-9F;
  for (const float x : signal) peak = std::max(peak, std::abs(x));
  for (float& x : signal) {
    // Steps are even on a logarithmic scale, so they are fine for quiet samples and coarse for
    // loud ones. A sample at 0.01 of the peak has level 0.2285, step 29 of 127, and comes back as
    // 0.00999.
    const float level = std::log1p(kMu * std::abs(x) / peak) / std::log1p(kMu);
    const float stepped = std::round(level * 127) / 127;
    x = std::copysign(peak * std::expm1(stepped * std::log1p(kMu)) / kMu, x);
  }
}

// As speech has power 1, `gain` is about its root mean square in the recording: 3277 at -20
// decibels. One recording in twenty is clipped at two to five times that. The limits apply before
// the cast, which is undefined for values out of range.
std::vector<int16_t> record(const Signal& signal, Random& random) {
  constexpr float kFullScale = INT16_MAX;
  const float gain = kFullScale * amplitudeOf(random.between(-50, -10));
  const float limit = random.chance(0.05F) ? std::min(gain * random.between(2, 5), kFullScale) : kFullScale;
  std::vector<int16_t> samples(signal.size());
  std::ranges::transform(signal, samples.begin(),
                         [=](float x) { return static_cast<int16_t>(std::min(std::max(gain * x, -limit), limit)); });
  return samples;
}

}  // namespace

// Returns the lead and the speed because labels must move with the sound: time t of the utterance
// is heard at lead + t / speed. With a lead of 0.1 and a speed of 1.25, second 1 comes at 0.9.
Scene makeScene(const Utterance& utterance, const Corpus& corpus, Random& random) {
  constexpr float kTail = 0.1F;
  const bool hasOtherSound = random.chance(0.25F);
  const float lead = hasOtherSound ? random.between(0.1F, 0.7F) : random.between(0, kTail);
  const float speed = random.ratioBetween(utterance.voice->speed.low, utterance.voice->speed.high);

  Signal speech = changeSpeed(utterance.samples, speed);
  // Before the speech is placed, so that the silence around it does not count towards its power.
  setLevel(speech, 0);
  Signal signal(samplesIn(lead) + speech.size() + samplesIn(kTail));
  mixIn(signal, speech, samplesIn(lead));
  if (hasOtherSound) {
    // Never longer than the lead, so the subtraction below cannot wrap, and the sound ends just
    // where the speech begins.
    const size_t size = samplesIn(lead * random.between(0.2F, 1));
    mixIn(signal, otherSound(size, random), samplesIn(lead) - size);
  }
  if (random.chance(0.4F)) reverberate(signal, random);
  // After the echoes, so the background stays dry, but before the device, which colours speech and
  // background alike.
  addBackground(signal, corpus, random);
  if (random.chance(0.2F)) passThroughDevice(signal, random);
  return {record(signal, random), lead, speed};
}

}  // namespace vrn::examples
