// From log filter-bank energies to cepstra: a DCT-II in 16-bit fixed point, and a lifter.
#pragma once

#include "core/container/record.h"
#include "core/records/cepstrum.h"

namespace vrn {

// Cepstrum j is weighted by j^lifterExponent. Null unless the matrix has 1 to 65535 entries.
RecordPtr<CepstrumConstants> modFeatureCepstrumCreate(size_t inputDimension, size_t cepstrumCount,
                                                      float lifterExponent);
RecordPtr<CepstrumConstants> modFeatureCepstrumDefault();

// Whether stored constants can be applied.
bool isUsableCepstrum(const CepstrumConstants& constants);

// One frame through usable constants. The spans hold at least a frame each, and do not overlap. Outputs are limited to
// +-32767. Returns how many values were read.
size_t modFeatureCepstrumApply(const CepstrumConstants& constants, std::span<const int16_t> input,
                               std::span<int16_t> output);

enum class CepstrumDim { Input, Output };

// UINT32_MAX for any other query.
uint32_t modFeatureCepstrumGetDim(const CepstrumConstants& constants, CepstrumDim query);

}  // namespace vrn
