// The input and output of a deep net. They have no length of their own: that comes from the net.
#pragma once

#include <cstdint>

namespace vrn {

// Inputs are Fixed or Float. The outputs of a MatchboxNet are plain scores, Q12 or float, whichever pair is asked for.
enum class DnnVectorType : uint32_t {
  Fixed,             // int16_t. In: Q12. Out: as the last layer leaves it, which is Q10 for log probabilities.
  Float,             // float. Out: natural logarithms.
  FixedProbability,  // int16_t in Q10.
  FloatProbability,  // float.
};

constexpr bool holdsFloats(DnnVectorType type) {
  return type == DnnVectorType::Float || type == DnnVectorType::FloatProbability;
}

struct DnnConstVector {
  DnnVectorType type;
  const void* data;
};

struct DnnVector {
  DnnVectorType type = DnnVectorType::Fixed;
  void* data = nullptr;  // Null when the outputs are not wanted.
};

}  // namespace vrn
