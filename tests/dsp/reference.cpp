/*
 * These are the reference computations that the DSP tests compare the library with. The integer
 * functions keep a block of values with one shared exponent, and plainRealFft calls plainNormalize
 * before each stage so that its butterflies have headroom. The order of shifts and truncations is
 * part of the result, so a rearrangement that is equal on paper can change the low bits.
 */
#include "dsp/reference.h"

#include <algorithm>
#include <numbers>

namespace vrn::test {

// Shifts the block until its peak lies above low and at most at high, and adds the shift to the
// exponent. With 4096 and 8192, a peak of 20000 is shifted right by 2 and one of 1000 left by 3.
// The reference counts towards the peak but is not itself shifted; a block of zeros stays as it
// is.
void plainNormalize(std::span<int16_t> data, int low, int high, int& exponent, int reference) {
  int peak = std::abs(reference);
  for (const int value : data) peak = std::max(peak, std::abs(value));
  if (peak == 0) return;
  int shift = 0;
  for (; peak > high; ++shift) peak >>= 1;
  for (; peak <= low; --shift) peak <<= 1;
  for (int16_t& value : data) value = int16_t(shift > 0 ? value >> shift : value << -shift);
  exponent += shift;
}

void plainRealFft(const int16_t* twiddles, std::vector<int16_t>& data, int& exponent) {
  const int n = int(data.size()) / 2;
  int16_t* x = data.data();
  // Bit-reversal order: j is the mirrored index, and j > i swaps each pair once. With n = 4,
  // complex values 1 and 2 change places.
  for (int i = 0, j = 0; i < 2 * n; i += 2) {
    if (j > i) std::swap_ranges(x + i, x + i + 2, x + j);
    int m = n;
    for (; m >= 2 && j >= m; m >>= 1) j -= m;
    j += m;
  }
  const auto limit = [](int value) { return int16_t(value > 32767 ? 32767 : value < -32768 ? -32768 : value); };
  for (int d = 1; d < n; d *= 2) {
    plainNormalize(data, d <= 2 ? 8192 : 4096, d <= 2 ? 16384 : 8192, exponent, 0);
    for (int m = 0; m < d; ++m) {
      const int h = m * (n / d);
      // The table holds a quarter wave, entries 0 to n / 2, scaled by 4096. Beyond it the cosine
      // is mirrored and negated: for n = 8 and h = 6, wr is -twiddles[2] and wi is twiddles[2].
      const int wr = h <= n / 2 ? twiddles[h] : -twiddles[n - h];
      const int wi = h <= n / 2 ? twiddles[n / 2 - h] : twiddles[h - n / 2];
      for (int a = 2 * m, b = a + 2 * d; a < 2 * n; a += 4 * d, b += 4 * d) {
        const int tr = (wr * x[b] - wi * x[b + 1]) >> 12;
        const int ti = (wr * x[b + 1] + wi * x[b]) >> 12;
        x[b] = limit(x[a] - tr);
        x[b + 1] = limit(x[a + 1] - ti);
        x[a] = limit(x[a] + tr);
        x[a + 1] = limit(x[a + 1] + ti);
      }
    }
  }
  plainNormalize(data, 4096, 8192, exponent, 0);
  // Separates the spectrum of 2n real values from that of n complex ones, bins k and n - k
  // together. The middle bin needs no change, so the loop stops before it.
  for (int f = 2, b = 2 * n - 2; f < n; f += 2, b -= 2) {
    const int c = twiddles[f / 2], s = twiddles[n / 2 - f / 2];
    const int h1r = (x[b] + x[f]) / 2, h1i = (x[f + 1] - x[b + 1]) / 2;
    const int h2r = (x[f + 1] + x[b + 1]) / 2, h2i = (x[b] - x[f]) / 2;
    const int o = (s * h2i >> 12) - (c * h2r >> 12), t = (c * h2i >> 12) + (s * h2r >> 12);
    x[f] = int16_t(h1r - o);
    x[f + 1] = int16_t(t + h1i);
    x[b] = int16_t(h1r + o);
    x[b + 1] = int16_t(t - h1i);
  }
  const int first = x[0];
  // The first and last bins are purely real and share the first pair.
  x[0] = int16_t(first + x[1]);
  x[1] = int16_t(first - x[1]);
}

int16_t plainLog(const int16_t* table, uint32_t size, bool clamp, uint32_t mantissa, int exponent) {
  // With at most 20 bits left, the product below fits 32 bits for tables of up to 4096 entries.
  // For size 256, mantissa 3 and exponent 0, 768 is halved to 384, which gives 709 + table[128].
  for (; mantissa > 0xFFFFF; ++exponent) mantissa >>= 1;
  for (mantissa *= size; mantissa >= 2 * size; ++exponent) mantissa >>= 1;
  if (clamp && exponent < 0) return table[0];
  return int16_t(exponent * 181704 / 256 + table[mantissa < size ? 0 : mantissa - size]);
}

std::vector<std::complex<double>> exactSpectrum(const std::vector<std::complex<double>>& signal) {
  const size_t half = signal.size() / 2;
  if (half == 0) return signal;
  std::vector<std::complex<double>> even(half), odd(half), spectrum(2 * half);
  for (size_t i = 0; i < signal.size(); ++i) (i % 2 ? odd : even)[i / 2] = signal[i];
  even = exactSpectrum(even);
  odd = exactSpectrum(odd);
  for (size_t k = 0; k < half; ++k) {
    const auto turned = odd[k] * std::polar(1.0, std::numbers::pi * double(k) / double(half));
    spectrum[k] = even[k] + turned;
    spectrum[half + k] = even[k] - turned;
  }
  return spectrum;
}

std::vector<double> exactPower(std::span<const int16_t> signal, size_t start, size_t length, size_t fftSize) {
  std::vector<std::complex<double>> frame(fftSize);
  for (size_t i = 0; i < length; ++i) {
    // Only the very first sample of the signal has no predecessor; a later frame reaches back to
    // the sample before it.
    const double previous = start + i == 0 ? 0 : signal[start + i - 1];
    const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(length - 1));
    frame[i] = (signal[start + i] - 0.97 * previous) * window;
  }
  frame = exactSpectrum(frame);
  std::vector<double> power;
  for (size_t k = 0; k <= fftSize / 2; ++k) power.push_back(std::norm(frame[k]));
  return power;
}

double exactTriangleSum(const std::vector<double>& power, int low, int middle, int high) {
  double sum = 0;
  for (int k = low + 1; k < high; ++k) {
    const double weight = k < middle ? double(k - low) / (middle - low) : double(high - k) / (high - middle);
    // Bins past the end repeat the last power.
    sum += weight * power[std::min<size_t>(k, power.size() - 1)];
  }
  return sum;
}

}  // namespace vrn::test
