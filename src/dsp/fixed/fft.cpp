#include "dsp/fixed/fft.h"

#include "dsp/fixed/block_float.h"
#include "dsp/fixed/radix2.h"

namespace vrn {
namespace {

// Holds any product of a value and a twiddle.
template <typename T>
using Wide = std::conditional_t<sizeof(T) == sizeof(int16_t), int32_t, int64_t>;

template <typename T>
void normalizeTo(std::span<T> data, uint32_t ceiling, int& exponent) {
  normalizeBlock(data, ceiling / 2, ceiling, exponent);
}

template <typename T, typename Narrow>
void runStage(std::span<const T> twiddles, std::span<T> data, size_t span, Wide<T> sign, Narrow narrow) {
  forEachButterfly(data, twiddles, span, [=](T* upper, T* lower, Twiddle<T> twiddle) {
    const Wide<T> cosine = twiddle.cosine;
    const Wide<T> sine = sign * twiddle.sine;
    const Wide<T> re = (cosine * lower[0] - sine * lower[1]) >> kTwiddleBits;
    const Wide<T> im = (cosine * lower[1] + sine * lower[0]) >> kTwiddleBits;
    const Wide<T> upperRe = upper[0];
    const Wide<T> upperIm = upper[1];
    lower[0] = narrow(upperRe - re);
    lower[1] = narrow(upperIm - im);
    upper[0] = narrow(upperRe + re);
    upper[1] = narrow(upperIm + im);
  });
}

// Between the spectrum of a real signal and that of its samples taken in pairs: each bin is combined with its mirror
// image. The middle bin is its own image, and bin 0 is left to the caller.
template <typename T>
void combineMirroredBins(FftDirection direction, std::span<const T> twiddles, std::span<T> data) {
  const Wide<T> sign = direction == FftDirection::Forward ? 1 : -1;
  const size_t middle = data.size() / 4;
  for (size_t bin = 1; bin < middle; ++bin) {
    T* front = &data[2 * bin];
    T* back = &data[data.size() - 2 * bin];
    const Wide<T> cosine = twiddles[bin];
    const Wide<T> sine = sign * twiddles[middle - bin];
    const Wide<T> evenRe = (Wide<T>{back[0]} + front[0]) / 2;
    const Wide<T> evenIm = (Wide<T>{front[1]} - back[1]) / 2;
    const Wide<T> oddRe = sign * ((Wide<T>{front[1]} + back[1]) / 2);
    const Wide<T> oddIm = sign * ((Wide<T>{back[0]} - front[0]) / 2);
    const Wide<T> turnedRe = (cosine * oddRe >> kTwiddleBits) - (sine * oddIm >> kTwiddleBits);
    const Wide<T> turnedIm = (cosine * oddIm >> kTwiddleBits) + (sine * oddRe >> kTwiddleBits);
    front[0] = static_cast<T>(evenRe + turnedRe);
    front[1] = static_cast<T>(turnedIm + evenIm);
    back[0] = static_cast<T>(evenRe - turnedRe);
    back[1] = static_cast<T>(turnedIm - evenIm);
  }
}

template <typename T>
void combineFirstPair(std::span<T> data, int divisor) {
  const Wide<T> first = data[0];
  data[0] = static_cast<T>((first + data[1]) / divisor);
  data[1] = static_cast<T>((first - data[1]) / divisor);
}

}  // namespace

template <typename T>
void modFeatureLibFftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent) {
  const Wide<T> sign = direction == FftDirection::Forward ? 1 : -1;
  reverseBitOrder(data);
  for (size_t span = 1; span < data.size() / 2; span *= 2) {
    normalizeTo(data, fftStageCeiling<T>(span), exponent);
    // Two values at the ceiling of a 16-bit stage that only adds can reach 32768. Rotating stages have room to spare.
    if (span <= kLastAddingSpan) {
      runStage(twiddles, data, span, sign, [](Wide<T> value) { return saturate<T>(value); });
    } else {
      runStage(twiddles, data, span, sign, [](Wide<T> value) { return static_cast<T>(value); });
    }
    if (direction == FftDirection::Inverse) --exponent;
  }
}

template <typename T>
void modFeatureLibRfftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent) {
  if (data.empty()) return;
  if (direction == FftDirection::Inverse) {
    combineMirroredBins(direction, twiddles, data);
    combineFirstPair(data, 2);
  }
  modFeatureLibFftCore(direction, twiddles, data, exponent);
  normalizeTo(data, kFftSplitCeiling<T>, exponent);
  if (direction == FftDirection::Forward) {
    combineMirroredBins(direction, twiddles, data);
    combineFirstPair(data, 1);
  }
}

template void modFeatureLibFftCore(FftDirection, std::span<const int16_t>, std::span<int16_t>, int&);
template void modFeatureLibFftCore(FftDirection, std::span<const int32_t>, std::span<int32_t>, int&);
template void modFeatureLibRfftCore(FftDirection, std::span<const int16_t>, std::span<int16_t>, int&);
template void modFeatureLibRfftCore(FftDirection, std::span<const int32_t>, std::span<int32_t>, int&);

}  // namespace vrn
