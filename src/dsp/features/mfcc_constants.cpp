#include "dsp/features/mfcc_constants.h"

#include <cstring>
#include <numbers>

#include "core/util/rounding.h"
#include "dsp/features/frame_geometry.h"
#include "dsp/features/mel_bands.h"
#include "dsp/features/mel_scale.h"
#include "dsp/fixed/tables.h"

namespace vrn {
namespace {

constexpr uint16_t kRevision = 7;
constexpr double kMeanWindowMs = 500;

bool isDeltaWindow(int frames) { return frames == 3 || frames == 5 || frames == 7 || frames == 9; }

int16_t roundToQ8(double value) { return saturate16(roundHalfUp(value * kOneQ8)); }

double binOf(const MfccConstants& c, double hz) { return std::ceil(hz * c.fftSize / c.sampleRate); }

// Each of these chooses the filters in use, and returns edges such that filter k peaks at edge k.

Vector<uint16_t> chooseStandardEdges(MfccConstants& c) {
  const double step = melFromHz(c.sampleRate / 2.0) / c.filterCount;
  const auto hz = [&](int edge) { return hzFromMel(edge * step); };
  c.firstFilter = 1;
  while (c.firstFilter < c.filterCount && hz(c.firstFilter) < 1) ++c.firstFilter;
  c.endFilter = c.filterCount - 1;

  Vector<uint16_t> edges(c.filterCount + 1);
  for (int i = c.firstFilter - 1; i <= c.endFilter; ++i) edges[i] = saturate<uint16_t>(binOf(c, hz(i)));
  return edges;
}

// The step suits a start at 2 Hz, so the top edges lie above the Nyquist frequency.
Vector<uint16_t> chooseAlternativeEdges(MfccConstants& c) {
  constexpr double kStepOriginHz = 2;
  constexpr double kLowEdgeHz = 50;
  const double step = (melFromHz(c.sampleRate / 2.0) - melFromHz(kStepOriginHz)) / (c.filterCount + 1);
  c.firstFilter = 1;
  c.endFilter = c.filterCount;

  Vector<uint16_t> edges(c.filterCount + 2);
  for (int i = 0; i < std::ssize(edges); ++i) {
    edges[i] = saturate<uint16_t>(binOf(c, hzFromMel(melFromHz(kLowEdgeHz) + i * step)) - 1);
  }
  return edges;
}

bool buildFilters(MfccConstants& c, std::span<const uint16_t> edges) {
  const auto ranges = allocateArray(c.weightRanges, c.rangeCount, 2 * size_t{c.filterCount});
  const auto starts = setArray(c.startBins, c.edgeCount, edges);
  Vector<int16_t> weights;
  const auto setRange = [&](size_t filter) {
    ranges[2 * filter] = static_cast<uint16_t>(weights.size());
    ranges[2 * filter + 1] = static_cast<uint16_t>(weights.size() + edges[filter + 1] - edges[filter - 1] - 1);
  };
  for (size_t filter = c.firstFilter; filter < c.endFilter; ++filter) {
    setRange(filter);
    starts[filter] = edges[filter - 1];
    appendTriangle(weights, edges[filter - 1], edges[filter - 1], edges[filter], edges[filter + 1]);
  }
  if (c.endFilter < c.filterCount) setRange(c.endFilter);  // Never read, but part of the stored form.
  if (weights.size() > UINT16_MAX) return false;
  setArray(c.weights, c.weightCount, weights);
  return true;
}

bool buildCepstralTransform(MfccConstants& c, size_t cepstra) {
  constexpr double kLifterPower = 0.6;
  const size_t filters = c.endFilter - c.firstFilter;
  if (cepstra * filters > UINT16_MAX) return false;

  const auto lifter = allocateArray(c.lifter, c.cepstrumCount, cepstra);
  const auto dct = allocateArray(c.dct, c.dctSize, cepstra * filters);
  for (size_t row = 0; row < cepstra; ++row) {
    const auto order = static_cast<double>(row);
    const auto gain = static_cast<float>(row == 0 ? 1 : std::pow(order, kLifterPower));
    lifter[row] = roundToQ8(gain / static_cast<float>(filters));
    for (size_t k = 0; k < filters; ++k) {
      const double angle = (static_cast<double>(k) + 0.5) * order * std::numbers::pi / static_cast<double>(filters);
      dct[row * filters + k] = roundToQ8(static_cast<float>(std::cos(angle)));
    }
  }
  return true;
}

// A geometric series of thresholds that spans 31 bits, with their logarithms.
void buildThresholdLog(MfccConstants& c) {
  constexpr size_t kThresholds = 180;
  constexpr double kRatio = 1.126098090464291;
  constexpr int kExponents = 24;

  const auto logs = allocateArray(c.logTable, c.logTableSize, kThresholds);
  const auto thresholds = allocateArray(c.logThresholds, c.logTableSize, kThresholds);
  double value = 1;
  for (size_t i = 0; i < kThresholds; ++i) {
    logs[i] = saturate16(kOneQ10 * std::log(value));
    thresholds[i] = saturate32(value + 0.5);
    value *= kRatio;
  }
  const auto exponentLogs = allocateArray(c.exponentLogs, c.exponentLogCount, kExponents);
  for (int i = 0; i < kExponents; ++i) exponentLogs[i] = wrap16(mfccExponentLog(i));
}

// A range is a first and a last index, modulo 2^16: an empty one ends just before it starts.
size_t weightCountOf(const MfccConstants& c, size_t filter) {
  return static_cast<uint16_t>(c.weightRanges[2 * filter + 1] + 1 - c.weightRanges[2 * filter]);
}

bool hasUsableFilters(const MfccConstants& c) {
  if (c.firstFilter >= c.endFilter || arrayOf(c.startBins, c.edgeCount).size() < c.endFilter ||
      arrayOf(c.weightRanges, c.rangeCount).size() < 2 * size_t{c.endFilter}) {
    return false;
  }
  size_t end = 0;
  for (size_t filter = c.firstFilter; filter < c.endFilter; ++filter) {
    if (c.weightRanges[2 * filter] < end) return false;
    end = c.weightRanges[2 * filter] + weightCountOf(c, filter);
  }
  return end <= arrayOf(c.weights, c.weightCount).size();
}

bool hasUsableLog(const MfccConstants& c) {
  if (c.options & kMfccCubeRoot) return true;
  if (c.options & kMfccTableLog) return isUsableLogTable({c.logTable, c.logTableSize});
  return c.logTableSize >= 2 && c.logTable && c.logThresholds;
}

}  // namespace

RecordPtr<MfccConstants> imfccddCreateC(const MfccConfig& config) {
  const auto isWithin = [](int32_t value, int32_t highest) { return value >= 1 && value <= highest; };
  if (!isWithin(config.sampleRate, UINT16_MAX) || !isWithin(config.filterCount, INT16_MAX) ||
      !isWithin(config.cepstrumCount, UINT16_MAX) || !isDeltaWindow(config.deltaWindow)) {
    return nullptr;
  }
  const auto geometry = FrameGeometry::ofDurations(config.shiftMs, config.windowMs, config.sampleRate);
  if (!geometry.isValid()) return nullptr;

  auto constants = newRecord<MfccConstants>();
  MfccConstants& c = *constants;
  c.shiftMs = config.shiftMs;
  c.windowMs = config.windowMs;
  c.sampleRate = static_cast<uint16_t>(config.sampleRate);
  c.revision = kRevision;
  c.filterCount = static_cast<uint16_t>(config.filterCount);
  c.deltaWindow = wrap16(config.deltaWindow);
  c.meanWindow = saturate16(roundHalfUp(kMeanWindowMs / config.shiftMs) - 1);
  c.options = static_cast<uint16_t>(config.options);
  geometry.storeIn(c);

  const auto edges = c.options & kMfccAlternativeEdges ? chooseAlternativeEdges(c) : chooseStandardEdges(c);
  if (c.firstFilter >= c.endFilter || !std::is_sorted(&edges[c.firstFilter - 1], &edges[c.endFilter] + 1) ||
      !buildFilters(c, edges) || !buildCepstralTransform(c, config.cepstrumCount)) {
    return nullptr;
  }
  fillWindow(allocateArray(c.window, c.windowLength, geometry.windowLength), WindowKind::Hamming,
             geometry.windowLength);
  modFeatureLibCosTable(allocateArray(c.twiddles, c.twiddleCount, twiddleCount(c.fftSize)), kOneQ8);
  if (c.options & kMfccTableLog) {
    fillLogTable(allocateArray(c.logTable, c.logTableSize, kStandardLogTableSize));
    allocateArray(c.logThresholds, c.logTableSize, kStandardLogTableSize);
  } else {
    buildThresholdLog(c);
  }
  return isUsableMfccConstants(c) ? std::move(constants) : nullptr;
}

RecordPtr<MfccConstants> imfccddUpgradeC5(RecordPtr<MfccConstants5> old) {
  if (!old) return nullptr;
  static_assert(offsetof(MfccConstants, options) == sizeof(MfccConstants5), "the old layout is the start of the new");
  auto constants = newRecord<MfccConstants>();
  std::memcpy(constants.get(), old.get(), sizeof(MfccConstants5));
  *old = {};
  return constants;
}

bool isUsableMfccConstants(const MfccConstants& c) {
  return FrameGeometry::of(c).isValid() && c.window && isDeltaWindow(c.deltaWindow) && c.meanWindow >= 0 &&
         isTwiddleTable(arrayOf(c.twiddles, c.twiddleCount), c.fftSize, kOneQ8) && hasUsableFilters(c) &&
         hasUsableLog(c) && c.cepstrumCount > 0 && c.lifter &&
         arrayOf(c.dct, c.dctSize).size() >= size_t{c.cepstrumCount} * (c.endFilter - c.firstFilter);
}

std::span<const int16_t> mfccFilterWeights(const MfccConstants& c, size_t filter) {
  return arrayOf(c.weights, c.weightCount).subspan(c.weightRanges[2 * filter], weightCountOf(c, filter));
}

}  // namespace vrn
