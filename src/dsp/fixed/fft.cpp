/*
 * Runs radix-2 FFTs in block floating point, with one set of templates for both directions and
 * both widths. A layout object loads the data, hands out the pairs of points for each stage and
 * stores the result, so the arithmetic sees only two points and a twiddle. Real transforms reuse
 * the complex one on half as many points, and convert between the two spectra after it going
 * forward, or before it for the inverse. The caller's exponent gathers the shifts of every step.
 */
#include "dsp/fixed/fft.h"

#include "dsp/fixed/block_float.h"

namespace vrn {
namespace {

// Holds any product of a value and a twiddle.
template <typename T>
using Wide = std::conditional_t<sizeof(T) == sizeof(int16_t), int32_t, int64_t>;

// Negating the sine turns the rotation the other way for the inverse.
template <FftDirection kDirection>
constexpr int kSign = kDirection == FftDirection::Forward ? 1 : -1;

template <typename T>
void normalizeTo(std::span<T> data, uint32_t ceiling, int& exponent) {
  normalizeBlock(data, ceiling / 2, ceiling, exponent);
}

template <FftDirection kDirection, typename T, typename Layout, typename Narrow>
void runStage(Layout& layout, size_t span, Narrow narrow) {
  layout.forEachButterfly(span, [=](Point<T>& upper, Point<T>& lower, Point<T> twiddle) {
    const Wide<T> cosine = twiddle.re;
    const Wide<T> sine = kSign<kDirection> * twiddle.im;
    // Twiddle (2896, 2896) turns a lower point of (1000, 0) into (707, 707) going forward.
    const Wide<T> re = (cosine * lower.re - sine * lower.im) >> kTwiddleBits;
    const Wide<T> im = (cosine * lower.im + sine * lower.re) >> kTwiddleBits;
    // `lower` is written first, because both results need the old `upper`.
    lower = {narrow(upper.re - re), narrow(upper.im - im)};
    upper = {narrow(upper.re + re), narrow(upper.im + im)};
  });
}

template <FftDirection kDirection, typename T, typename Layout>
void transformComplex(Layout& layout, std::span<T> data, int& exponent) {
  // Clamps instead of wrapping: 16384 + 16384 gives 32767, not -32768.
  const auto limited = [](Wide<T> value) {
    return static_cast<T>(std::clamp<Wide<T>>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  };
  layout.load(data);
  for (size_t span = 1; span < data.size() / 2; span *= 2) {
    normalizeTo(layout.values(), fftStageCeiling<T>(span), exponent);
    // Two values at the ceiling of a 16-bit stage that only adds can reach 32768. Rotating stages have room to spare.
    if (span <= kLastAddingSpan) {
      runStage<kDirection, T>(layout, span, limited);
    } else {
      // With 16-bit parts near 8192, a rotated part reaches about 11585 and a sum about 19777, so
      // the cast loses nothing.
      runStage<kDirection, T>(layout, span, [](Wide<T> value) { return static_cast<T>(value); });
    }
    // Halves the result without losing a bit. Eight points take spans 1, 2 and 4, and three
    // halvings make the 1 / 8.
    if (kDirection == FftDirection::Inverse) --exponent;
  }
  layout.store(data);
}

// Between the spectrum of a real signal and that of its samples taken in pairs: each bin is combined with its mirror
// image. The middle bin is its own image, and bin 0 is left to the caller.
template <FftDirection kDirection, typename T>
void combineMirroredBins(std::span<const T> twiddles, std::span<T> data) {
  constexpr Wide<T> sign = kSign<kDirection>;
  // With 16 values, bins 1, 2 and 3 pair with 7, 6 and 5, and bin 4 stays as it is.
  const size_t middle = data.size() / 4;
  for (size_t bin = 1; bin < middle; ++bin) {
    T* front = &data[2 * bin];
    T* back = &data[data.size() - 2 * bin];
    const Wide<T> cosine = twiddles[bin];
    // The quarter wave of cosines, read from its far end, gives the sine.
    const Wide<T> sine = sign * twiddles[middle - bin];
    // Division rounds towards zero, where a shift would round down: -3 / 2 is -1, not -2. The AVX2
    // form of RealFftPlan halves the same way, and must do so to give equal results.
    const Wide<T> evenRe = (Wide<T>{back[0]} + front[0]) / 2;
    const Wide<T> evenIm = (Wide<T>{front[1]} - back[1]) / 2;
    const Wide<T> oddRe = sign * ((Wide<T>{front[1]} + back[1]) / 2);
    const Wide<T> oddIm = sign * ((Wide<T>{back[0]} - front[0]) / 2);
    // Each product is shifted on its own, unlike in runStage: two products of 2048 add up to 0
    // here, but would give 1 if added first.
    const Wide<T> turnedRe = (cosine * oddRe >> kTwiddleBits) - (sine * oddIm >> kTwiddleBits);
    const Wide<T> turnedIm = (cosine * oddIm >> kTwiddleBits) + (sine * oddRe >> kTwiddleBits);
    front[0] = static_cast<T>(evenRe + turnedRe);
    front[1] = static_cast<T>(turnedIm + evenIm);
    back[0] = static_cast<T>(evenRe - turnedRe);
    back[1] = static_cast<T>(turnedIm - evenIm);
  }
}

// Divisor 2 undoes divisor 1: (10, 4) becomes (14, 6) going forward, and (10, 4) again in the
// inverse.
template <typename T>
void combineFirstPair(std::span<T> data, int divisor) {
  const Wide<T> first = data[0];
  data[0] = static_cast<T>((first + data[1]) / divisor);
  data[1] = static_cast<T>((first - data[1]) / divisor);
}

template <FftDirection kDirection, typename T, typename Layout>
void transformReal(Layout& layout, std::span<const T> twiddles, std::span<T> data, int& exponent) {
  if (data.empty()) return;
  if (kDirection == FftDirection::Inverse) {
    combineMirroredBins<kDirection>(twiddles, data);
    combineFirstPair(data, 2);
  }
  transformComplex<kDirection>(layout, data, exponent);
  // Gives the forward split its headroom. The inverse passes through here too, so its samples also
  // leave normalised.
  normalizeTo(data, kFftSplitCeiling<T>, exponent);
  if (kDirection == FftDirection::Forward) {
    combineMirroredBins<kDirection>(twiddles, data);
    combineFirstPair(data, 1);
  }
}

}  // namespace

template <typename T>
void modFeatureLibFftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent) {
  InPlaceLayout<T> layout(twiddles);
  if (direction == FftDirection::Forward) return transformComplex<FftDirection::Forward>(layout, data, exponent);
  transformComplex<FftDirection::Inverse>(layout, data, exponent);
}

template <typename T>
void modFeatureLibRfftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent) {
  InPlaceLayout<T> layout(twiddles);
  if (direction == FftDirection::Forward) return transformReal<FftDirection::Forward>(layout, twiddles, data, exponent);
  transformReal<FftDirection::Inverse>(layout, twiddles, data, exponent);
}

void forwardRealFft(ShuffledLayout<int16_t>& layout, std::span<const int16_t> twiddles, std::span<int16_t> data,
                    int& exponent) {
  transformReal<FftDirection::Forward>(layout, twiddles, data, exponent);
}

// The templates are defined only in this source file, so callers elsewhere can link to just these
// instantiations.
template void modFeatureLibFftCore(FftDirection, std::span<const int16_t>, std::span<int16_t>, int&);
template void modFeatureLibFftCore(FftDirection, std::span<const int32_t>, std::span<int32_t>, int&);
template void modFeatureLibRfftCore(FftDirection, std::span<const int16_t>, std::span<int16_t>, int&);
template void modFeatureLibRfftCore(FftDirection, std::span<const int32_t>, std::span<int32_t>, int&);

}  // namespace vrn
