// Builders of mel filter-bank configurations.

#include "core/base/units.h"
#include "core/util/rounding.h"
#include "dsp/features/frame_geometry.h"
#include "dsp/features/mel_filter.h"
#include "dsp/features/mel_scale.h"
#include "dsp/features/psd.h"
#include "dsp/fixed/tables.h"

namespace vrn {
namespace {

constexpr int kMel80SampleRate = 16000;
constexpr size_t kMel80FftSize = 2 * kMel80Bins;

// The spans only view their data, which has to last until buildConfig returns.
struct BankLayout {
  int sampleRate;
  size_t fftSize;
  std::span<const uint16_t> edges;
  std::span<const int16_t> weights;
  std::span<const int16_t> means;
  std::span<const int16_t> scales;
  void (*fillLogs)(std::span<int16_t>) = fillLogTable;
};

// The order matters: setBandNormalization reads the band count, and melEnergyOffset looks up the
// logarithm table, so both must already be filled in. The offset thus comes from the same table as
// the frame's energy, whichever filler is used.
RecordPtr<MelFilterConfig> buildConfig(const BankLayout& layout) {
  auto config = newRecord<MelFilterConfig>();
  MelFilterConfig& c = *config;
  c.sampleRate = static_cast<uint32_t>(layout.sampleRate);
  c.fftSize = static_cast<uint16_t>(layout.fftSize);
  c.bandCount = static_cast<uint16_t>(layout.edges.size() - 2);
  setArray(c.edges, c.edgeCount, layout.edges);
  setArray(c.weights, c.weightCount, layout.weights);
  setBandNormalization(c.means, c.scales, c.bandCount, layout.means, layout.scales);
  layout.fillLogs(allocateArray(c.logTable, c.logTableSize, kStandardLogTableSize));
  c.energyOffset = static_cast<uint16_t>(melEnergyOffset(layout.edges, {c.logTable, c.logTableSize, kOneQ10}));
  return config;
}

void fillLog10Table(std::span<int16_t> table) {
  // The logarithm of 0 is minus infinity, so entry 0 is set by hand. The entry halfway along is
  // 1024 x log10(0.5), rounded to -308.
  table[0] = 0;
  for (size_t i = 1; i < table.size(); ++i) {
    const double fraction = static_cast<double>(i) / static_cast<double>(table.size());
    table[i] = saturate16(roundHalfUp(kOneQ10 * std::log10(fraction)));
  }
}

// A band's upper edge is the bin after its last weight. That is also the first weight of the band after next.
RecordPtr<MelFilterConfig> buildConfig80(void (*fillLogs)(std::span<int16_t>)) {
  Vector<float> matrix(kMel80Bands * kMel80Bins);
  modFeatureMelWeights80(std::span<float, kMel80Bands * kMel80Bins>(matrix));

  Vector<uint16_t> edges(kMel80Bands + 2);
  Vector<int16_t> weights;
  for (size_t band = 0; band < kMel80Bands; ++band) {
    const auto row = std::span(matrix).subspan(band * kMel80Bins, kMel80Bins);
    const auto first = std::ranges::find_if(row, [](float weight) { return weight > 0; });
    // Only the first two bands need their start looked up; later ones begin at the edge stored two
    // bands earlier. Bins are 31.25 Hz apart and band 0 ends near 74.5 Hz, so it holds bins 1 and
    // 2: edges[0] is 1, and edges[2] is 3, where band 2 starts.
    if (band < 2) edges[band] = static_cast<uint16_t>(first - row.begin());
    // The search starts at the first weight, because the row may open with zeros. The last band
    // has no zero after it and gets 256, the end of the row.
    edges[band + 2] = static_cast<uint16_t>(std::find(first, row.end(), 0.0F) - row.begin());
    // Weights are stored from the edge itself, and modFeatureFilterCreate recognises this layout
    // by their number.
    for (size_t bin = edges[band]; bin < edges[band + 2]; ++bin) weights.push_back(saturate16(row[bin] * kOneQ15));
  }
  return buildConfig({.sampleRate = kMel80SampleRate,
                      .fftSize = kMel80FftSize,
                      .edges = edges,
                      .weights = weights,
                      .fillLogs = fillLogs});
}

// The value must be above 0, as its logarithm is taken. For 0.0225324 the unit is 10^6, and the
// result 0.022532.
double roundToFiveDigits(double value) {
  const double unit = std::pow(10.0, 4 - std::floor(std::log10(value)));
  return std::round(value * unit) / unit;
}

}  // namespace

RecordPtr<MelFilterConfig> modFeatureFilterConfigCreate(int sampleRate, int lowHz, int highHz, double windowMs,
                                                        size_t bands, std::span<const int16_t> means,
                                                        std::span<const int16_t> scales) {
  // These tests also refuse a rate of zero or less: highHz is at least 1 and may not exceed half
  // the rate.
  if (sampleRate > kMaxSpectrumSampleRate || lowHz < 0 || lowHz >= highHz || highHz > sampleRate / 2) return nullptr;
  if (bands == 0 || bands > kMaxMelBands) return nullptr;
  if (means.size() != scales.size() || (!means.empty() && means.size() != bands)) return nullptr;
  // The window is converted to samples first: 24 ms at 16 kHz are 384.
  const size_t fftSize = FrameGeometry::fitting(0, sampleRate * windowMs / kMsPerSecond).fftSize;
  if (fftSize < 2 || fftSize > kMaxFftSize) return nullptr;

  const Vector<uint16_t> edges = melBandEdges(bands, lowHz, highHz, sampleRate, fftSize);
  // The temporary vector of weights lives until the end of this statement, and so through the
  // whole call.
  return buildConfig({sampleRate, fftSize, edges, melBandWeights(edges), means, scales});
}

RecordPtr<MelFilterConfig> modFeatureFilterConfig40() {
  using Bands = StandardBands;
  return modFeatureFilterConfigCreate(Bands::kSampleRate, Bands::kLowEdgeHz, Bands::kSampleRate / 2, Bands::kWindowMs,
                                      Bands::kCount, Bands::kMeans, Bands::kScales);
}

void modFeatureMelWeights80(std::span<float, kMel80Bands * kMel80Bins> weights) {
  using Scale = SlaneyScale<double>;
  const double topMel = Scale::mel(kMel80SampleRate / 2.0);
  // Points 0 to 81 are evenly spaced in mel from 0 Hz to 8 kHz. Each band takes three in a row, so
  // neighbours share two of them.
  const auto pointHz = [&](size_t point) { return Scale::hz(static_cast<double>(point) * topMel / (kMel80Bands + 1)); };
  for (size_t band = 0; band < kMel80Bands; ++band) {
    const double low = pointHz(band);
    const double peak = pointHz(band + 1);
    const double high = pointHz(band + 2);
    for (size_t bin = 0; bin < kMel80Bins; ++bin) {
      const double hz = static_cast<double>(bin) * kMel80SampleRate / kMel80FftSize;
      // The lower of the rising and the falling line is the triangle, and is negative outside it.
      // The height 2 / (high - low) makes the area 1, so wide bands get small weights.
      const double weight = std::min((hz - low) / (peak - low), (high - hz) / (high - peak)) * 2 / (high - low);
      // The test also keeps zero and negative weights away from the logarithm in
      // roundToFiveDigits.
      weights[band * kMel80Bins + bin] = weight > 0 ? static_cast<float>(roundToFiveDigits(weight)) : 0;
    }
  }
}

RecordPtr<MelFilterConfig> modFeatureFilterConfig80() { return buildConfig80(fillLogTable); }
RecordPtr<MelFilterConfig> modFeatureFilterConfig80Log10() { return buildConfig80(fillLog10Table); }

}  // namespace vrn
