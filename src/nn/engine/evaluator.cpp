/*
 * Brings an input vector into the number format of a net's first layer, Q12 integers or floats,
 * converting only where the two differ.
 */
#include "nn/engine/evaluator.h"

#include "nn/engine/activation.h"

namespace vrn {

// The vector has no length, so it must hold at least layer.size() values.
void readInput(DnnConstVector input, std::span<int16_t> layer) {
  if (holdsFloats(input.type)) {
    const auto* values = static_cast<const float*>(input.data);
    std::transform(values, values + layer.size(), layer.begin(), dnnToQ12);
  } else {
    std::copy_n(static_cast<const int16_t*>(input.data), layer.size(), layer.begin());
  }
}

void readInput(DnnConstVector input, std::span<float> layer) {
  if (holdsFloats(input.type)) {
    std::copy_n(static_cast<const float*>(input.data), layer.size(), layer.begin());
  } else {
    const auto* values = static_cast<const int16_t*>(input.data);
    std::transform(values, values + layer.size(), layer.begin(), dnnFromQ12);
  }
}

}  // namespace vrn
