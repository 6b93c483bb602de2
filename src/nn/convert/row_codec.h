// One row of real weights as integer codes and a scale.
//
// A scale is the row's range in steps of 1 / 512, and the code kFullCode stands for that range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "nn/engine/kernel_plain.h"

namespace vrn {

inline constexpr double kScaleSteps = 512;

// By the type of the weight array, where uint8_t holds two 4-bit codes.
template <typename Weight>
inline constexpr double kFullCode = std::is_same_v<Weight, uint8_t>  ? 7
                                    : std::is_same_v<Weight, int8_t> ? 127
                                                                     : 4096;

// The smallest scale that covers the row; nothing if none does, or a weight is not a number.
std::optional<uint16_t> coveringScale(std::span<const float> row);

// Writes the row's codes over zeros, and returns its scale; nothing if no scale can hold the row.
std::optional<uint16_t> quantiseRow(std::span<const float> row, uint8_t* codes);
std::optional<uint16_t> quantiseRow(std::span<const float> row, int8_t* codes);
std::optional<uint16_t> quantiseRow(std::span<const float> row, int16_t* codes);

template <typename Weight>
void decodeRow(const Weight* codes, uint16_t scale, std::span<float> row) {
  for (size_t k = 0; k < row.size(); ++k) {
    row[k] = static_cast<float>(static_cast<double>(scale) * codeAt(codes, k) / (kScaleSteps * kFullCode<Weight>));
  }
}

}  // namespace vrn
