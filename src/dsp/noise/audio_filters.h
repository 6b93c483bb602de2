// Filters that turn recordings into training audio: convolution with a room's response, and recursive weighting.
//
// Each handles every stride-th sample, so one channel of interleaved audio, and leaves the other positions of the
// output alone. A stride of 0 does nothing. The output is as long as the input, may be the same memory, and is
// saturated. Taps and coefficients are Q12.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/fixed/fft.h"

namespace vrn {

// In place, on a power of two of points. The forward transform uses e^(-i...), and includes the division by their
// count.
void fftRadix2(FftDirection direction, std::span<double> re, std::span<double> im);

// Normalising gives the output the energy of the input, but a peak of at most 32000.
void fftFilterS16(std::span<const int16_t> input, std::span<int16_t> output, std::span<const int16_t> taps,
                  size_t stride, bool normalize);

// The coefficients of order c are b0 to bc, and then a1 to ac.
void iirFilterS16(std::span<const int16_t> input, std::span<int16_t> output, std::span<const int16_t> coefficients,
                  size_t stride);

// The variance of what that filter gives. The divisor is the whole length, so the results for the channels of
// interleaved audio add up to their mean.
uint32_t iirFilterVarS16(std::span<const int16_t> input, std::span<const int16_t> coefficients, size_t stride);

}  // namespace vrn
