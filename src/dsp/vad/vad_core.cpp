#include "dsp/vad/vad_core.h"

#include <bit>

#include "core/base/arithmetic.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

constexpr size_t kCoreRate = 8000;
constexpr size_t kShortestFrame = 80;
constexpr int kGaussians = 2;
constexpr int kLeastDeviation = 3 * kOneQ7;

using Pair = std::array<int, kGaussians>;

struct BandConstants {
  Pair noiseWeights;  // Q7.
  Pair speechWeights;
  int weight;         // In the sum over the bands.
  int leastDistance;  // Between the means of the two mixtures; Q5.
  int highestSpeech;  // Q7.
  int highestNoise;
};

constexpr BandConstants kBands[kVadBandCount] = {
    {{34, 94}, {48, 80}, 6, 544, 11392, 9216},   //
    {{62, 66}, {82, 46}, 8, 544, 11392, 9088},   //
    {{72, 56}, {45, 83}, 10, 576, 11520, 8960},  //
    {{66, 62}, {87, 41}, 12, 576, 11520, 8832},  //
    {{53, 75}, {50, 78}, 14, 576, 11520, 8704},  //
    {{25, 103}, {47, 81}, 16, 576, 11520, 8576},
};

constexpr std::array<VadBandModel, kVadBandCount> kInitialModels = {{
    {.noise = {{6738, 7646}, {378, 474}}, .speech = {{8306, 9473}, {555, 509}}},
    {.noise = {{4892, 3863}, {1064, 697}}, .speech = {{10085, 9571}, {505, 828}}},
    {.noise = {{7065, 7820}, {493, 475}}, .speech = {{10078, 10879}, {567, 492}}},
    {.noise = {{6715, 7266}, {582, 688}}, .speech = {{11823, 7581}, {524, 1540}}},
    {.noise = {{6771, 5020}, {688, 421}}, .speech = {{11843, 8180}, {585, 1079}}},
    {.noise = {{3369, 4362}, {593, 455}}, .speech = {{6309, 7483}, {1231, 850}}},
}};

struct Tuning {
  int shortHangOver;
  int longHangOver;
  int bandThreshold;
  int overallThreshold;
};

// For frames of 10, 20 and 30 ms.
constexpr Tuning kTunings[kVadModeCount][3] = {
    {{8, 14, 24, 57}, {4, 7, 21, 48}, {3, 5, 24, 57}},
    {{8, 14, 37, 100}, {4, 7, 32, 80}, {3, 5, 37, 100}},
    {{6, 9, 82, 285}, {3, 5, 78, 260}, {2, 3, 82, 285}},
    {{6, 9, 94, 1100}, {3, 5, 94, 1050}, {2, 3, 94, 1100}},
};

// How a level fits a mixture.
struct Fit {
  int likelihood;  // Q27.
  Pair shares;     // Each Gaussian's part in it; Q14.
  Pair slopes;     // (level - mean) / variance; Q11.

  int log2() const { return static_cast<int>(std::bit_width(static_cast<uint32_t>(likelihood))); }
};

// e^(-exponent / 2^19) in Q10, as a power of two that is linear between whole exponents.
int decay(int64_t exponent) {
  constexpr int kUnderflow = 22005 << 9;
  constexpr int kLog2OfE = 5909;  // Q12.
  if (exponent >= kUnderflow) return 0;
  const int octaves = static_cast<int>(exponent >> 9) * kLog2OfE >> 12;
  return shiftRight(kOneQ10 | (-octaves & (kOneQ10 - 1)), ((octaves - 1) >> 10) + 1);
}

// `unlikelyShares` stand in when the level is too far from both Gaussians to tell them apart.
Fit fitOf(const VadMixture& mixture, const Pair& weights, int level, Pair unlikelyShares) {
  Fit fit{.shares = unlikelyShares};
  Pair terms{};
  for (int k = 0; k < kGaussians; ++k) {
    const int inverse = ((1 << 17) + mixture.deviations[k] / 2) / mixture.deviations[k];  // Q10.
    const int precision = (inverse >> 2) * (inverse >> 2) >> 2;                           // Q14.
    const int distance = (level << 3) - mixture.means[k];
    fit.slopes[k] = precision * distance >> 10;
    terms[k] = weights[k] * inverse * decay(int64_t{fit.slopes[k]} * distance);
    fit.likelihood += terms[k];
  }
  if (const int total = fit.likelihood >> 12; total > 0) {
    const int first = (terms[0] >> 12) * kOneQ14 / total;
    fit.shares = {first, kOneQ14 - first};
  }
  return fit;
}

// Q14.
int weightedMean(const VadMixture& mixture, const Pair& weights) {
  return weights[0] * mixture.means[0] + weights[1] * mixture.means[1];
}

void moveMeans(VadMixture& mixture, int step) {
  for (int16_t& mean : mixture.means) mean = wrap16(mean + step);
}

void rememberLevel(VadNoiseFloor& floor, int16_t level) {
  constexpr int16_t kOldest = 100;
  auto& minima = floor.minima;
  const auto vacated =
      std::remove_if(minima.begin(), minima.end(), [](auto minimum) { return minimum.age == kOldest; });
  for (auto& minimum : minima) minimum.age = wrap16(minimum.age + 1);
  std::fill(vacated, minima.end(), VadNoiseFloor::Minimum{.age = kOldest + 1});

  const auto place = std::ranges::upper_bound(minima, level, {}, &VadNoiseFloor::Minimum::level);
  if (place == minima.end()) return;
  std::shift_right(place, minima.end(), 1);
  *place = {level, 1};
}

// Follows the third lowest recent level: quickly downwards, and slowly upwards.
void trackFloor(VadNoiseFloor& floor, int16_t level, uint64_t framesLearnt) {
  constexpr size_t kRank = 2;
  constexpr int kFallingMemory = 6553;  // Q15.
  constexpr int kRisingMemory = 32439;
  rememberLevel(floor, level);
  if (framesLearnt == 0) return;
  const int current = floor.minima[framesLearnt > kRank ? kRank : 0].level;
  const int memory = current < floor.level ? kFallingMemory : kRisingMemory;
  floor.level = wrap16(((memory + 1) * floor.level + (INT16_MAX - memory) * current + kOneQ14) >> 15);
}

// (distance / deviation)^2 - 1 in Q12, from a distance in Q4: whether a Gaussian should widen or narrow.
int64_t excessSpread(int slope, int distance) { return (int64_t{slope} * distance >> 3) - (1 << 12); }

void stepDeviation(int16_t& deviation, int step) {
  deviation = saturate16(std::max(deviation + step, kLeastDeviation));
}

// The means are drawn towards the floor in every frame, but the frame itself counts only if it is noise.
void adaptNoise(VadBandModel& model, int band, const Fit& fit, int level, bool isSpeech) {
  constexpr int kRate = 655;       // Q15.
  constexpr int kFloorPull = 154;  // Q8.
  constexpr int kLowestDb = 5;
  constexpr int kHighestDb = 72;
  VadMixture& noise = model.noise;
  const int pull = ((model.floor.level << 4) - (weightedMean(noise, kBands[band].noiseWeights) >> 6)) * kFloorPull >> 9;
  for (int k = 0; k < kGaussians; ++k) {
    int mean = noise.means[k];
    if (!isSpeech) {
      const int spread = saturate32(((fit.shares[k] + 2) >> 2) * excessSpread(fit.slopes[k], level - (mean >> 3)));
      stepDeviation(noise.deviations[k], ((spread >> 14) / noise.deviations[k] + 32) >> 6);
      mean += wrap32((int64_t{fit.shares[k]} * fit.slopes[k] >> 11) * kRate >> 22);
    }
    noise.means[k] = wrap16(std::clamp(mean + pull, (kLowestDb + k) * kOneQ7, (kHighestDb + k - band) * kOneQ7));
  }
}

void adaptSpeech(VadMixture& speech, int band, const Fit& fit, int level) {
  constexpr int kRate = 6554;  // Q15.
  constexpr int kDeviationDamping = 10;
  constexpr Pair kLowestMeans = {640, 768};
  constexpr int kFirstBandLimit = 12800;
  constexpr int kHeadroom = 640;
  // Each band is limited by the maximum of the one below it; the thresholds were tuned so.
  const int highest = (band == 0 ? kFirstBandLimit : kBands[band - 1].highestSpeech) + kHeadroom;
  for (int k = 0; k < kGaussians; ++k) {
    const int mean = speech.means[k];
    const int step = wrap32((((int64_t{fit.shares[k]} * fit.slopes[k] >> 11) * kRate >> 21) + 1) >> 1);
    speech.means[k] = wrap16(std::clamp(mean + step, kLowestMeans[k], highest));
    const int spread = wrap32((fit.shares[k] >> 2) * excessSpread(fit.slopes[k], level - ((mean + 4) >> 3))) >> 4;
    stepDeviation(speech.deviations[k], (spread / (kDeviationDamping * speech.deviations[k]) + 128) >> 8);
  }
}

// Keeps speech above noise, and both below their maxima.
void separate(VadBandModel& model, const BandConstants& band) {
  constexpr int kSpeechPart = 13;  // Sixteenths of the shortfall.
  constexpr int kNoisePart = 3;
  const int distance =
      (weightedMean(model.speech, band.speechWeights) >> 9) - (weightedMean(model.noise, band.noiseWeights) >> 9);
  const int shortfall = std::max(band.leastDistance - distance, 0);
  moveMeans(model.speech, kSpeechPart * shortfall >> 2);
  moveMeans(model.noise, -(kNoisePart * shortfall >> 2));
  moveMeans(model.speech, std::min(band.highestSpeech - (weightedMean(model.speech, band.speechWeights) >> 7), 0));
  moveMeans(model.noise, std::min(band.highestNoise - (weightedMean(model.noise, band.noiseWeights) >> 7), 0));
}

bool decideAndAdapt(VadCore& core, const VadFeatures& features, const Tuning& tuning) {
  Fit noise[kVadBandCount];
  Fit speech[kVadBandCount];
  bool isSpeech = false;
  int overall = 0;
  for (size_t b = 0; b < kVadBandCount; ++b) {
    noise[b] = fitOf(core.models[b].noise, kBands[b].noiseWeights, features.levels[b], {kOneQ14, 0});
    speech[b] = fitOf(core.models[b].speech, kBands[b].speechWeights, features.levels[b], {0, 0});
    const int logRatio = speech[b].log2() - noise[b].log2();
    overall += logRatio * kBands[b].weight;
    isSpeech |= 4 * logRatio > tuning.bandThreshold;
  }
  isSpeech |= overall >= tuning.overallThreshold;

  for (int b = 0; b < static_cast<int>(kVadBandCount); ++b) {
    VadBandModel& model = core.models[b];
    trackFloor(model.floor, features.levels[b], core.framesLearnt);
    adaptNoise(model, b, noise[b], features.levels[b], isSpeech);
    if (isSpeech) adaptSpeech(model.speech, b, speech[b], features.levels[b]);
    separate(model, kBands[b]);
  }
  ++core.framesLearnt;
  return isSpeech;
}

VadDecision withHangOver(VadCore& core, bool isSpeech, const Tuning& tuning) {
  constexpr int kLongestRun = 6;  // A run that goes on beyond it earns the long hang-over.
  if (isSpeech) {
    core.hangOver = core.speechRun >= kLongestRun ? tuning.longHangOver : tuning.shortHangOver;
    core.speechRun = std::min(core.speechRun + 1, kLongestRun);
    return VadDecision::Speech;
  }
  core.speechRun = 0;
  if (core.hangOver == 0) return VadDecision::NoSpeech;
  --core.hangOver;
  return VadDecision::Speech;
}

}  // namespace

void vadCoreInit(VadCore& core) { core = {.models = kInitialModels, .isInitialized = true}; }

bool vadCoreSetMode(VadCore& core, int mode) {
  if (!core.isInitialized || mode < 0 || mode >= kVadModeCount) return false;
  core.mode = mode;
  return true;
}

bool vadCoreCheckFormat(size_t sampleRate, size_t sampleCount) {
  if (sampleRate != kCoreRate && sampleRate != 2 * kCoreRate) return false;
  const size_t factor = sampleRate / kCoreRate;
  return sampleCount != 0 && sampleCount <= factor * kVadLongestFrame && sampleCount % (factor * kShortestFrame) == 0;
}

VadDecision vadCoreProcess(VadCore& core, size_t sampleRate, std::span<const int16_t> frame) {
  if (!core.isInitialized || !vadCoreCheckFormat(sampleRate, frame.size())) return VadDecision::None;
  std::array<int16_t, kVadLongestFrame> storage;
  if (sampleRate != kCoreRate) {
    const auto narrow = std::span(storage).first(frame.size() / 2);
    core.bands.downsample(frame, narrow);
    frame = narrow;
  }
  const Tuning& tuning = kTunings[core.mode][frame.size() / kShortestFrame - 1];
  const VadFeatures features = core.bands.analyze(frame);
  return withHangOver(core, features.hasSignal && decideAndAdapt(core, features, tuning), tuning);
}

}  // namespace vrn
