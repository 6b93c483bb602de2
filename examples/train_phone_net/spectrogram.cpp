#include "train_phone_net/spectrogram.h"

#include <numeric>

namespace vrn::examples {
namespace {

using Bands = std::array<float, kBands>;

constexpr uint32_t kLowEdgeHz = 60;
constexpr float kMeanLevel = 16;  // That of speech at a usual loudness.
constexpr float kTopBand = kBands - 1;

float interpolate(float from, float to, float share) { return from + (to - from) * share; }

// Straight lines between random values that lie `spacing` bands apart.
Bands randomCurve(float spacing, float deviation, Random& random) {
  Bands curve{};
  float from = random.normal(deviation), to = random.normal(deviation), share = random.between(0, 1);
  for (float& value : curve) {
    value = interpolate(from, to, share);
    share += 1 / spacing;
    if (share < 1) continue;
    share -= 1;
    from = std::exchange(to, random.normal(deviation));
  }
  return curve;
}

// A random curve that melts into a new one in about the time of a phone.
class DriftingCurve {
 public:
  DriftingCurve(float spacing, float deviation, Random& random)
      : spacing_(spacing), deviation_(deviation), random_(random), from_(draw()), to_(draw()) {}

  Bands next() {
    share_ += random_.between(0.05F, 0.3F);
    if (share_ >= 1) {
      share_ -= 1;
      from_ = std::exchange(to_, draw());
    }
    Bands curve{};
    for (size_t band = 0; band < kBands; ++band) curve[band] = interpolate(from_[band], to_[band], share_);
    return curve;
  }

 private:
  Bands draw() { return randomCurve(spacing_, deviation_, random_); }

  float spacing_, deviation_;
  Random& random_;
  Bands from_, to_;
  float share_ = 0;
};

// Between bands, on a Catmull-Rom spline: a straight line would blunt the peaks.
float valueAt(const Bands& bands, float position) {
  position = std::clamp(position, 0.0F, kTopBand);
  const auto band = static_cast<int>(position);
  const auto at = [&](int offset) { return bands[std::clamp<int>(band + offset, 0, kBands - 1)]; };
  const float t = position - static_cast<float>(band), a = at(-1), b = at(0), c = at(1), d = at(2);
  return b + t / 2 * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

// Hurries and lingers by dropping and repeating frames.
void varyPace(Spectrogram& frames, Random& random) {
  constexpr float kMostFactor = 1.5F;
  Spectrogram paced;
  paced.reserve(frames.size());
  float step = 1;
  for (float position = 0; position < static_cast<float>(frames.size()); position += step) {
    if (random.chance(0.2F)) step = random.ratioBetween(1 / kMostFactor, kMostFactor);
    paced.push_back(frames[static_cast<size_t>(position)]);
  }
  frames = std::move(paced);
}

// Moves each formant on its own: by a fixed amount for the speaker, and by a changing one for the moment.
void moveFormants(Spectrogram& frames, Random& random) {
  constexpr float kSpacing = 9, kOfSpeaker = 0.7F, kOfMoment = 0.5F;  // In bands.
  const Bands speaker = randomCurve(kSpacing, kOfSpeaker, random);
  DriftingCurve drift(kSpacing, kOfMoment, random);
  for (Frame& frame : frames) {
    const Bands moment = drift.next(), original = frame.bands;
    for (size_t band = 0; band < kBands; ++band) {
      frame.bands[band] = valueAt(original, static_cast<float>(band) + speaker[band] + moment[band]);
    }
  }
}

// Sharpens or blunts the peaks, and evens out loud and soft frames as a compressor does.
void varyContrast(Spectrogram& frames, Random& random) {
  constexpr size_t kReach = 4;
  const float sharpening = random.between(-0.25F, 0.4F);
  const float compression = random.between(-0.15F, 0.3F);
  for (Frame& frame : frames) {
    std::array<float, kBands + 1> sums{};
    std::partial_sum(frame.bands.begin(), frame.bands.end(), sums.begin() + 1);
    for (size_t band = 0; band < kBands; ++band) {
      const size_t first = band - std::min(band, kReach), end = std::min(band + kReach + 1, kBands);
      const float around = (sums[end] - sums[first]) / static_cast<float>(end - first);
      frame.bands[band] += sharpening * (frame.bands[band] - around) - compression * sums.back() / kBands;
    }
  }
}

// The response of a microphone and a room, and the unevenness of a living voice.
void equalise(Spectrogram& frames, Random& random) {
  constexpr float kFixed = 1.2F, kChanging = 0.7F, kMostRoughness = 0.5F;
  const Bands broad = randomCurve(20, kFixed, random), narrow = randomCurve(4, kFixed / 2, random);
  DriftingCurve effort(25, kChanging, random), ripple(5, kChanging, random);
  const float roughness = random.between(0, kMostRoughness);
  for (Frame& frame : frames) {
    const Bands slow = effort.next(), fine = ripple.next();
    for (size_t band = 0; band < kBands; ++band) {
      frame.bands[band] += broad[band] + narrow[band] + slow[band] + fine[band] + random.normal(roughness);
    }
  }
}

// Cuts off the ends of the spectrum, as telephones, codecs and small microphones do. A noise floor is left there.
void limitBandwidth(Spectrogram& frames, Random& random) {
  const float lowest = random.chance(0.3F) ? random.between(0, 5) : 0;
  const float highest = random.chance(0.3F) ? random.between(27, kTopBand) : kTopBand;
  const float lowSlope = random.between(0.5F, 2), highSlope = random.between(1.5F, 6);
  const float floor = random.between(-12, -6);
  for (size_t band = 0; band < kBands; ++band) {
    const auto position = static_cast<float>(band);
    const float loss = std::max(lowSlope * (lowest - position), highSlope * (position - highest));
    if (loss <= 0) continue;
    for (Frame& frame : frames) {
      float& level = frame.bands[band];
      level = std::max(level - loss, std::min(level, floor + random.normal(0.4F)));
    }
  }
}

}  // namespace

RecordPtr<FbankConstants> makeFilterBank(float shiftMs) {
  const std::vector<int16_t> means(kBands, static_cast<int16_t>(kMeanLevel * kOneQ10));
  const std::vector<int16_t> scales(kBands, static_cast<int16_t>(kFeatureScale / kOneQ10 * kOneQ12));
  return fbankCreateC(fbankCreateConfig(shiftMs, kWindowMs, kSampleRate, kLowEdgeHz, kBands, means, scales));
}

Spectrogram analyse(const FbankConstants& filterBank, const Scene& scene, const Utterance& utterance) {
  const FeatureBatch features = collectFrames(*fbankCreateOb(filterBank), scene.samples, false);
  Spectrogram frames(features.frameCount());
  for (size_t i = 0; i < frames.size(); ++i) {
    std::ranges::transform(features.frame(i), frames[i].bands.begin(), [](float x) { return x / kFeatureScale; });
    const float centre = (static_cast<float>(i) * kShiftMs + kWindowMs / 2) / 1000;
    frames[i].state = utterance.stateAt(scene.utteranceTime(centre));
  }
  return frames;
}

void distort(Spectrogram& frames, Random& random) {
  if (random.chance(0.5F)) varyPace(frames, random);
  moveFormants(frames, random);
  varyContrast(frames, random);
  equalise(frames, random);
  limitBandwidth(frames, random);
}

}  // namespace vrn::examples
