// Unlike the other front ends this one has twiddles in Q8, and its FFT only ever scales down: a stage halves its
// results when the stage before it came near the limit. Exponents here are as everywhere: value x 2^exponent.

#include "dsp/features/mfcc_frame.h"

#include <cmath>

#include "dsp/features/mel_bands.h"
#include "dsp/features/spectrum_analyzer.h"
#include "dsp/fixed/tables.h"
#include "dsp/fixed/vectorized.h"

namespace vrn {
namespace {

constexpr int kQ8Bits = 8;

// A butterfly less than triples a peak, so one of at most this cannot overflow.
constexpr uint32_t kSafePeak = INT16_MAX / 3;

size_t binsCovered(const MfccConstants& c) {
  size_t bins = c.fftSize / 2;
  for (size_t filter = c.firstFilter; filter < c.endFilter; ++filter) {
    bins = std::max(bins, c.startBins[filter] + mfccFilterWeights(c, filter).size());
  }
  return roundUpToMultiple(bins, FilterSums::kBlock);
}

// The left shift that takes a peak to about 2730..5461; at most 10.
int boostFor(uint32_t peak) {
  constexpr int kLargestBoost = 10;
  if (peak == 0) return -1;
  int boost = -1;
  for (; peak < kSafePeak; peak *= 2) {
    if (boost == kLargestBoost) return boost;
    ++boost;
  }
  for (; peak >= 2 * kSafePeak; peak /= 2) --boost;
  return boost - 1;
}

// Each of these two leaves the windowed frame at the start of the spectrum, and returns its exponent.

int windowThenScale(MfccFrameWork& work, std::span<const int16_t> frame) {
  const auto windowed = std::span(work.spectrum).first(work.window.size());
  for (size_t i = 0; i < windowed.size(); ++i) {
    const int32_t emphasized = preEmphasize(frame[i + 1], frame[i], kStandardPreEmphasis);
    windowed[i] = applyWindow(saturateSymmetric16(emphasized), work.window[i]);
  }
  const int boost = boostFor(peakOf<int16_t>(windowed));
  scaleBlock(windowed, boost);
  return -boost;
}

int scaleThenWindow(MfccFrameWork& work, std::span<const int16_t> frame) {
  std::ranges::copy(frame, work.samples.begin());
  int exponent = 1;  // Makes up for the halving by the window, as the other order does not.
  modFeatureLibNormalize16(work.samples, kFrameCeiling / 2, kFrameCeiling, exponent);
  for (size_t i = 0; i < work.window.size(); ++i) {
    const int32_t emphasized = preEmphasize(work.samples[i + 1], work.samples[i], kStandardPreEmphasis);
    work.spectrum[i] = applyWindow(emphasized, work.window[i]);
  }
  return exponent;
}

// Returns the number of halvings.
int transformPairs(ShuffledLayout<int16_t>& layout, std::span<int16_t> data) {
  using Pair = Point<int16_t>;
  layout.load(data);
  int halvings = 0;
  for (size_t span = 1; span < data.size() / 2; span *= 2) {
    const int shift = span > 1 && peakOf<int16_t>(layout.values()) > kSafePeak;
    halvings += shift;
    layout.forEachButterfly(span, [shift](Pair& upper, Pair& lower, Pair twiddle) {
      const int re = (twiddle.re * lower.re - twiddle.im * lower.im) >> kQ8Bits;
      const int im = (twiddle.re * lower.im + twiddle.im * lower.re) >> kQ8Bits;
      lower = {wrap16((upper.re - re) >> shift), wrap16((upper.im - im) >> shift)};
      upper = {wrap16((upper.re + re) >> shift), wrap16((upper.im + im) >> shift)};
    });
  }
  layout.store(data);
  return halvings;
}

// From the spectrum of the pairs to the packed one of the real signal. Returns the number of halvings.
int splitSpectrum(std::span<int16_t> data, std::span<const int16_t> twiddles) {
  constexpr uint32_t kSafeSplitPeak = 8192;
  const int shift = peakOf<int16_t>(data) > kSafeSplitPeak;
  const auto half = [shift](int value) { return value >> (shift + 1); };
  const size_t middle = data.size() / 4;
  for (size_t bin = 1; bin < middle; ++bin) {
    int16_t* front = &data[2 * bin];
    int16_t* back = &data[data.size() - 2 * bin];
    const int cosine = twiddles[bin];
    const int sine = twiddles[middle - bin];
    const int evenRe = half(back[0] + front[0]);
    const int evenIm = half(front[1] - back[1]);
    const int oddRe = half(back[1] + front[1]);
    const int oddIm = half(back[0] - front[0]);
    const int negatedRe = (oddIm * sine - oddRe * cosine) >> kQ8Bits;
    const int turnedIm = (oddRe * sine + oddIm * cosine) >> kQ8Bits;
    front[0] = wrap16(evenRe - negatedRe);
    front[1] = wrap16(turnedIm + evenIm);
    back[0] = wrap16(evenRe + negatedRe);
    back[1] = wrap16(turnedIm - evenIm);
  }
  const int first = data[0];
  data[0] = wrap16((first + data[1]) >> shift);
  data[1] = wrap16((first - data[1]) >> shift);
  scaleBlock(data.subspan(2 * middle, 2), -shift);
  return shift;
}

// Returns the exponent.
int computePower(MfccFrameWork& work, std::span<const int16_t> frame) {
  const MfccConstants& c = work.constants;
  const auto twiddles = arrayOf(c.twiddles, c.twiddleCount);
  int exponent = c.options & kMfccNormalizeFirst ? scaleThenWindow(work, frame) : windowThenScale(work, frame);
  std::ranges::fill(std::span(work.spectrum).subspan(c.windowLength), 0);
  exponent += transformPairs(work.layout, work.spectrum);
  exponent += splitSpectrum(work.spectrum, twiddles);

  const int nyquist = std::exchange(work.spectrum[1], 0);
  powerOfPairs(work.spectrum, work.power);
  std::ranges::fill(std::span(work.power).subspan(c.fftSize / 2), static_cast<uint32_t>(nyquist * nyquist));
  return 2 * exponent;
}

// The two roots are added where a product would be right; trained models expect the sum.
int16_t cubeRoot(uint32_t sum, int exponent) {
  constexpr float kPower = 0.33F;
  return saturate16(std::pow(static_cast<float>(sum) * kOneQ10, kPower) +
                    std::pow(2.0F, static_cast<float>(exponent) * kPower) + 0.5F);
}

int exponentLog(const MfccConstants& c, int exponent) {
  const auto table = arrayOf(c.exponentLogs, c.exponentLogCount);
  const int size = std::abs(exponent);
  const int log = size < std::ssize(table) ? table[size] : mfccExponentLog(size);
  return exponent < 0 ? -log : log;
}

// Interpolates between the two thresholds around the sum.
int16_t thresholdLog(const MfccConstants& c, uint32_t sum, int exponent) {
  const auto threshold = [&](size_t index) -> int64_t { return static_cast<uint32_t>(c.logThresholds[index]); };
  size_t low = 0;
  size_t high = c.logTableSize - 1;
  for (; sum >= threshold(high) && sum > 2; sum /= 2) ++exponent;
  if (sum <= 1) return 0;
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    (threshold(middle) <= sum ? low : high) = middle;
  }
  int64_t offset = sum - threshold(low);
  int64_t width = threshold(high) - threshold(low);
  for (; offset > 1 << kLogMantissaBits; offset /= 2) width /= 2;
  if (width == 0) return 0;
  return saturateSymmetric16(c.logTable[low] + (c.logTable[high] - c.logTable[low]) * offset / width +
                             exponentLog(c, exponent));
}

int16_t compress(const MfccConstants& c, uint32_t sum, int exponent) {
  if (c.options & kMfccCubeRoot) return cubeRoot(sum, exponent);
  if (c.options & kMfccTableLog) return modFeatureLibLog({c.logTable, c.logTableSize, kOneQ10, true}, sum, exponent);
  return thresholdLog(c, sum, exponent);
}

void transformToCepstra(const MfccConstants& c, std::span<const int16_t> levels, std::span<int16_t> cepstra) {
  for (size_t row = 0; row < cepstra.size(); ++row) {
    const int16_t* cosines = &c.dct[row * levels.size()];
    int64_t sum = 0;
    for (size_t k = 0; k < levels.size(); ++k) sum += int64_t{levels[k]} * cosines[k];
    cepstra[row] = saturateSymmetric16(((sum >> kQ8Bits) * c.lifter[row]) >> kQ8Bits);
  }
}

}  // namespace

MfccFrameWork::MfccFrameWork(const MfccConstants& constants, SimdLevel simd)
    : constants(constants),
      simd(simd),
      window(mirrorWindow(arrayOf(constants.window, constants.windowLength), constants.windowLength)),
      samples(1 + window.size()),
      spectrum(constants.fftSize),
      layout(arrayOf(constants.twiddles, constants.twiddleCount), constants.fftSize),
      power(binsCovered(constants)),
      filters(power.size(), simd),
      levels(constants.endFilter - constants.firstFilter) {
  for (size_t filter = constants.firstFilter; filter < constants.endFilter; ++filter) {
    filters.add(constants.startBins[filter], mfccFilterWeights(constants, filter));
  }
}

void imfccddFrameStep(MfccFrameWork& work, std::span<const int16_t> frame, std::span<int16_t> cepstra) {
  const int exponent = vectorized(work.simd, [&] { return computePower(work, frame); });
  const std::span<const uint64_t> sums = work.filters.apply(work.power);
  for (size_t i = 0; i < sums.size(); ++i) {
    const int halvings = excessBits(sums[i], kBandSumBits);
    work.levels[i] = compress(work.constants, static_cast<uint32_t>(sums[i] >> halvings), exponent + halvings);
  }
  transformToCepstra(work.constants, work.levels, cepstra);
}

}  // namespace vrn
