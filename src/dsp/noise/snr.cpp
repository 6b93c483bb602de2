#include "dsp/noise/snr.h"

#include <cmath>
#include <optional>

#include "core/base/arithmetic.h"
#include "dsp/features/messages.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

constexpr size_t kDbTableSize = 128;
constexpr float kHighestDb = kDbTableSize - 2;  // Interpolation also reads the entry above.
constexpr float kLeastPower = 0.001F;

struct ParamRow {
  float SnrEstimator::*member;
  float lowest;
  float highest;
};

// In the order of SnrParam. rangeOf() has the limits that depend on other parameters.
constexpr ParamRow kParams[] = {
    {&SnrEstimator::method, 0, 1},
    {&SnrEstimator::featureType, 0, 3},
    {&SnrEstimator::signalDecayMs, 0, 5000},
    {&SnrEstimator::noiseDecayMs, 0, 5000},
    {&SnrEstimator::unknownSnr, -5000, 5000},
    {&SnrEstimator::wordBeginBackoffMs, 0, 0},
    {&SnrEstimator::subSampleMs, 0, 500},
    {&SnrEstimator::historyMs, 0, 20000},
    {&SnrEstimator::unknownStdDev, 0, 100},
    {&SnrEstimator::logEnergyOffset, 0, INT16_MAX},
};

// In the order of SnrResult.
constexpr float SnrEstimator::*kResults[] = {&SnrEstimator::snr, &SnrEstimator::signalDb, &SnrEstimator::noiseDb,
                                             &SnrEstimator::segmentNoiseLevel, &SnrEstimator::spreadDb};

// The record keeps its enumerations as floats.
constexpr float stored(auto enumerator) { return static_cast<float>(toInt(enumerator)); }

bool isKnown(SnrParam param) { return static_cast<size_t>(param) < std::size(kParams); }
SnrCode codeOfUnknown(SnrParam param) { return param == SnrParam::Reserved ? SnrCode::ReservedParam : SnrCode::Ok; }
bool shapesHistory(SnrParam param) {
  return param == SnrParam::EnergySubSample || param == SnrParam::EnergyHistoryLength;
}

ParamRow rangeOf(const SnrEstimator& e, SnrParam param) {
  ParamRow row = kParams[toInt(param)];
  if (param == SnrParam::WordBeginBackoff) row.highest = e.historyMs;
  if (shapesHistory(param)) row.lowest = e.frameMs;
  return row;
}

uint32_t framesIn(const SnrEstimator& e, float ms) { return saturate<uint32_t>(ms / e.frameMs + 0.5F); }

SnrCode convertDurations(SnrEstimator& e) {
  if (!(e.frameMs > 0)) return SnrCode::BadFrameLength;
  e.signalDecayFrames = e.signalDecayMs / e.frameMs;
  e.noiseDecayFrames = e.noiseDecayMs / e.frameMs;
  e.backoffFrames = framesIn(e, e.wordBeginBackoffMs);
  return SnrCode::Ok;
}

std::optional<float> decibelsOfEnergy(const SnrEstimator& e, float energy) {
  constexpr float kDbPerLogQ10 = 0.004241157F;
  if (e.featureType == stored(SnrFeatureType::Fbank)) return energy * kDbPerLogQ10;
  if (e.featureType == stored(SnrFeatureType::ModFeature)) return (energy + e.logEnergyOffset) * kDbPerLogQ10;
  if (e.featureType == stored(SnrFeatureType::Pmvdr)) return energy / kOneQ8;
  if (e.featureType != stored(SnrFeatureType::Mfcc)) return std::nullopt;

  // A line, fitted above the level of silence.
  constexpr float kUnit = 280;
  constexpr float kSilence = 27;
  constexpr float kSlope = 1.6F;
  constexpr float kIntercept = -41;
  const float level = energy / kUnit;
  return level > kSilence ? kSlope * level + kIntercept : 0;
}

float exactPower(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 10)); }
double decibelsOf(double power) { return 10 * std::log10(power); }

float powerOf(const SnrEstimator& e, float decibels) {
  if (!(decibels > 0)) return exactPower(decibels);
  decibels = std::min(decibels, kHighestDb);
  const auto whole = static_cast<size_t>(decibels);
  const float fraction = decibels - static_cast<float>(whole);
  return (1 - fraction) * e.powerOfDb[whole] + fraction * e.powerOfDb[whole + 1];
}

// A plain mean until there are enough frames for the decay.
float smoothingFactor(uint32_t frame, float decayFrames) {
  const float past = frame < saturate<uint32_t>(decayFrames) ? static_cast<float>(frame) : decayFrames;
  return past / (past + 1);
}

uint32_t nextSlot(const SnrEstimator& e, uint32_t slot) { return slot + 1 < e.historyLength ? slot + 1 : 0; }

std::optional<uint32_t> slotOfAge(const SnrEstimator& e, int64_t age) {
  if (age < 0 || age > e.historyLength) return std::nullopt;
  return static_cast<uint32_t>((int64_t{e.historyPosition} + e.historyLength - age) % e.historyLength);
}

// The level a backoff before the segment or, if the stream is younger than that, its earliest. 0 if there is none.
float noiseBefore(const SnrEstimator& e, uint32_t framesSinceBegin, uint32_t endSlot) {
  const int64_t age = wrap32((e.backoffFrames + framesSinceBegin) / e.subSampleFrames);
  if (age < 0 || age - e.backoffFrames / e.subSampleFrames > e.historyLength) return 0;
  uint32_t slot = slotOfAge(e, std::min<int64_t>(age, e.historyLength)).value_or(endSlot);
  while (e.noiseHistory[slot] == 0 && slot != endSlot) slot = nextSlot(e, slot);
  return e.noiseHistory[slot];
}

// 0 if there is nothing to average. Also sets the spread, when two values or more give one.
float meanPower(SnrEstimator& e, uint32_t framesSinceBegin, uint32_t endSlot) {
  double count = 0;
  double sum = 0;
  double sumOfDb = 0;
  double sumOfSquaredDb = 0;
  const uint32_t first = slotOfAge(e, framesSinceBegin / e.subSampleFrames).value_or(endSlot);
  for (uint32_t slot = first; slot != endSlot; slot = nextSlot(e, slot)) {
    const float power = e.powerHistory[slot];
    if (power <= kLeastPower) continue;
    const double decibels = decibelsOf(power);
    ++count;
    sum += power;
    sumOfDb += decibels;
    sumOfSquaredDb += decibels * decibels;
  }
  if (count > 1) {
    e.spreadDb = static_cast<float>(std::sqrt(std::max(sumOfSquaredDb - sumOfDb * sumOfDb / count, 0.0) / (count - 1)));
  }
  return count > 0 ? static_cast<float>(sum / count) : 0;
}

SnrCode measureSegment(SnrEstimator& e, int32_t current, int32_t begin, int32_t end) {
  const auto endSlot = slotOfAge(e, (int64_t{current} - end) / e.subSampleFrames);
  if (!endSlot) return SnrCode::NoData;
  const auto framesSinceBegin = static_cast<uint32_t>(wrappingSub(current, begin));
  const float noise = noiseBefore(e, framesSinceBegin, *endSlot);
  if (noise == 0) return SnrCode::NoData;

  const bool atEnd = e.method == stored(SnrMethod::LevelAtEnd);
  if (!atEnd && e.method != stored(SnrMethod::MeanPower)) return SnrCode::Ok;
  const float level = atEnd ? e.signalHistory[*endSlot] : meanPower(e, framesSinceBegin, *endSlot);
  if (level == 0) return SnrCode::NoData;

  const float signal = std::max(level - noise, kLeastPower);
  e.signalDb = static_cast<float>(decibelsOf(signal));
  e.snr = static_cast<float>(decibelsOf(signal / noise));
  e.segmentNoiseLevel = noise;
  e.noiseDb = static_cast<float>(decibelsOf(noise));
  return SnrCode::Ok;
}

}  // namespace

RecordPtr<SnrEstimator> snrCreate(SnrFeatureType featureType, SnrMethod method, float frameMs) {
  auto e = newRecord<SnrEstimator>();
  *e = {.method = stored(method),
        .featureType = stored(featureType),
        .frameMs = frameMs,
        .signalDecayMs = 500,
        .noiseDecayMs = 150,
        .unknownSnr = 1024,
        .unknownStdDev = 10,
        .wordBeginBackoffMs = 90,
        .subSampleMs = 45,
        .historyMs = 3150};
  if (snrReset(*e) != SnrCode::Ok) return nullptr;
  double decibels = 0;
  for (float& power : allocateArray(e->powerOfDb, e->tableSize, kDbTableSize)) power = exactPower(decibels++);
  return e;
}

SnrCode snrReset(SnrEstimator& e) {
  if (const SnrCode code = convertDurations(e); code != SnrCode::Ok) return code;
  e.subSampleFrames = std::max(framesIn(e, e.subSampleMs), 1U);
  e.signalCoefficient = e.signalLevel = e.noiseCoefficient = e.noiseLevel = 0;
  e.snr = e.signalDb = e.noiseDb = e.unknownSnr;
  e.segmentNoiseLevel = -1;
  e.spreadDb = e.unknownStdDev;

  const uint32_t length = std::max(framesIn(e, e.historyMs) / e.subSampleFrames, 1U);
  for (float** history : {&e.signalHistory, &e.noiseHistory, &e.powerHistory}) {
    uint32_t oldLength = e.historyLength;
    allocateArray(*history, oldLength, length);
  }
  e.historyLength = length;
  e.historyPosition = length - 1;
  return SnrCode::Ok;
}

SnrCode snrSetParam(SnrEstimator& e, SnrParam param, float value, float* limit) {
  if (!isKnown(param)) return codeOfUnknown(param);
  if (param == SnrParam::LogEnergyOffset && e.featureType != stored(SnrFeatureType::ModFeature) && value != 0) {
    return SnrCode::NotForFeatureType;
  }
  const ParamRow row = rangeOf(e, param);
  const SnrCode code = !(value >= row.lowest) ? SnrCode::BelowLimit
                       : value > row.highest  ? SnrCode::AboveLimit
                                              : SnrCode::Ok;
  if (code == SnrCode::Ok) {
    e.*row.member = value;
  } else if (limit) {
    *limit = code == SnrCode::BelowLimit ? row.lowest : row.highest;
  }
  const SnrCode refreshed = shapesHistory(param) ? snrReset(e) : convertDurations(e);
  return refreshed == SnrCode::Ok ? code : refreshed;
}

SnrCode snrGetParam(const SnrEstimator& e, SnrParam param, float& value) {
  if (!isKnown(param)) return codeOfUnknown(param);
  value = e.*kParams[toInt(param)].member;
  return SnrCode::Ok;
}

SnrCode snrUpdateFilters(SnrEstimator& e, uint32_t frame, float energy) {
  const auto decibels = decibelsOfEnergy(e, energy);
  if (!decibels) {
    feature_messages::snrFeatureUnknown();
    return SnrCode::UnknownFeatureType;
  }
  const float power = powerOf(e, *decibels);
  e.signalCoefficient = smoothingFactor(frame, e.signalDecayFrames);
  e.noiseCoefficient = smoothingFactor(frame, e.noiseDecayFrames);
  e.signalLevel = (1 - e.signalCoefficient) * power + e.signalCoefficient * e.signalLevel;
  e.noiseLevel = (1 - e.noiseCoefficient) * power + e.noiseCoefficient * e.noiseLevel;
  if (frame % e.subSampleFrames == 0) {
    e.historyPosition = nextSlot(e, e.historyPosition);
    e.signalHistory[e.historyPosition] = e.signalLevel;
    e.noiseHistory[e.historyPosition] = e.noiseLevel;
    e.powerHistory[e.historyPosition] = power;
  }
  return SnrCode::Ok;
}

SnrCode snrComputeSegment(SnrEstimator& e, int32_t current, int32_t begin, int32_t end, float* snr) {
  e.snr = e.unknownSnr;
  e.spreadDb = e.unknownStdDev;
  const SnrCode code = measureSegment(e, current, begin, end);
  if (snr) *snr = e.snr;
  return code;
}

SnrCode snrGetResult(const SnrEstimator& e, SnrResult result, float& value) {
  if (static_cast<size_t>(result) < std::size(kResults)) value = e.*kResults[toInt(result)];
  return SnrCode::Ok;
}

}  // namespace vrn
