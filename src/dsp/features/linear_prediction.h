// Linear prediction in 32-bit fixed point, and the MVDR spectral envelope that follows from it.
#pragma once

#include "core/base/memory.h"

namespace vrn {

class LinearPredictor {
 public:
  explicit LinearPredictor(size_t order);

  // From the lags 0 to `order` of an autocorrelation, to as many Q15 coefficients of the inverse filter, of which the
  // first is 1. The caller may change them; they last until the next call.
  std::span<int32_t> solve(std::span<const int32_t> autocorrelation);

 private:
  void stepUp(size_t stage, int32_t reflection);

  // Schur's generator: the prediction error's correlation with the signal, at lags from 0 upwards and downwards.
  Vector<int32_t> ahead_;
  Vector<int32_t> behind_;
  Vector<int32_t> coefficients_;
};

// The sequence whose Fourier transform is the reciprocal of the MVDR envelope, by Musicus's formula. It is symmetric,
// and has 2 x order + 1 values; the rest of `sequence` becomes 0. Normalises `coefficients`, and returns the exponent.
int mvdrSequence(std::span<int32_t> coefficients, std::span<int32_t> sequence);

}  // namespace vrn
