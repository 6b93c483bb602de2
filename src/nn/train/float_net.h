// The float three-layer net: an input layer that ends in a bias unit, a sigmoid hidden layer and sigmoid outputs.
#pragma once

#include "core/base/memory.h"
#include "core/records/cnn.h"

namespace vrn {

// Serves one caller at a time, and borrows its model.
struct NnNet {
  const NnC& model;
  Vector<float> input;  // With the bias unit.
  Vector<float> hidden;
  Vector<float> outputs;  // Of the last call.
};

// Null for a model that is not sound.
Owned<NnNet> nnInit(const NnC& model);

// Reads lsize[0] - 1 inputs, and returns the number of outputs. `output` and `mask` are either empty or at least that
// long; an output whose mask byte is 0 is not computed and gets 0.5.
size_t nnThink(NnNet& net, std::span<const float> input, std::span<float> output = {},
               std::span<const uint8_t> mask = {});

}  // namespace vrn
