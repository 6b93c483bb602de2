// Small nets and made-up data sets for the trainer's tests and benchmark.
#pragma once

#include <random>
#include <vector>

#include "nn/convert/dnn_convert.h"
#include "nn/train/train_data.h"

namespace vrn::test {

// The sizes are without the bias unit that every layer below the output gets.
inline RecordPtr<DnnF> makeTrainableNet(std::vector<uint32_t> sizes, DnnActivation hidden, DnnActivation output) {
  std::vector<uint32_t> activations(sizes.size(), toInt(hidden));
  std::vector<uint32_t> biases(sizes.size(), 1);
  activations.front() = toInt(DnnActivation::Linear);
  activations.back() = toInt(output);
  biases.back() = 0;
  for (size_t l = 0; l < sizes.size(); ++l) sizes[l] += biases[l];
  return dnnCreateF(sizes, activations, biases, 7, false);
}

inline std::vector<float> weightsOf(const DnnF& net) { return {net.weights, net.weights + net.nWeights}; }

// A Gaussian cloud for each class. The centres, in -1..1, do not depend on the seed.
inline DnnTrainData makeBlobs(size_t count, size_t dim, size_t classes, float spread, unsigned seed = 1) {
  std::mt19937 random(0);
  std::vector<float> centres(classes * dim);
  for (float& x : centres) x = std::uniform_real_distribution<float>(-1, 1)(random);
  random.seed(seed);
  std::normal_distribution<float> noise(0, spread);
  DnnTrainData data{.count = count, .dim = dim};
  for (size_t sample = 0; sample < count; ++sample) {
    const size_t label = sample % classes;
    data.labels.push_back(static_cast<int16_t>(label));
    for (size_t i = 0; i < dim; ++i) data.floatRows.push_back(centres[label * dim + i] + noise(random));
  }
  return data;
}

// The share of the samples whose largest output is their label's, by the inference engine.
inline double accuracyOf(DnnNet& net, const DnnTrainData& data) {
  std::vector<float> outputs(dnnGetNumOutputs(net));
  size_t right = 0;
  for (size_t sample = 0; sample < data.count; ++sample) {
    // Known vector types and no mask: the net refuses nothing.
    static_cast<void>(dnnThink(net, {DnnVectorType::Float, &data.floatRows[sample * data.dim]},
                               {DnnVectorType::Float, outputs.data()}));
    right += std::ranges::max_element(outputs) - outputs.begin() == data.labels[sample];
  }
  return static_cast<double>(right) / static_cast<double>(data.liveCount());
}

}  // namespace vrn::test
