// The type byte of a net's layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/arithmetic.h"

namespace vrn {

enum class DnnActivation : uint8_t {
  Sigmoid,
  LogSigmoid,  // Float nets compute the sigmoid, and take the logarithm on output.
  Relu,
  Linear,
  LogSoftmax,  // Likewise the softmax.
  Tanh,
  GroupMaxRelu,  // In each group of units only the largest stay.
  ClippedRelu,   // At 2.0.
  Add,           // MatchboxNet: the ReLU of the sum of two layers.
  Mean,          // MatchboxNet: the mean over the frames.
};

struct DnnLayerType {
  static constexpr uint8_t kActivationBits = 0x0f;
  static constexpr uint8_t kDilated = 0x10;   // A MatchboxNet convolution over every other frame.
  static constexpr uint8_t kResidual = 0x40;  // On layer 0: each even layer also receives the even layer before it.
  static constexpr uint8_t kBias = 0x80;      // The last unit is always 1.0. It counts in the layer's size.
  static constexpr int kGroupShift = 3;       // The group size shares its lowest bit with the activation, so is even.
  static constexpr uint8_t kGroupBits = 0x07;

  static constexpr DnnLayerType of(DnnActivation activation, uint8_t flags = 0) {
    return {static_cast<uint8_t>(toInt(activation) | flags)};
  }

  constexpr DnnActivation activation() const { return static_cast<DnnActivation>(bits & kActivationBits); }
  constexpr bool hasBias() const { return (bits & kBias) != 0; }
  constexpr bool isResidual() const { return (bits & kResidual) != 0; }
  constexpr bool isDilated() const { return (bits & kDilated) != 0; }
  constexpr size_t groupSize() const { return bits >> kGroupShift & kGroupBits; }

  constexpr DnnLayerType with(DnnActivation activation) const {
    return of(activation, static_cast<uint8_t>(bits & ~kActivationBits));
  }

  uint8_t bits;
};

// What models give their input layer, whose activation is never applied.
inline constexpr DnnLayerType kDnnInputLayer = DnnLayerType::of(DnnActivation::Linear, DnnLayerType::kBias);

}  // namespace vrn
