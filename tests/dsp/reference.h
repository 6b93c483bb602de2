// Oracles for the fixed-point code: slow step-by-step integer forms, which the library must match bit for bit, and
// double-precision signal processing, which it must match within a tolerance.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vrn::test {

void plainNormalize(std::span<int16_t> data, int low, int high, int& exponent, int reference);
void plainRealFft(const int16_t* twiddles, std::vector<int16_t>& data, int& exponent);
int16_t plainLog(const int16_t* table, uint32_t size, bool clamp, uint32_t mantissa, int exponent);

// With e^(+i...), as the library has it. The size is a power of two.
std::vector<std::complex<double>> exactSpectrum(const std::vector<std::complex<double>>& signal);

// Bins 0 to fftSize / 2 of the frame at `start`, after pre-emphasis by 0.97 and a Hamming window.
std::vector<double> exactPower(std::span<const int16_t> signal, size_t start, size_t length, size_t fftSize);

// The power under a triangle that peaks at `middle`.
double exactTriangleSum(const std::vector<double>& power, int low, int middle, int high);

}  // namespace vrn::test
