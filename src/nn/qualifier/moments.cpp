// Arithmetic is modulo 2^64, which gives the true values for anything that a search reports and defined ones for the
// rest.
#include "nn/qualifier/moments.h"

#include "core/base/arithmetic.h"
#include "dsp/fixed/block_float.h"

namespace vrn {
namespace {

// The nets were trained on durations in these units, whatever the real length of a frame.
constexpr int64_t kMsPerFrame = 15;

// What a feature is multiplied by, and the fraction bits that it then loses.
struct FeatureScale {
  int16_t operator()(int64_t value) const { return saturate16(wrappingMul(value, factor) >> bits); }

  int64_t factor;
  int bits;
};
constexpr FeatureScale kScoreScale{250, 21};  // Scores are Q5 to begin with.
constexpr FeatureScale kDurationScale{50, 16};
constexpr FeatureScale kCorrelationScale{5000, 16};
constexpr FeatureScale kSkewScale{5000, 15};

constexpr int kFractionBits = 16;

int64_t withSignOf(int64_t model, int64_t value) { return model < 0 ? wrappingNegate(value) : value; }

// value x 2^bits / divisor, without forming the product.
uint64_t shiftedQuotient(uint64_t value, int bits, uint64_t divisor) {
  return (value / divisor << bits) + (value % divisor << bits) / divisor;
}

// Rounded down.
template <int kDegree>
int64_t integerRoot(uint64_t value) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t{1} << (63 / kDegree); bit != 0; bit >>= 1) {
    uint64_t rest = value;
    for (int i = 0; i < kDegree; ++i) rest /= root | bit;
    if (rest != 0) root |= bit;
  }
  return static_cast<int64_t>(root);
}

int64_t scoreOf(const Segment& phone) { return phone.score; }
int64_t durationOf(const Segment& phone) { return (phone.end - phone.begin) * kMsPerFrame; }
bool hasFrames(const Segment& phone) { return phone.begin < phone.end; }

struct Distribution {
  Distribution(std::span<const Segment> phones, int64_t (*valueOf)(const Segment&)) {
    uint64_t squares = 0;
    for (const Segment& phone : phones) {
      const int64_t value = hasFrames(phone) ? valueOf(phone) : 0;
      sum += value;
      squares += value * value;
    }
    const uint64_t size = shiftedQuotient(magnitudeOf(sum), kFractionBits, phones.size());
    mean = withSignOf(sum, static_cast<int64_t>(size));
    deviation = integerRoot<2>(shiftedQuotient(squares, 2 * kFractionBits, phones.size()) - size * size);
  }

  int16_t scaledMean(FeatureScale scale) const { return wrap16(withSignOf(sum, scale(std::abs(mean)))); }

  // Q16; 0 if all values are the same.
  int64_t standardise(int64_t value) const {
    if (deviation == 0) return 0;
    return wrappingSub(shiftLeft(value, 2 * kFractionBits), shiftLeft(mean, kFractionBits)) / deviation;
  }

  int64_t sum = 0;
  int64_t mean;  // Q16, as is the deviation.
  int64_t deviation;
};

// From Q16: a x b in Q16, and a x b x b in Q15.
int64_t product(int64_t a, int64_t b) { return wrappingMul(a, b) >> kFractionBits; }
int64_t timesSquare(int64_t a, int64_t b) { return product(a, product(b, b)) >> 1; }

int16_t skew(int64_t sumQ15, size_t count) {
  constexpr int kToQ45 = 30;
  return kSkewScale(withSignOf(sumQ15, integerRoot<3>(shiftedQuotient(magnitudeOf(sumQ15), kToQ45, count))));
}

}  // namespace

std::array<int16_t, 11> nnpqMoments(std::span<const Segment> phones) {
  const Distribution scores(phones, scoreOf);
  const Distribution durations(phones, durationOf);

  // Sums of products of the standardised score s and duration d: s d, s^3, s^2 d, s d^2 and d^3.
  int64_t sd = 0, sss = 0, ssd = 0, sdd = 0, ddd = 0;
  for (const Segment& phone : phones) {
    if (!hasFrames(phone)) continue;
    const int64_t s = scores.standardise(scoreOf(phone));
    const int64_t d = durations.standardise(durationOf(phone));
    sd = wrappingAdd(sd, product(s, d));
    sss = wrappingAdd(sss, timesSquare(s, s));
    ssd = wrappingAdd(ssd, timesSquare(d, s));
    sdd = wrappingAdd(sdd, timesSquare(s, d));
    ddd = wrappingAdd(ddd, timesSquare(d, d));
  }

  const size_t count = phones.size();
  return {saturate16(scores.sum),
          saturate16(durations.sum),
          scores.scaledMean(kScoreScale),
          durations.scaledMean(kDurationScale),
          kScoreScale(scores.deviation),
          kCorrelationScale(sd / std::ssize(phones)),
          kDurationScale(durations.deviation),
          skew(sss, count),
          skew(ssd, count),
          skew(sdd, count),
          skew(ddd, count)};
}

}  // namespace vrn
