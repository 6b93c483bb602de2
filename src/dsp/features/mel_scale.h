// The two mel scales.
#pragma once

#include <cmath>
#include <concepts>

namespace vrn {

template <std::floating_point Real>
Real melFromHz(Real hz) {
  return 2595 * std::log10(hz / 700 + 1);
}

template <std::floating_point Real>
Real hzFromMel(Real mel) {
  return 700 * (std::pow(Real{10}, mel / 2595) - 1);
}

// The same scale, but straight from the origin to `cornerHz`.
inline float fbankHzToMel(float hz, float cornerHz) {
  return hz < cornerHz ? hz * melFromHz(cornerHz) / cornerHz : melFromHz(hz);
}

inline float fbankMelToHz(float mel, float cornerHz) {
  const float cornerMel = melFromHz(cornerHz);
  return mel < cornerMel ? cornerHz * mel / cornerMel : hzFromMel(mel);
}

// Slaney's auditory scale: linear up to a knee, and logarithmic from there, with 27 mel to a factor of 6.4.
template <std::floating_point Real>
struct SlaneyScale {
  static constexpr Real kKneeHz = 1000;
  static constexpr Real kHzPerMel = Real{200} / 3;
  static constexpr Real kKneeMel = kKneeHz / kHzPerMel;

  static Real logStep() { return std::log(static_cast<Real>(6.4)) / 27; }
  static Real mel(Real hz) { return hz < kKneeHz ? hz / kHzPerMel : kKneeMel + std::log(hz / kKneeHz) / logStep(); }
  static Real hz(Real mel) {
    return mel < kKneeMel ? mel * kHzPerMel : kKneeHz * std::exp((mel - kKneeMel) * logStep());
  }
};

static_assert(SlaneyScale<float>::kKneeMel == 15.000001F, "nets were trained with this rounding");

inline float melSlaneyFromBin(int sampleRate, int fftSize, int bin) {
  return SlaneyScale<float>::mel(static_cast<float>(sampleRate) / static_cast<float>(fftSize) *
                                 static_cast<float>(bin));
}

}  // namespace vrn
