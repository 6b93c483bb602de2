// From a PMVDR configuration to its constants, and the check of stored ones.

#include <cmath>
#include <numbers>

#include "dsp/features/pmvdr.h"
#include "dsp/fixed/tables.h"

namespace vrn {
namespace {

// A default frame has 26 values, 24 cepstra from 0 to 23 and two pitch features, and both lists
// have one entry for each. If highestCepstrum grows, they must grow with it.
constexpr int16_t kDefaultMeans[] = {4424, -16, 86, -69, 91, -38, 54, -5, 60, 7,  46, 2,    33,
                                     3,    21,  12, 1,   3,  10,  -1, 1,  6,  -3, 3,  -235, 500};
constexpr int16_t kDefaultScales[] = {394,   2068,  3664,  4618,  5027,  5734,  7077,  7903,  9231,
                                      9797,  11375, 12245, 13265, 14115, 16216, 17463, 18389, 20467,
                                      21959, 23479, 25380, 27219, 28630, 31014, 1349,  9029};

// Adding 0.5 picks the bin nearest to the low edge. For 75 Hz at a rate of 16000, a transform of
// 128 points gives 0.6 + 0.5, so bin 1.
uint16_t binOf(const PmvdrConstants& c, size_t fftSize) {
  return saturate<uint16_t>(static_cast<double>(fftSize) * c.lowEdgeHz / c.sampleRate + 0.5);
}

// The phase of a first-order all-pass with coefficient 0.31, which comes near the mel scale, squeezed above the lowest
// bin. The N + 1 is what models were trained with.
void fillWarp(PmvdrConstants& c) {
  constexpr double kTurn = 2 * std::numbers::pi;
  constexpr double kWarp = 0.31;
  const double size = c.fftSize;
  for (int bin = 0; bin < c.warpCount; ++bin) {
    const double angle = kTurn * bin / (size + 1);
    const double warped =
        std::atan2((1 - kWarp * kWarp) * std::sin(angle), (1 + kWarp * kWarp) * std::cos(angle) + 2 * kWarp);
    // With L for lowestBin and N for fftSize, the factor pulls the top back after the shift by L:
    // a warped N / 2 lands on N / 2 - 2L x L / N, which does not pass Nyquist. Bin 0 lands on L x
    // (1 - 2L / N), which is below L unless L is 0, and the max lifts it to L again.
    const auto squeezed = static_cast<float>((warped * size / kTurn + c.lowestBin) * (1 - 2 * c.lowestBin / size));
    const double position = std::max<double>(c.lowestBin, squeezed);
    // Position 3.25 is stored as 106496 in Q15, between bins 3 and 4. A whole position has the
    // same bin on both sides.
    c.warpPositions[bin] = saturate32(position * kOneQ15 + 0.5);
    c.warpBelow[bin] = saturate16(position);
    c.warpAbove[bin] = saturate16(std::min(std::ceil(position), size / 2));
  }
}

// The sizes, the counts and lowestBin must be set in c before this, because the arrays are
// allocated and filled from them.
void fillTables(PmvdrConstants& c, const pmvdrConfig& config) {
  static_cast<void>(allocateArrays(c));  // Arrays of numbers, which cannot fail.
  fillWindow({c.halfWindow, c.halfWindowLength}, WindowKind::Hamming, c.windowLength);
  modFeatureLibCosTable(std::span(c.twiddles, c.twiddleCount));
  modFeatureLibCosTable(std::span(c.mvdrTwiddles, c.mvdrTwiddleCount));
  fillLogTable({c.logTable, c.logTableSize});
  fillWarp(c);
  for (size_t i = 0; i < c.dimension; ++i) {
    c.means[i] = i < config.means.size() ? config.means[i] : int16_t{0};
    c.scales[i] = i < config.scales.size() ? config.scales[i] : int16_t{1};
  }
}

bool hasUsableSizes(const PmvdrConstants& c) {
  return FrameGeometry::of(c).isValid() && c.order < c.fftSize && std::has_single_bit(c.mvdrFftSize) &&
         c.mvdrFftSize >= std::max<size_t>(2 * c.order + 2, kMinFftSize) && c.dimension <= c.mvdrFftSize &&
         c.dimension == c.highestCepstrum + 1 + kPmvdrPitchFeatures && c.lowestBin <= c.fftSize / 2 &&
         c.lowestMvdrBin <= c.mvdrFftSize / 2 && c.shortestPitchLag + c.pitchSmoothing <= c.windowLength;
}

bool hasUsableTables(const PmvdrConstants& c) {
  return c.means && c.scales && arrayOf(c.halfWindow, c.halfWindowLength).size() >= c.windowLength / 2U &&
         arrayOf(c.logTable, c.logTableSize).size() >= kPmvdrLogTableSize &&
         isTwiddleTable(arrayOf(c.twiddles, c.twiddleCount), c.fftSize) &&
         isTwiddleTable(arrayOf(c.mvdrTwiddles, c.mvdrTwiddleCount), c.mvdrFftSize);
}

bool hasUsableWarp(const PmvdrConstants& c) {
  const int nyquist = c.fftSize / 2;
  if (!c.warpBelow || !c.warpPositions || !c.warpAbove || c.warpCount <= nyquist) return false;
  const auto isWithin = [](int64_t value, int highest) { return value >= 0 && value <= highest; };
  for (int bin = 0; bin <= nyquist; ++bin) {
    // Taken in 64 bits so that damaged values cannot overflow. The upper limit is inclusive
    // because position 3.99999 rounds up to 131072 in Q15 while its lower bin stays 3, which makes
    // the fraction exactly 32768.
    const int64_t fraction = int64_t{c.warpPositions[bin]} - int64_t{c.warpBelow[bin]} * kOneQ15;
    if (!isWithin(c.warpBelow[bin], nyquist) || !isWithin(c.warpAbove[bin], nyquist) || !isWithin(fraction, kOneQ15)) {
      return false;
    }
  }
  return true;
}

}  // namespace

pmvdrConfig pmvdrDefaultConfig() {
  return {.shiftMs = 15,
          .windowMs = 24,
          .sampleRate = 16000,
          .lowEdgeHz = 75,
          .order = 40,
          .highestCepstrum = 23,
          .means = Vector<int16_t>(std::begin(kDefaultMeans), std::end(kDefaultMeans)),
          .scales = Vector<int16_t>(std::begin(kDefaultScales), std::end(kDefaultScales)),
          .meanWindow = 32};
}

RecordPtr<PmvdrConstants> pmvdrCreateC(const pmvdrConfig& config) {
  constexpr uint32_t kHighestPitchHz = 400;
  constexpr uint32_t kPitchSmoothingHz = 1600;
  // A rate of 0 is refused here too, since every low edge is at least half of it, so binOf never
  // divides by 0. The limits also keep the casts of rate, edge and order below from losing bits.
  if (config.sampleRate > UINT16_MAX || config.lowEdgeHz >= config.sampleRate / 2 || config.order >= kMaxFftSize / 2) {
    return nullptr;
  }
  auto constants = newRecord<PmvdrConstants>();
  PmvdrConstants& c = *constants;
  c.options = config.options;
  c.meanWindow = config.meanWindow;
  c.meanFactor = config.meanFactor;
  c.sampleRate = static_cast<uint16_t>(config.sampleRate);
  c.lowEdgeHz = static_cast<uint16_t>(config.lowEdgeHz);
  c.order = static_cast<uint16_t>(config.order);
  c.highestCepstrum = saturate<uint16_t>(config.highestCepstrum);
  // A highestCepstrum near 65535 saturates here. The dimension then differs from highestCepstrum +
  // 3, and hasUsableSizes refuses it.
  c.dimension = saturate<uint16_t>(c.highestCepstrum + 1 + kPmvdrPitchFeatures);
  c.shiftMs = saturate<uint16_t>(config.shiftMs);
  c.windowMs = saturate<uint16_t>(config.windowMs);
  const auto samplesIn = [&](double ms) { return ms * c.sampleRate * 0.001; };
  // The lengths come from the whole milliseconds just stored, because pmvdrCheckConstants rebuilds
  // the analysis from those. A window of 24.5 ms counts as 24, which is 384 samples at 16000 Hz
  // and not 392.
  FrameGeometry::fitting(samplesIn(c.shiftMs), samplesIn(c.windowMs)).storeIn(c);
  // 2 x order + 1 is odd, so for any order from 1 the next power of two is also at least 2 x order
  // + 2, as hasUsableSizes demands. Order 40 gives 81 and then 128; order 0 gives 1 and is
  // refused.
  c.mvdrFftSize = static_cast<uint16_t>(std::bit_ceil(2 * config.order + 1));
  c.pitchSmoothing = c.sampleRate / kPitchSmoothingHz;
  c.shortestPitchLag = c.sampleRate / kHighestPitchHz;
  c.lowestBin = binOf(c, c.fftSize);
  c.lowestMvdrBin = binOf(c, c.mvdrFftSize);
  if (!hasUsableSizes(c)) return nullptr;

  c.halfWindowLength = c.windowLength / 2;
  c.twiddleCount = static_cast<uint16_t>(twiddleCount(c.fftSize));
  c.mvdrTwiddleCount = static_cast<uint16_t>(twiddleCount(c.mvdrFftSize));
  c.warpCount = c.fftSize / 2 + 1;
  c.logTableSize = kPmvdrLogTableSize;
  fillTables(c, config);
  return pmvdrCheckConstants(c) ? std::move(constants) : nullptr;
}

// The sizes come first because the table and warp checks use them as bounds. The analysis
// configuration is built anew on each call and handed to the caller.
RecordPtr<PsdConfig> pmvdrCheckConstants(const PmvdrConstants& c) {
  constexpr double kPreEmphasis = 0.97;
  if (!hasUsableSizes(c) || !hasUsableTables(c) || !hasUsableWarp(c)) return nullptr;
  auto psd = modFeaturePsdConfigHamming(c.sampleRate, kPreEmphasis, c.windowMs, c.shiftMs);
  // The analysis takes its window from the stored durations, so they must agree with the stored lengths.
  return psd && psd->fftSize == c.fftSize && psd->windowLength == c.windowLength ? std::move(psd) : nullptr;
}

}  // namespace vrn
