/*
 * Computes PMVDR features one whole window at a time. The power spectrum is warped and transformed
 * to an autocorrelation, which gives both the pitch values and, by linear prediction, a smooth
 * MVDR spectrum whose logarithm becomes the cepstra. Integers are 64 bits wide, but many steps
 * branch and drop bits as 32-bit arithmetic requires. A block often travels with an exponent, to
 * be read as value * 2^exponent. Only the running means and their count pass from one frame to the
 * next.
 */
#include "dsp/features/plain_pmvdr.h"

#include <numeric>

#include "dsp/fixed/fft.h"
#include "dsp/reference.h"

namespace vrn::test {
namespace {

using Int = int64_t;
using Ints = std::vector<Int>;

// Shifts the block until its peak is above low and no higher than high, and adds the right shifts
// to the exponent: with 8192 and 16384, a peak of 50000 goes right by 2 to 12500 and one of 3000
// left by 2 to 12000. A block of zeros keeps its exponent. high has to be about twice low, or a
// doubling can overshoot it.
Ints normalized(Ints values, Int low, Int high, int& exponent) {
  Int peak = 0;
  for (const Int value : values) peak = std::max(peak, std::abs(value));
  if (peak == 0) return values;
  int shift = 0;
  for (; peak > high; peak >>= 1) ++shift;
  for (; peak <= low; peak <<= 1) --shift;
  for (Int& value : values) value = shift > 0 ? value >> shift : value << -shift;
  exponent += shift;
  return values;
}

Ints transformed(FftDirection direction, const int32_t* twiddles, const Ints& values, int& exponent) {
  std::vector<int32_t> data(values.begin(), values.end());
  modFeatureLibRfftCore<int32_t>(direction, {twiddles, data.size() / 4 + 1}, data, exponent);
  return {data.begin(), data.end()};
}

// The transform's layout for a real, even spectrum: both end bins first, then pairs with imaginary
// part 0, so 257 bins fill 512 places.
Ints packed(const Ints& spectrum) {
  Ints data{spectrum.front(), spectrum.back()};
  for (size_t k = 1; k + 1 < spectrum.size(); ++k) data.insert(data.end(), {spectrum[k], 0});
  return data;
}

Ints powerOf(const Ints& data) {
  Ints power{data[0] * data[0]};
  for (size_t i = 2; i < data.size(); i += 2) power.push_back(data[i] * data[i] + data[i + 1] * data[i + 1]);
  power.push_back(data[1] * data[1]);
  return power;
}

// Gives 1024 ln(1 + a * 2^e). For a = 3 and e = 0, d is 4096; two halvings bring it to 1024 and e
// to 2, and the result is 1419 plus the first table entry. Below e = -52 the shift of 1024 would
// leave 64 bits, and the argument is as good as 0. A result past 16 bits wraps and is not limited.
Int logOnePlus(const PmvdrConstants& c, Int a, int e) {
  for (; a > 0xFFFFF; a >>= 1) ++e;
  if (e < -52) return 0;
  Int d = a * 1024 + (e < 0 ? Int{1024} << -e : Int{1024} >> std::min(e, 11));
  for (; d >= 2048; d >>= 1) ++e;
  return wrap16(e * 181704 / 256 + c.logTable[d < 1024 ? 0 : d - 1024]);
}

bool overflows(Int product) { return product < INT32_MIN || product > INT32_MAX; }

Int weightAt(const int16_t* half, int length, int i) { return half[std::min(i, length - 1 - i)]; }

// `frame` starts with the sample before the window.
Ints spectrumOf(const PmvdrConstants& c, std::vector<int16_t> frame, int& e) {
  const auto psd = modFeaturePsdConfigHamming(c.sampleRate, 0.97, c.windowMs, c.shiftMs);
  plainNormalize(frame, 8192, 16384, e, 0);
  Ints windowed(c.fftSize);
  for (int i = 0; i < c.windowLength; ++i) {
    windowed[i] = weightAt(psd->halfWindow, c.windowLength, i) * (frame[i + 1] - (frame[i] * 31785 >> 15));
  }
  e -= 16;
  windowed = normalized(windowed, 8192, 16384, e);
  std::vector<int16_t> data(windowed.begin(), windowed.end());
  plainRealFft(psd->twiddles, data, e);
  // Clears the bin at half the sampling rate, so the last power is 0.
  data[1] = 0;
  // Squaring doubles the exponent, and the 2 gives back one of the 16 bits taken off above.
  e = 2 * e + 2;
  return powerOf({data.begin(), data.end()});
}

Int energyOf(const PmvdrConstants& c, const int16_t* samples) {
  Int sum = 0, weights = 0;
  int s = 0;
  for (int i = 0; i < c.windowLength; ++i) {
    const Int weight = weightAt(c.halfWindow, c.windowLength, i), x = std::abs(samples[i]) * weight >> 15;
    // One halving is enough, as a term is at most 2^30. The weights are shifted by s as well
    // below, so it cancels in the quotient.
    if (sum + (x * x >> s) > UINT32_MAX) sum >>= 1, ++s;
    sum += x * x >> s;
    weights += weight;
  }
  const Int b = sum / std::max<Int>(1, weights >> 15 >> s);
  // 71155 / 65536 turns Q10 natural logarithms into decibels in Q8: b = 99 gives about 4715 and
  // then 5119, close to 20 * 256.
  return b < 2 ? 0 : logOnePlus(c, b, 0) * 71155 >> 16;
}

Int safeSum(const PmvdrConstants& c, const Ints& spectrum, int first, int& exponent) {
  // The limit lets even the sum of all bins fit in 32 bits. The peak is sought in the whole
  // spectrum, also below first.
  const Int high = UINT32_MAX / (c.fftSize / 2 + 1);
  const Ints copy = normalized(spectrum, high / 2, high, exponent);
  return std::accumulate(copy.begin() + first, copy.end(), Int{0});
}

Ints autocorrelationOf(const PmvdrConstants& c, const Ints& power) {
  Ints warped;
  for (int i = 0; i <= c.fftSize / 2; ++i) {
    const Int lo = power[c.warpBelow[i]], hi = power[c.warpAbove[i]], f = c.warpPositions[i] - c.warpBelow[i] * 32768;
    warped.push_back(hi < lo ? std::max<Int>(lo - ((lo - hi) * f >> 15), 1) : lo + ((hi - lo) * f >> 15));
  }
  int e = 0;
  // The exponent is dropped, because the users of the result depend on the ratios between lags and
  // not on their scale.
  return transformed(FftDirection::Inverse, c.twiddles, packed(normalized(warped, 0x1FFFF, 0x3FFFE, e)), e);
}

std::pair<Int, Int> pitchOf(const PmvdrConstants& c, const Ints& r) {
  const int first = c.shortestPitchLag, width = c.pitchSmoothing;
  int e = 0;
  const Ints a = normalized(r, 16383, 32767, e);
  Int best = 0, bestLag = first;
  for (int lag = first; lag < c.windowLength - width; ++lag) {
    Int sum = 0;
    for (int k = lag; k < lag + width; ++k) sum += a[k] * a[k] >> 15;
    if (sum > best) best = sum, bestLag = lag;
  }
  const Int zero = std::max<Int>(1, a[0]);
  // As a difference of logarithms the strength doesn't depend on the scale of the lags. The place
  // is in 1024ths of the search range: for lags 40 to 373, a best lag of 90 gives 50 * 1024 / 334
  // = 153.
  return {best == 0 ? 0 : logOnePlus(c, best, e + 15) - logOnePlus(c, zero * zero >> 15, e + 15),
          (bestLag - first) * 1024 / (c.windowLength - width - first)};
}

Int quotient(Int a, Int b, Int divisor) {
  if (!overflows(a * b)) return a * b / divisor;
  if (std::abs(a) < std::abs(b)) std::swap(a, b);
  int u = 1;
  while (overflows((a >> u) * b)) ++u;
  return divisor >> u < 1 ? (a >> u) * b / divisor >> u : (a >> u) * b / (divisor >> u);
}

Ints predictorOf(Ints r, int p) {
  // Raises lag 0 by half a percent, like a floor of white noise, which keeps the recursion well
  // conditioned.
  r[0] = r[0] * 8233 >> 13;
  Ints a(p + 1), generator;
  a[0] = 32768;
  if (r[0] == 0) return a;
  // Lags -p to p, with lag 0 in the middle. In step m, g[p] is the prediction error and g[p + m]
  // the value to cancel. The copies are needed because the loops overwrite what they read.
  for (int i = -p; i <= p; ++i) generator.push_back(r[std::abs(i)]);
  for (int m = 1; m <= p; ++m) {
    if (generator[p] == 0) generator[p] = 1;
    const Ints g = generator, old = a;
    const Int top = g[p + m], error = g[p];
    for (int i = m - p; i <= p; ++i) generator[p + i] = wrap32(g[p + i] - quotient(top, g[p + m - i], error));
    // top / error in Q15. As much of the factor 32768 as fits in 32 bits goes in before the
    // division, since 65534 * 32768 and 8388606 * 256 are just below 2^31, and the rest after it.
    const Int k = std::abs(top) > 8388606 ? top * 16 / error * 2048
                  : std::abs(top) > 65534 ? top * 256 / error * 128
                                          : top * 32768 / error;
    for (int i = 1; i <= m; ++i) {
      const Int x = old[m - i];
      a[i] = wrap32(a[i] - (!overflows(x * k)            ? x * k / 32768
                            : std::abs(x) >= std::abs(k) ? (x >> 15) * k
                                                         : (k >> 15) * x));
    }
  }
  return a;
}

Ints denominatorOf(const PmvdrConstants& c, Ints a, int& e) {
  const int p = c.order;
  e = -15;
  a = normalized(a, 16384, 32768, e);
  Ints mu(c.mvdrFftSize);
  for (int k = 0; k <= p; ++k) {
    // The weights for p = 4 and k = 0 are 5, 3, 1, -1 and -3. A product has twice the exponent,
    // and the shift brings it back to e. Centring the sequence on p only turns phases, which
    // powerOf() discards.
    for (int i = 0; i <= p - k; ++i) mu[p - k] += (p + 1 - k - 2 * i) * (a[i] * a[i + k] >> -e);
    mu[p + k] = mu[p - k];
  }
  mu = transformed(FftDirection::Forward, c.mvdrTwiddles, normalized(mu, 65535, 131071, e), e);
  mu = normalized(mu, 16384, 32768, e);
  e *= 2;
  return powerOf(mu);
}

Ints cepstraOf(const PmvdrConstants& c, const Ints& power, int q, const Ints& r) {
  // safeSum() also moves q, which from here on belongs to v.
  const Int v = std::max<Int>(safeSum(c, power, c.lowestBin, q) / (c.fftSize * c.windowLength / 2), 1);
  int e = 0;
  Ints bins = denominatorOf(c, predictorOf(r, c.order), e);
  const Int mean = safeSum(c, bins, c.lowestMvdrBin, e) / ((2 * c.order + 1) * c.mvdrFftSize / 2);
  const Int log = mean >= 1 ? std::max<Int>(logOnePlus(c, mean, e), 1) : 1;
  const Int gain = v > 910721 ? v / log * 2358 : v * 2358 / log;
  for (Int& bin : bins) {
    // The larger factor gives up the bits, and the shift goes into the exponent. A factor common
    // to all bins ends up almost wholly in cepstrum 0, which is replaced below.
    const Int smaller = std::min(gain, bin), larger = std::max(gain, bin);
    int shift = 10;
    while ((larger >> shift) * smaller > UINT32_MAX) ++shift;
    const Int product = smaller * larger <= UINT32_MAX ? smaller * larger >> 10 : (larger >> shift) * smaller;
    bin = logOnePlus(c, std::max<Int>(product, 1), q + e + shift);
  }
  e = -10;
  Ints cepstra = transformed(FftDirection::Inverse, c.mvdrTwiddles, packed(bins), e);
  // Brings the cepstra to Q11, whatever exponent the transform returned.
  for (Int& value : cepstra) value = e + 11 > 0 ? value << (e + 11) : value >> -(e + 11);
  cepstra[0] = 4 * logOnePlus(c, v, q);
  return cepstra;
}

}  // namespace

FeatureBatch plainPmvdr(const PmvdrConstants& c, std::span<const int16_t> signal) {
  FeatureBatch batch{c.dimension};
  // The leading 0 makes samples[start] the sample just before signal[start], also for the first
  // window.
  std::vector<int16_t> samples{0};
  samples.insert(samples.end(), signal.begin(), signal.end());
  Ints means(c.dimension);
  int count = 0;
  for (size_t start = 0; start + c.windowLength <= signal.size(); start += c.shift) {
    int e = 0;
    const Ints power = spectrumOf(c, {&samples[start], &samples[start] + c.windowLength + 1}, e);
    const Ints r = autocorrelationOf(c, power);
    const Ints cepstra = cepstraOf(c, power, e, r);
    for (int j = 0; j < c.dimension; ++j) {
      // The count rises with each value and not each frame: with 26 values and a mean window of 32
      // it is used up in the second frame.
      const Int n = count < c.meanWindow ? count++ : c.meanWindow + 1;
      const Int y = (cepstra[j] - Int{4} * c.means[j]) * c.scales[j] >> 12, output = y - means[j];
      means[j] = c.options & 1 ? (n * means[j] + y) / (n + 1) : c.options & 2 ? 0 : (output + n * means[j]) / (n + 1);
      means[j] = saturate16(means[j] * c.meanFactor >> 13);
      batch.values.push_back(saturate16(output));
    }
    const auto [strength, place] = pitchOf(c, r);
    // The last two places went through the means like cepstra, and pitch now overwrites them.
    batch.values.end()[-2] = saturate16(4 * strength);
    batch.values.end()[-1] = saturate16(4 * place);
    batch.energies.push_back(wrap16(energyOf(c, &signal[start])));
  }
  return batch;
}

}  // namespace vrn::test
