// From a filter bank's configuration to its constants.

#include "dsp/features/fbank.h"

namespace vrn {
namespace {

// Two filters are held back from the 16-bit limit because the edge count, filterCount + 2, has to
// fit as well. Sample rates are stored in 16 bits too: 48000 passes and 96000 does not. A rate of
// 0 fails the low-edge test, as no edge lies below 0.
bool hasUsableFilters(const fbankConfig& config) {
  const auto fits = [&](const Vector<int16_t>& table) { return table.empty() || table.size() == config.filterCount; };
  return config.filterCount >= 2 && config.filterCount <= UINT16_MAX - 2 && config.sampleRate <= UINT16_MAX &&
         config.lowEdgeHz < config.sampleRate / 2 && fits(config.means) && fits(config.scales) &&
         config.weightCurves.empty();
}

}  // namespace

fbankConfig fbankDefaultConfig() {
  constexpr float kShiftMs = 15;
  return fbankCreateConfig(kShiftMs, StandardBands::kWindowMs, StandardBands::kSampleRate, StandardBands::kLowEdgeHz,
                           StandardBands::kCount, StandardBands::kMeans, StandardBands::kScales);
}

fbankConfig fbankCreateConfig(float shiftMs, float windowMs, uint32_t sampleRate, uint32_t lowEdgeHz,
                              uint32_t filterCount, std::span<const int16_t> means, std::span<const int16_t> scales) {
  // Copies the tables, so the caller's spans may go away. The window kind keeps its default.
  return {.shiftMs = shiftMs,
          .windowMs = windowMs,
          .sampleRate = sampleRate,
          .lowEdgeHz = lowEdgeHz,
          .filterCount = filterCount,
          .means = Vector<int16_t>(means.begin(), means.end()),
          .scales = Vector<int16_t>(scales.begin(), scales.end())};
}

RecordPtr<FbankConstants> fbankCreateC(const fbankConfig& config) {
  const auto geometry = FrameGeometry::ofDurations(config.shiftMs, config.windowMs, config.sampleRate);
  // The narrowing casts below depend on these limits, and nothing is allocated for a refused
  // configuration.
  if (!geometry.isValid() || !hasUsableFilters(config)) return nullptr;

  auto constants = newRecord<FbankConstants>();
  FbankConstants& c = *constants;
  c.shiftMs = config.shiftMs;
  c.windowMs = config.windowMs;
  c.sampleRate = static_cast<uint16_t>(config.sampleRate);
  c.lowEdgeHz = static_cast<uint16_t>(config.lowEdgeHz);
  c.filterCount = static_cast<uint16_t>(config.filterCount);
  // Sets the window length and FFT size that the tables below are sized by, so it has to come
  // first.
  geometry.storeIn(c);

  // Half a window is enough, as the Fbank constructor mirrors it.
  fillWindow(allocateArray(c.halfWindow, c.halfWindowLength, c.windowLength / 2), config.windowKind, c.windowLength);
  modFeatureLibCosTable(allocateArray(c.twiddles, c.twiddleCount, twiddleCount(c.fftSize)));
  fillLogTable(allocateArray(c.logTable, c.logTableSize, kStandardLogTableSize));

  // Half the rate is kept as a fraction: 11025 Hz gives an upper edge of 5512.5 Hz. The weights
  // then follow from the finished edges.
  const auto edges = melBandEdges(c.filterCount, c.lowEdgeHz, c.sampleRate / 2.0, c.sampleRate, c.fftSize);
  setArray(c.edges, c.edgeCount, edges);
  setArray(c.weights, c.weightCount, melBandWeights(edges));
  setBandNormalization(c.means, c.scales, c.filterCount, config.means, config.scales);
  return constants;
}

}  // namespace vrn
