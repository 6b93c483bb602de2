/*
 * Binds a borrowed configuration to ready-made filters, and runs them on one power spectrum at a
 * time. Creation checks the table, sizes, edges and weights, so the frame routine does not check
 * them again. Each band's sum is shortened, turned into a logarithm and normalised, and on request
 * the same sums also build up the frame's energy.
 */
#include "dsp/features/mel_filter.h"

namespace vrn {

RcPtr<MelFilter> modFeatureFilterCreate(const MelFilterConfig& config, bool plusOne, SimdLevel simd) {
  const LogTableRecord log{config.logTable, config.logTableSize, kOneQ10, false};
  if (config.bandCount == 0 || !config.means || !config.scales || !isUsableLogTable(log)) return nullptr;
  if (config.fftSize < 2 || !std::has_single_bit(config.fftSize)) return nullptr;
  if (arrayOf(config.edges, config.edgeCount).size() < config.bandCount + 2U) return nullptr;

  // Only the number of weights tells the layout of the 80-band banks from the usual one.
  const std::span<const uint16_t> edges(config.edges, config.bandCount + 2U);
  // Starting at the edge takes one weight more for each band whose feet differ, so 80 such bands
  // have 80 more. Any other count is read as AfterEdge.
  const bool startsAtEdge = config.weightCount == melWeightCount(edges, FirstWeight::AtEdge);
  auto bands = melFilterSums(edges, arrayOf(config.weights, config.weightCount),
                             startsAtEdge ? FirstWeight::AtEdge : FirstWeight::AfterEdge, config.fftSize / 2, simd);
  if (!bands) return nullptr;
  return makeRc<MelFilter>(MelFilter{config, log, std::move(*bands), plusOne});
}

size_t modFeatureFilterFrame(MelFilter& filter, int16_t exponent, std::span<const uint32_t> power,
                             std::span<int16_t> bands, int16_t* energy) {
  const MelFilterConfig& config = filter.config;
  const LogTableRecord log = filter.log;
  const std::span<const uint64_t> sums = filter.bands.apply(power);
  BandTotal total;
  for (size_t i = 0; i < sums.size(); ++i) {
    const int halvings = excessBits(sums[i], kBandSumBits);
    const auto sum = static_cast<uint32_t>(sums[i] >> halvings);
    if (energy) total.add(sum, exponent + halvings);
    // The sum has at most 31 bits here, so adding 1 cannot overflow. The halvings go into the
    // exponent: a 34-bit sum loses 3 bits and its exponent grows by 3.
    const int16_t level = modFeatureLibLog(log, sum + filter.plusOne, exponent + halvings + kWindowLossBits);
    bands[i] = normalizeBand(level, config.means[i], config.scales[i]);
  }
  if (energy) {
    // The total may fill all 32 bits, unlike a band's sum, so 1 is added in 64 bits and the result
    // limited.
    const auto mantissa = saturate<uint32_t>(uint64_t{total.mantissa} + filter.plusOne);
    *energy = wrap16(modFeatureLibLog(log, mantissa, total.exponent) - wrap16(config.energyOffset));
  }
  return config.fftSize / 2;
}

int modFeatureFilterGetDim(const MelFilter& filter, MelFilterDim query) {
  switch (query) {
    case MelFilterDim::Bands:
      return filter.config.bandCount;
    case MelFilterDim::Bins:
      return filter.config.fftSize / 2;
  }
  return -1;
}

}  // namespace vrn
