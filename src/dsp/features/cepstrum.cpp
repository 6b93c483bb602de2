/*
 * Builds and applies a lifted cosine transform whose matrix and lifter are both Q8. Creation fills
 * one matrix row for each cepstrum and folds the division by the input dimension into the lifter.
 * Applying multiplies a frame by each row and then by that row's lifter, with no checks, so stored
 * constants have to pass isUsableCepstrum first.
 */
#include "dsp/features/cepstrum.h"

#include <cmath>
#include <numbers>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

constexpr int kFractionBits = 8;

// By way of single precision, as stored tables were made.
int16_t toQ8(double value) { return saturate16(std::floor(static_cast<float>(value) * (1 << kFractionBits) + 0.5F)); }

}  // namespace

RecordPtr<CepstrumConstants> modFeatureCepstrumCreate(size_t inputDimension, size_t cepstrumCount,
                                                      float lifterExponent) {
  // Dividing avoids an overflowing product: with 40 inputs the limit is 1638 cepstra. The zero
  // test has to come before the division.
  if (inputDimension == 0 || cepstrumCount == 0 || cepstrumCount > UINT16_MAX / inputDimension) return nullptr;
  auto c = newRecord<CepstrumConstants>();
  c->lifterExponent = lifterExponent;
  c->inputDimension = static_cast<uint16_t>(inputDimension);
  allocateArray(c->lifter, c->cepstrumCount, cepstrumCount);
  int16_t* entry = allocateArray(c->matrix, c->matrixSize, cepstrumCount * inputDimension).data();
  for (int j = 0; j < c->cepstrumCount; ++j) {
    // Cepstrum 0 gets weight 1, since 0 to a positive power would erase it. With 40 inputs and
    // exponent 0.6, entry 0 is 256 / 40 = 6.4, stored as 6, and entry 39 is 58.
    c->lifter[j] = toQ8((j == 0 ? 1 : std::pow(j, double{lifterExponent})) / c->inputDimension);
    for (int k = 0; k < c->inputDimension; ++k) {
      *entry++ = toQ8(std::cos((k + 0.5) * j * std::numbers::pi / c->inputDimension));
    }
  }
  return c;
}

RecordPtr<CepstrumConstants> modFeatureCepstrumDefault() {
  constexpr size_t kDimension = 40;
  constexpr float kLifterExponent = 0.6F;
  return modFeatureCepstrumCreate(kDimension, kDimension, kLifterExponent);
}

bool isUsableCepstrum(const CepstrumConstants& c) {
  const size_t entries = size_t{c.inputDimension} * c.cepstrumCount;
  return entries != 0 && c.lifter && arrayOf(c.matrix, c.matrixSize).size() >= entries;
}

size_t modFeatureCepstrumApply(const CepstrumConstants& c, std::span<const int16_t> input, std::span<int16_t> output) {
  const size_t width = c.inputDimension;
  for (size_t j = 0; j < c.cepstrumCount; ++j) {
    const int16_t* row = c.matrix + j * width;
    int32_t sum = 0;
    for (size_t k = 0; k < width; ++k) sum = wrappingAdd(sum, row[k] * input[k]);
    // Forty inputs of 1024 give row 0 a sum of 40 * 256 * 1024; shifted that is 40960, times 6 and
    // shifted again 960. The product can exceed 32 bits.
    const int64_t liftered = int64_t{sum >> kFractionBits} * c.lifter[j];
    output[j] = saturateSymmetric16(liftered >> kFractionBits);
  }
  return width;
}

uint32_t modFeatureCepstrumGetDim(const CepstrumConstants& constants, CepstrumDim query) {
  switch (query) {
    case CepstrumDim::Input:
      return constants.inputDimension;
    case CepstrumDim::Output:
      return constants.cepstrumCount;
  }
  return UINT32_MAX;
}

}  // namespace vrn
