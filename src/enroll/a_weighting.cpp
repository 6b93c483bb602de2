#include "enroll/a_weighting.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace vrn {
namespace {

constexpr double kPole1 = 20.598997;
constexpr double kPole2 = 107.65265;
constexpr double kPole3 = 737.86223;
constexpr double kPole4 = 12194.217;

// s^2 / ((s + w1)(s + w2)) under s = 2 fs (1 - z^-1) / (1 + z^-1): k^2 (1 - z^-1)^2 over
// (k + w1 - (k - w1) z^-1)(k + w2 - (k - w2) z^-1), with k = 2 fs.
Biquad bilinearSection(double fs, double w1, double w2) {
  const double k = 2 * fs;
  const double a0 = (k + w1) * (k + w2);
  const double a1 = -(k + w1) * (k - w2) - (k - w1) * (k + w2);
  const double a2 = (k - w1) * (k - w2);
  const double b = k * k / a0;
  return {b, -2 * b, b, a1 / a0, a2 / a0};
}

std::complex<double> responseOf(std::span<const Biquad> sections, uint32_t sampleRate, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / sampleRate);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1;
  for (const Biquad& q : sections) h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
  return h;
}

}  // namespace

std::optional<std::array<Biquad, 3>> aWeightingSections(uint32_t sampleRate) {
  if (sampleRate < kAWeightingLowestRate || sampleRate > kAWeightingHighestRate) return std::nullopt;
  const double fs = sampleRate;
  const double w1 = 2 * std::numbers::pi * kPole1;
  const double w2 = 2 * std::numbers::pi * kPole2;
  const double w3 = 2 * std::numbers::pi * kPole3;
  const double w4 = 2 * std::numbers::pi * kPole4;
  // s^2 / (s + w1)^2, s^2 / ((s + w2)(s + w3)), and 1 / (s + w4)^2, which maps to (1 + z^-1)^2 over its poles.
  std::array<Biquad, 3> sections{bilinearSection(fs, w1, w1), bilinearSection(fs, w2, w3), {}};
  const double k = 2 * fs;
  const double a0 = (k + w4) * (k + w4);
  sections[2] = {1 / a0, 2 / a0, 1 / a0, -2 * (k + w4) * (k - w4) / a0, (k - w4) * (k - w4) / a0};
  const double gain = std::abs(responseOf(sections, sampleRate, 1000.0));
  sections[2].b0 /= gain;
  sections[2].b1 /= gain;
  sections[2].b2 /= gain;
  return sections;
}

std::optional<Vector<int16_t>> filterdba(std::span<const int16_t> samples, uint32_t sampleRate, uint16_t channels) {
  const auto sections = aWeightingSections(sampleRate);
  if (!sections || channels != 1) return std::nullopt;
  // Direct form II transposed, the three sections in one pass, so that their chains of dependent operations overlap.
  // Bound one by one: the static analyser cannot follow a structured binding of the array.
  const Biquad& p = (*sections)[0];
  const Biquad& q = (*sections)[1];
  const Biquad& r = (*sections)[2];
  double p1 = 0, p2 = 0, q1 = 0, q2 = 0, r1 = 0, r2 = 0;
  Vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    const double y = p.b0 * x + p1;
    p1 = p.b1 * x - p.a1 * y + p2;
    p2 = p.b2 * x - p.a2 * y;
    const double z = q.b0 * y + q1;
    q1 = q.b1 * y - q.a1 * z + q2;
    q2 = q.b2 * y - q.a2 * z;
    const double w = r.b0 * z + r1;
    r1 = r.b1 * z - r.a1 * w + r2;
    r2 = r.b2 * z - r.a2 * w;
    out[i] = roundToSample(w);
  }
  return out;
}

}  // namespace vrn
