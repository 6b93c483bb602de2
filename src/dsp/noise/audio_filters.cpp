/*
 * Filters 16-bit audio in two ways: by convolution through a Fourier transform in doubles, and by
 * a recursive filter in wrapping 32-bit integers. The convolution gathers one channel into a
 * padded buffer, transforms, multiplies and transforms back, and then may scale the result before
 * it is written. The recursive filter runs sample by sample, and either its output is stored or
 * its variance is gathered in sums that are halved as they grow. Filter state lives only for one
 * call, so successive blocks do not join up.
 */
#include "dsp/noise/audio_filters.h"

#include <cmath>

#include "core/util/rounding.h"
#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

Point<double> times(Point<double> a, Point<double> b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

struct ComplexBuffer {
  explicit ComplexBuffer(size_t size) : re(size), im(size) {}

  Vector<double> re;
  Vector<double> im;
};

// Leaves the convolution in the signal's real part. It is circular, so the signal starts with room for the taps.
void convolve(ComplexBuffer& signal, std::span<const int16_t> taps) {
  // The size must be a power of two and hold all the taps. Positions not filled by the caller have
  // to be zero.
  const size_t size = signal.re.size();
  ComplexBuffer response(size);
  std::ranges::transform(taps, response.re.begin(), [](double tap) { return tap / kOneQ12; });
  fftRadix2(FftDirection::Forward, signal.re, signal.im);
  fftRadix2(FftDirection::Forward, response.re, response.im);
  for (size_t i = 0; i < size; ++i) {
    const Point<double> product = times({signal.re[i], signal.im[i]}, {response.re[i], response.im[i]});
    signal.re[i] = product.re;
    signal.im[i] = product.im;
  }
  fftRadix2(FftDirection::Inverse, signal.re, signal.im);
  // Both forward transforms divided by the size, but one division belongs in the result, so the
  // other is undone here.
  for (double& value : signal.re) value *= static_cast<double>(size);
}

double energyOf(std::span<const double> samples) {
  double energy = 0;
  for (const double sample : samples) energy += sample * sample;
  return energy;
}

double gainToReach(double energy, std::span<const double> samples) {
  constexpr double kHighestPeak = 32000;
  const double present = energyOf(samples);
  // Silence has no gain that would reach the energy, and would divide by zero below.
  if (present == 0) return 1;
  const auto [lowest, highest] = std::ranges::minmax(samples);
  // The peak limit wins over the energy: for a quarter of the wanted energy the gain would be 2,
  // but a peak of 20000 holds it to 1.6.
  return std::min(std::sqrt(energy / present), kHighestPeak / std::max(-lowest, highest));
}

// Direct form I, with sums modulo 2^32.
class IirFilter {
 public:
  // Keeps a view of the coefficients, which must outlive the filter and must not be empty.
  explicit IirFilter(std::span<const int16_t> coefficients)
      : coefficients_(coefficients), history_(coefficients.size()) {}

  int32_t next(int16_t sample) {
    // Five coefficients give 3: slots 0 to 2 hold the newest inputs, and slots 3 and 4 the
    // previous outputs, whose terms are subtracted.
    const size_t firstOutput = history_.size() / 2 + 1;
    history_[0] = sample;
    int32_t sum = 0;
    for (size_t i = 0; i < history_.size(); ++i) {
      const int32_t term = wrappingMul(history_[i], coefficients_[i]);
      sum = i < firstOutput ? wrappingAdd(sum, term) : wrappingSub(sum, term);
    }
    // Rounds halves away from zero, alike for both signs: -6144 gives -2, as 6144 gives 2.
    const auto rounded = static_cast<int32_t>((magnitudeOf(sum) + kOneQ12 / 2) / kOneQ12);
    const int32_t output = sum < 0 ? -rounded : rounded;
    std::shift_right(history_.begin(), history_.end(), 1);
    // The shift has pushed the oldest input into this slot, so the output must be written after
    // it. It is fed back before the callers saturate it.
    if (firstOutput < history_.size()) history_[firstOutput] = output;
    return output;
  }

 private:
  std::span<const int16_t> coefficients_;
  Vector<int32_t> history_;  // The value that each coefficient applies to.
};

// A sum that is halved whenever it grows large, and whose later terms have to be scaled to match.
struct HalvingSum {
  static constexpr int64_t kLimit = 1 << 28;

  // False once the count of terms, halved as often, would come to nothing.
  bool add(int64_t scaledTerm, size_t count) {
    value += scaledTerm;
    if (std::abs(value) < kLimit) return true;
    // Keeps count >> shift above zero, on which the division in mean() depends.
    if (count >> (shift + 1) == 0) return false;
    value /= 2;
    ++shift;
    return true;
  }

  // The divisor is halved as often as the sum: after 3 halvings, a count of 1000 divides by 125.
  int64_t mean(size_t count) const { return value / static_cast<int64_t>(count >> shift); }

  int64_t value = 0;
  int shift = 0;
};

}  // namespace

void fftRadix2(FftDirection direction, std::span<double> re, std::span<double> im) {
  const size_t size = re.size();
  for (size_t i = 0, reversed = 0; i < size; ++i, reversed = nextBitReversed(reversed, size)) {
    // Swaps each pair once; a second swap would undo the first.
    if (reversed <= i) continue;
    std::swap(re[i], re[reversed]);
    std::swap(im[i], im[reversed]);
  }
  const bool isForward = direction == FftDirection::Forward;
  Vector<Point<double>> twiddles(size / 2, {1, 0});  // A table, so that long transforms walk memory in order.
  // The twiddle step for a span is a turn by pi / span, so it begins at -1 for span 1.
  Point<double> step{-1, 0};
  for (size_t span = 1; span < size; span *= 2) {
    for (size_t k = 1; k < span; ++k) twiddles[k] = times(twiddles[k - 1], step);
    for (size_t group = 0; group < size; group += 2 * span) {
      for (size_t i = group; i < group + span; ++i) {
        // Computed before either point changes. The lower point is then written first, because it
        // needs the old upper one.
        const Point<double> turned = times(twiddles[i - group], {re[i + span], im[i + span]});
        re[i + span] = re[i] - turned.re;
        im[i + span] = im[i] - turned.im;
        re[i] += turned.re;
        im[i] += turned.im;
      }
    }
    // The half-angle formulas give the next span's step without calling sin or cos. Forward, -1 is
    // followed by -i, and then by (0.707, -0.707).
    step = {std::sqrt((1 + step.re) / 2), (isForward ? -1 : 1) * std::sqrt((1 - step.re) / 2)};
  }
  if (!isForward) return;
  for (size_t i = 0; i < size; ++i) {
    re[i] /= static_cast<double>(size);
    im[i] /= static_cast<double>(size);
  }
}

void fftFilterS16(std::span<const int16_t> input, std::span<int16_t> output, std::span<const int16_t> taps,
                  size_t stride, bool normalize) {
  if (input.empty() || stride == 0) return;
  // The samples start after a gap as long as the taps, and the tail that runs past the end wraps
  // into that gap. With 3 taps and 4 samples the size is 8: samples fill 3 to 6, and the result's
  // last value, at 8, lands on 0.
  ComplexBuffer signal(std::bit_ceil(taps.size() + input.size() / stride + 1));
  const auto samples = std::span(signal.re).subspan(taps.size(), divideRoundingUp(input.size(), stride));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = input[i * stride];
  // Taken now, because the convolution overwrites `samples`, which is a view of the signal.
  const double energy = energyOf(samples);
  convolve(signal, taps);
  const double gain = normalize ? gainToReach(energy, samples) : 1;
  for (size_t i = 0; i < samples.size(); ++i) output[i * stride] = saturate16(roundHalfUp(samples[i] * gain));
}

void iirFilterS16(std::span<const int16_t> input, std::span<int16_t> output, std::span<const int16_t> coefficients,
                  size_t stride) {
  if (coefficients.empty() || stride == 0) return;
  IirFilter filter(coefficients);
  for (size_t i = 0; i < input.size(); i += stride) output[i] = saturate16(filter.next(input[i]));
}

uint32_t iirFilterVarS16(std::span<const int16_t> input, std::span<const int16_t> coefficients, size_t stride) {
  if (input.empty() || coefficients.empty() || stride == 0) return 0;
  const size_t length = input.size();
  IirFilter filter(coefficients);
  HalvingSum sum;
  HalvingSum squares;
  for (size_t i = 0; i < length; i += stride) {
    const int64_t value = filter.next(input[i]);
    const int64_t magnitude = std::abs(value);
    const int early = squares.shift / 2;
    const bool sumGoesOn = sum.add(value / (int64_t{1} << sum.shift), length);
    // The shift is split around the product, 2 bits before and 3 after for a shift of 5. The bits
    // lost early affect the result, so another split would give other variances.
    const bool squaresGoOn = squares.add((magnitude >> early) * magnitude >> (squares.shift - early), length);
    // Both sums have taken this term by now. The means below still divide by the whole length,
    // scaled by each sum's own shift.
    if (!sumGoesOn || !squaresGoOn) break;
  }
  const int64_t mean = sum.mean(length);
  // Truncation can leave the difference slightly negative, which saturates to 0.
  return saturate<uint32_t>(squares.mean(length) - mean * mean);
}

}  // namespace vrn
