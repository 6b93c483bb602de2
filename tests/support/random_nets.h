// Reproducible random nets and inputs. The models are float; dnnFToC and its kin make the other kinds from them.
#pragma once

#include <vector>

#include "core/container/record.h"
#include "core/records/dnn.h"
#include "nn/engine/layer_type.h"

namespace vrn::test {

struct LayerSpec {
  uint16_t size;  // With the bias unit.
  DnnActivation activation;
  uint8_t flags = 0;
};

// Weights are uniform in +-1.5 / sqrt(fan-in), which keeps sums well inside Q12 for inputs within +-1.
RecordPtr<DnnF> randomNet(const std::vector<LayerSpec>& layers, uint32_t seed = 1);

// Sigmoid layers of these sizes. All but the last get a bias unit on top.
RecordPtr<DnnF> randomAcousticNet(const std::vector<uint16_t>& units, uint32_t seed = 1);

struct MatchboxLayerSpec {
  uint16_t channels;
  DnnActivation activation;
  uint16_t source = 0;      // An add layer also reads the layer before it.
  uint8_t kernelWidth = 1;  // Pointwise layers get their bias flag by themselves.
  bool dilated = false;
};

RecordPtr<DnnMbF> randomMatchboxNet(uint16_t frames, const std::vector<MatchboxLayerSpec>& layers, uint32_t seed = 1);

// Plain and dilated convolutions in two residual blocks, a mean and a classifier.
RecordPtr<DnnMbF> randomMatchboxClassifier(uint16_t frames, uint16_t features, uint16_t classes, uint32_t seed = 1);

// Q12, uniform in +-1.
std::vector<int16_t> randomFeatures(size_t count, uint32_t seed = 1);

}  // namespace vrn::test
