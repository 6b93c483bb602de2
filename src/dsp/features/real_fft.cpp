/*
 * Computes the power spectrum of N real samples with a complex transform of N / 2 points. The
 * padded input is copied to the object's own buffer, loaded into the shuffled layout, combined by
 * butterflies over doubling spans, stored back, and split into the bins of the real signal. As the
 * buffer belongs to the RealFft, one object serves one call at a time.
 */
#include "dsp/features/real_fft.h"

#include <cmath>
#include <numbers>

#include "dsp/fixed/tables.h"
#include "dsp/fixed/vectorized.h"

namespace vrn {
namespace {

Vector<float> quarterWaveFor(size_t size) {
  Vector<float> wave(twiddleCount(size));
  const double step = 2 * std::numbers::pi / static_cast<double>(size);
  // The loop stops one short so that the last entry keeps its initial 0, where a computed cosine
  // of a quarter turn would leave a tiny remainder.
  for (size_t i = 0; i + 1 < wave.size(); ++i) wave[i] = static_cast<float>(std::cos(step * static_cast<double>(i)));
  return wave;
}

Point<float> rotate(Point<float> a, Point<float> by) {
  return {a.re * by.re - a.im * by.im, a.re * by.im + a.im * by.re};
}

void butterfly(Point<float>& upper, Point<float>& lower, Point<float> twiddle) {
  const Point<float> turned = rotate(lower, twiddle);
  // The lower point is written first because both results need the old upper one.
  lower = {upper.re - turned.re, upper.im - turned.im};
  upper = {upper.re + turned.re, upper.im + turned.im};
}

float powerOf(float re, float im) { return re * re + im * im; }

// The samples went in as (re, im) pairs. Bins k and N / 2 - k together hold the spectra of the even samples and of the
// odd ones, from which both bins of the real signal follow.
void splitIntoPower(std::span<const float> data, std::span<const float> quarterWave, std::span<float> power) {
  const size_t points = data.size() / 2;
  // Bin 0 holds the sum of the even samples and that of the odd ones. Samples 1, 2, 3, 4 give 4
  // and 6, so DC is 100 and Nyquist 4.
  power[0] = powerOf(data[0] + data[1], 0);
  power[points] = powerOf(data[0] - data[1], 0);
  // At k = points / 2 both bins are the same one, and the two writes give it the same power.
  for (size_t k = 1; k <= points / 2; ++k) {
    const Point<float> a{data[2 * k], data[2 * k + 1]};
    const Point<float> b{data[2 * (points - k)], data[2 * (points - k) + 1]};
    const Point<float> even{(a.re + b.re) / 2, (a.im - b.im) / 2};
    const Point<float> odd = rotate({(a.im + b.im) / 2, (b.re - a.re) / 2}, twiddleAt(quarterWave, points, k));
    power[k] = powerOf(even.re + odd.re, even.im + odd.im);
    power[points - k] = powerOf(even.re - odd.re, even.im - odd.im);
  }
}

}  // namespace

RealFft::RealFft(size_t size, SimdLevel simd)
    : simd(simd), quarterWave(quarterWaveFor(size)), layout(quarterWave, size), data(size) {}

void realFftPowerSpectrum(RealFft& fft, std::span<const float> input, std::span<float> power) {
  std::fill(std::ranges::copy(input, fft.data.begin()).out, fft.data.end(), 0.0F);
  vectorized(fft.simd, [&] {
    fft.layout.load(fft.data);
    // For 512 samples there are 256 points, and spans 1 to 128 make eight passes.
    for (size_t span = 1; span < fft.data.size() / 2; span *= 2) {
      fft.layout.forEachButterfly(span,
                                  [](auto& upper, auto& lower, auto twiddle) { butterfly(upper, lower, twiddle); });
    }
    fft.layout.store(fft.data);
    splitIntoPower(fft.data, fft.quarterWave, power);
  });
}

}  // namespace vrn
