/*
 * Lays triangular bands over FFT bins as a list of edges and one flat run of weights, and turns
 * such a pair into filters that can be applied to a spectrum. The run holds no band boundaries, so
 * writer and reader must derive the same ones from the edges. The weights built here start at the
 * bin after each lower edge.
 */
#include "dsp/features/mel_bands.h"

#include "core/container/record.h"
#include "dsp/features/mel_scale.h"

namespace vrn {
namespace {

struct BinRange {
  size_t first;
  size_t count;
};

BinRange weightedBins(std::span<const uint16_t> edges, size_t band, FirstWeight firstWeight) {
  const size_t first = edges[band] + size_t{firstWeight == FirstWeight::AfterEdge};
  // An upper edge is exclusive. With edges 5, 5, 5 and AfterEdge, `first` is 6, and without the
  // maximum 5 - 6 would wrap to a huge count.
  return {first, std::max<size_t>(edges[band + 2], first) - first};
}

}  // namespace

Vector<uint16_t> melBandEdges(size_t bands, double lowHz, double highHz, double sampleRate, size_t fftSize) {
  const double lowMel = melFromHz(lowHz);
  const double step = (melFromHz(highHz) - lowMel) / static_cast<double>(bands + 1);
  const auto size = static_cast<double>(fftSize);
  Vector<uint16_t> edges(bands + 2);
  for (size_t i = 0; i < edges.size(); ++i) {
    const double hz = hzFromMel(lowMel + static_cast<double>(i) * step);
    const bool isNyquist = hz >= sampleRate / 2 - 0.5;
    // At 16 kHz and 512 points, 1000 Hz falls exactly on bin 32 and gives edge 31. The Nyquist
    // frequency gets 256 instead, so that the last band takes in bin 255; the half hertz absorbs
    // rounding in the mel conversions.
    edges[i] = saturate<uint16_t>(isNyquist ? size / 2 : std::ceil(size * hz / sampleRate) - 1);
  }
  return edges;
}

void appendTriangle(Vector<int16_t>& weights, int first, int low, int peak, int high) {
  // Rounds to nearest: 1 part of 3 gives 10923. The peak itself is 32768, which wraps to a
  // negative int16_t and must be read back as unsigned.
  const auto ratio = [](int64_t part, int64_t whole) { return (2 * kOneQ15 * part + whole) / (2 * whole); };
  for (int bin = first; bin < high; ++bin) {
    weights.push_back(wrap16(bin < peak ? ratio(bin - low, peak - low) : ratio(high - bin, high - peak)));
  }
}

Vector<int16_t> melBandWeights(std::span<const uint16_t> edges) {
  Vector<int16_t> weights;
  for (size_t i = 0; i + 2 < edges.size(); ++i) {
    appendTriangle(weights, edges[i] + 1, edges[i], edges[i + 1], edges[i + 2]);
  }
  return weights;
}

void setBandNormalization(int16_t*& means, int16_t*& scales, uint16_t& count, std::span<const int16_t> givenMeans,
                          std::span<const int16_t> givenScales) {
  const size_t bands = count;
  std::ranges::copy(givenMeans, allocateArray(means, count, bands).begin());
  // Ones go in first, so that they stay when no scales are given.
  std::ranges::fill(allocateArray(scales, count, bands), kOneQ12);
  std::ranges::copy(givenScales, scales);
}

int16_t melEnergyOffset(std::span<const uint16_t> edges, LogTableRecord log) {
  const size_t bands = edges.size() - 2;
  if (bands < 2) return 0;
  // Overlapping triangles add up to 1 between the first and last peaks, and each outer slope
  // counts half its width. For four bands with edges 0, 2, 4, 6, 8, 10 this is 2 + 1 + 1 = 4, the
  // area of the lower two.
  const int width = edges[bands - 2] - edges[1] + (edges[1] - edges[0]) / 2 + (edges[bands - 1] - edges[bands - 2]) / 2;
  log.clamp = 1;
  return modFeatureLibLog(log, static_cast<uint32_t>(width), 0);
}

size_t melWeightCount(std::span<const uint16_t> edges, FirstWeight first) {
  size_t count = 0;
  for (size_t band = 0; band + 2 < edges.size(); ++band) count += weightedBins(edges, band, first).count;
  return count;
}

std::optional<FilterSums> melFilterSums(std::span<const uint16_t> edges, std::span<const int16_t> weights,
                                        FirstWeight first, size_t binCount, SimdLevel simd) {
  if (edges.empty() || !std::ranges::is_sorted(edges) || edges.back() > binCount) return std::nullopt;
  if (weights.size() < melWeightCount(edges, first)) return std::nullopt;
  FilterSums filters(binCount, simd);
  for (size_t band = 0; band + 2 < edges.size(); ++band) {
    const BinRange bins = weightedBins(edges, band, first);
    filters.add(bins.first, weights.first(bins.count));
    // Each band consumes its weights from the front, so surplus ones at the end are ignored.
    weights = weights.subspan(bins.count);
  }
  return filters;
}

}  // namespace vrn
