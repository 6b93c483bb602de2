/*
 * Computes MFCC features in two passes over a whole signal. The first turns each full window into
 * cepstra: pre-emphasis and window, real transform, filter sums, compression, then cosine
 * transform and lifter. The second follows one coefficient at a time through the frames for its
 * running mean and derivatives, which look ahead and so need the first pass complete. The 16-bit
 * data is scaled block by block, and the shifts travel along as an exponent up to compress().
 */
#include "dsp/features/plain_mfcc.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/features/mfcc_constants.h"
#include "dsp/reference.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

// The range is symmetric: -32768 becomes -32767.
int16_t limit(int64_t value) { return int16_t(value > 32767 ? 32767 : value < -32767 ? -32767 : value); }

// `e` counts left shifts.
Values windowed(const MfccConstants& c, const int16_t* samples, int p, int& e) {
  const int w = c.windowLength;
  const bool normalizeFirst = c.options & kMfccNormalizeFirst;
  Values x(samples, samples + w);
  int b = 0, peak = 0;
  if (normalizeFirst) plainNormalize(x, 8192, 16384, b, p);
  // The sample before the window gets the same shift as the window, or the first difference would
  // mix two scales.
  p = b < 0 ? p << -b : p >> b;
  for (int i = 0; i < w; ++i) {
    // Pre-emphasis by 31785 / 32768, about 0.97. The exchange keeps the raw sample for the next
    // step before x[i] is overwritten.
    const int y = limit(x[i] - ((std::exchange(p, x[i]) * 31785) >> 15));
    x[i] = int16_t((y * c.window[std::min(i, w - 1 - i)]) >> 16);
    peak = std::max(peak, std::abs(x[i]));
  }
  x.resize(c.fftSize);
  e = -b - 1;
  if (normalizeFirst || peak == 0) return x;
  // A peak of 3000 doubles twice to 12000, e goes from -1 to 1 and back to 0, and the samples stay
  // as they are. A peak of 15000 goes straight to e = -2, which cuts it to 3750. A very quiet
  // frame stops at e = 10.
  for (; peak <= 10921 && e <= 9; ++e) peak *= 2;
  if (peak > 10921) {
    for (--e; peak > 21843; --e) peak /= 2;
  }
  for (int16_t& value : x) value = int16_t(e > 0 ? value << e : value >> -e);
  return x;
}

// Returns how many times the data was halved.
int transform(const int16_t* t, Values& data) {
  const int n = int(data.size());
  int16_t* x = data.data();
  // Puts the pairs in bit-reversed order: of eight, pair 1 (001) changes places with pair 4 (100).
  // The test j > i keeps a couple from being swapped back.
  for (int i = 0; i < n / 2; ++i) {
    int j = 0;
    for (int bit = 1; bit < n / 2; bit *= 2) j = 2 * j + ((i & bit) != 0);
    if (j > i) std::swap_ranges(x + 2 * i, x + 2 * i + 2, x + 2 * j);
  }
  int peak = 0, halved = 0;
  for (int h = 1; h <= n / 4; h *= 2) {
    // 10922 is a third of 32767. A butterfly adds one value and two products, each no larger than
    // the peak for factors up to one, so up to that peak the stage can't overflow and needn't
    // halve.
    const int s = std::exchange(peak, 0) > 10922;
    halved += s;
    for (int i = 0; i < n / 2; ++i) {
      if (i & h) continue;
      const int g2 = i % h * n / (2 * h);
      // The table is a quarter wave of cosines and the rest follows by symmetry: for n = 512 and
      // g2 = 200 the cosine is -t[56] and the sine t[72].
      const int cosine = g2 < n / 4 ? t[g2] : -t[n / 2 - g2], sine = t[std::abs(n / 4 - g2)];
      int16_t *top = x + 2 * i, *bottom = top + 2 * h;
      const int uv[] = {(cosine * bottom[0] - sine * bottom[1]) >> 8, (cosine * bottom[1] + sine * bottom[0]) >> 8};
      for (int part = 0; part < 2; ++part) {
        bottom[part] = int16_t((top[part] - uv[part]) >> s);
        top[part] = int16_t((top[part] + uv[part]) >> s);
        peak = std::max({peak, std::abs(top[part]), std::abs(bottom[part])});
      }
    }
  }
  // From here the half-length complex result is split into the spectrum of the real signal. r adds
  // to s the halving that belongs to the split itself.
  const int s = peak > 8192, r = s + 1;
  for (int i = 1; i < n / 4; ++i) {
    int16_t *z1 = x + 2 * i, *z2 = x + n - 2 * i;
    const int m = (z2[0] - z1[0]) >> r, o = (z2[1] + z1[1]) >> r, q = (z2[0] + z1[0]) >> r, z = (z1[1] - z2[1]) >> r;
    const int u = (m * t[n / 4 - i] - o * t[i]) >> 8, w = (o * t[n / 4 - i] + m * t[i]) >> 8;
    z1[0] = int16_t(q - u), z1[1] = int16_t(w + z), z2[0] = int16_t(q + u), z2[1] = int16_t(w - z);
  }
  // Bins 0 and n / 2 are real and share the first pair. The middle bin only needs the scaling, as
  // signs are lost in the power.
  const int first = x[0];
  x[0] = int16_t((first + x[1]) >> s), x[1] = int16_t((first - x[1]) >> s);
  x[n / 2] >>= s, x[n / 2 + 1] >>= s;
  return halved + s;
}

int16_t compress(const MfccConstants& c, int64_t o, int exponent) {
  for (; o >> 31; ++exponent) o >>= 1;
  if (c.options & kMfccCubeRoot) {
    return limit(int64_t(powf(float(o) * 1024, 0.33F) + powf(2, float(exponent) * 0.33F) + 0.5F));
  }
  if (c.options & kMfccTableLog) return plainLog(c.logTable, 512, true, uint32_t(o), exponent);
  // Halving until o is below the last threshold leaves the interpolation a neighbour above.
  for (; o >= c.logThresholds[179]; ++exponent) o >>= 1;
  if (o <= 1) return 0;
  int lo = 178;
  while (c.logThresholds[lo] > o) --lo;
  int64_t delta = o - c.logThresholds[lo], width = c.logThresholds[lo + 1] - c.logThresholds[lo];
  for (; delta > 0x100000; delta >>= 1) width >>= 1;
  // 22713 / 32 is 1024 ln 2, the Q10 logarithm of one doubling. For an exponent of 3 the
  // correction is -(68155 >> 5) = -2129, and subtracting it raises the result. Rounding the
  // magnitude treats both signs alike.
  const int correction = (exponent > 0 ? -1 : 1) * ((std::abs(exponent) * 22713 + 16) >> 5);
  return limit(c.logTable[lo] + (c.logTable[lo + 1] - c.logTable[lo]) * delta / width - correction);
}

Values cepstraOf(const MfccConstants& c, const int16_t* samples, int previous) {
  int e = 0;
  Values x = windowed(c, samples, previous, e);
  // Squaring doubles the exponent, halvings in the transform included. The transform has to run
  // before power() reads x.
  const int g = 2 * e - 2 * transform(c.twiddles, x);
  const auto power = [&](int k) -> int64_t {
    return k == 0 ? x[0] * x[0] : k >= c.fftSize / 2 ? x[1] * x[1] : x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
  };
  Values levels, cepstra;
  for (int f = c.firstFilter; f < c.endFilter; ++f) {
    int64_t o = 0;
    // Both ends of a weight range are included. Each product is cut before it is added; one cut at
    // the end would change the last bits.
    for (int i = c.weightRanges[2 * f], k = c.startBins[f]; i <= c.weightRanges[2 * f + 1]; ++i, ++k) {
      o += uint16_t(c.weights[i]) * power(k) >> 15;
    }
    levels.push_back(compress(c, o, -g));
  }
  for (size_t row = 0; row < c.cepstrumCount; ++row) {
    int64_t sum = 0;
    for (size_t m = 0; m < levels.size(); ++m) sum += int64_t{levels[m]} * c.dct[row * levels.size() + m];
    cepstra.push_back(limit((sum >> 8) * c.lifter[row] >> 8));
  }
  return cepstra;
}

// x[0] is the centre frame.
std::vector<int> derivatives(const MfccConstants& c, const int* x, int m) {
  const int delta5 = x[1] + x[2] - x[-1] - x[-2];
  if (c.deltaWindow == 3) return {x[0] - m, x[1] - x[-1], x[1] + x[-1] - 2 * x[0]};
  if (c.deltaWindow == 5) return {2 * (x[0] - m), delta5, x[2] + x[-2] - 2 * x[0]};
  if (c.deltaWindow == 7) {
    return {2 * (x[0] - m), delta5, (2 * (x[3] + x[-3]) + x[2] + x[-2] - x[1] - x[-1] - 4 * x[0]) >> 1};
  }
  if (c.options & kMfccPreciseDeltas) {
    return {4 * (x[0] - m), (4 * (x[1] - x[-1]) + 8 * (x[2] - x[-2])) / 10,
            (16 * (x[4] + x[-4] + x[3] + x[-3]) + 4 * (x[2] + x[-2]) - 16 * (x[1] + x[-1]) - 40 * x[0]) / 100};
  }
  // The same weights as in the precise form, but the terms lose their low bits first: a distance
  // of 31 from the mean gives 0 here and 124 there.
  const int outer = (x[4] >> 3) + (x[3] >> 3) + (x[-4] >> 3) + (x[-3] >> 3) + (x[2] >> 5) + (x[-2] >> 5);
  return {((x[0] - m) >> 5) * 128, ((x[1] >> 5) + (x[2] >> 4) - (x[-1] >> 5) - (x[-2] >> 4)) * 128 / 10,
          (outer - (x[1] >> 3) - (x[-1] >> 3) - 5 * (x[0] >> 4)) * 128 / 100};
}

}  // namespace

Values plainMfcc(const MfccConstants& c, const Values& signal) {
  std::vector<Values> frames;
  for (size_t start = 0; start + c.windowLength <= signal.size(); start += c.shift) {
    frames.push_back(cepstraOf(c, &signal[start], start ? signal[start - 1] : 0));
  }
  const int count = int(frames.size()), cepstra = c.cepstrumCount;
  Values out(frames.size() * 3 * cepstra);
  for (int i = 0; i < cepstra; ++i) {
    for (int t = 0, mean = 0; t < count; ++t) {
      int x[9];
      for (int k = 0; k < 9; ++k) x[k] = frames[std::clamp(t + k - 4, 0, count - 1)][i];
      // Unless centred, the mean trails by half the delta window: with 9, frame 6 brings in frame
      // 2, and frames 0 to 4 all bring in frame 0.
      const int j = std::max(c.options & kMfccCentredMean ? t : t - c.deltaWindow / 2, 0);
      if (c.options & kMfccCountedMean) {
        // The weight of the old mean counts the frames so far, then jumps from meanWindow - 1 to
        // meanWindow + 1.
        const int k = t < c.meanWindow ? t : c.meanWindow + 1;
        mean = limit(((frames[j][i] + k * mean) * 4 / (k + 1)) >> 2);
      } else {
        const int k = std::min<int>(c.meanWindow, j) + 1;
        mean = limit((frames[j][i] + (k - 1) * mean) / k);
      }
      const auto values = derivatives(c, x + 4, mean);
      for (int order = 0; order < 3; ++order) out[(3 * t + order) * cepstra + i] = limit(values[order]);
    }
  }
  return out;
}

}  // namespace vrn::test
