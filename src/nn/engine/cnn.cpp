/*
 * Runs a three-layer net with 8-bit weights, one frame per call. makeCnnNet checks the model's
 * arrays before it builds a net, because cnnThink reads them without further checks. The weights
 * hold all hidden rows and then all output rows, and the scales follow the same order. Both layers
 * share one buffer of sums, so the hidden units must be activated before the output rows are
 * computed.
 */
#include "nn/engine/cnn.h"

#include "nn/engine/activation.h"
#include "nn/engine/dense_shape.h"
#include "nn/engine/dnn.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

bool hasSoundWeights(const auto& model) {
  return model.lsize[0] != 0 && arrayHolds(model.weights, model.wsz, cnnWeightCount(model));
}

bool hasSoundScalesAndTables(const auto& model) {
  return arrayHolds(model.scales, model.nScales, cnnRowCount(model)) &&
         arrayHolds(model.sigmoidTable, model.tableLength, kActivationTableLength) &&
         arrayHolds(model.logSigmoidTable, model.tableLength, kActivationTableLength);
}

// To Q12, within 32 bits.
int32_t scaleSum(int32_t sum, uint16_t scale) { return wrappingMul(sum >> 7, wrap16(scale)) >> 9; }

}  // namespace

bool cnnIsSound(const CnnC& model) { return hasSoundWeights(model) && hasSoundScalesAndTables(model); }
bool cnnIsSound(const InnC& model) { return hasSoundWeights(model) && hasSoundScalesAndTables(model); }
bool cnnIsSound(const NnC& model) { return hasSoundWeights(model); }

// The last input keeps this 1.0 as the bias unit, since cnnThink overwrites only the inputs before
// it.
CnnNet::CnnNet(const CnnC& model)
    : model_(model),
      input_(model.lsize[0], kDnnOne),
      hidden_(model.lsize[1]),
      outputs_(model.lsize[2]),
      sums_(std::max(hidden_.size(), outputs_.size())) {}

StatusOr<Owned<CnnNet>> makeCnnNet(const CnnC& model) {
  if (!cnnIsSound(model)) return badDnnModel();
  return makeOwned<CnnNet>(model);
}

void cnnThink(CnnNet& net, std::span<const int16_t> input, std::span<int16_t> output, std::span<const uint8_t> mask) {
  const CnnC& model = net.model_;
  const size_t inputs = net.input_.size();
  const size_t hidden = net.hidden_.size();
  const MatVecKernel<int8_t> matVec = simdSelectMatVec8(true);
  std::ranges::copy(input.first(net.inputCount()), net.input_.begin());

  const ActivationTable sigmoid(model.sigmoidTable, kActivationTableLength);
  matVec(net.sums_.data(), net.input_.data(), model.weights, hidden, inputs, inputs, nullptr, nullptr);
  // An input of 4096 times code 127 is 520192; with scale 512, scaleSum turns that into 4064, just
  // under 1.0.
  for (size_t h = 0; h < hidden; ++h) net.hidden_[h] = dnnSigmoid(scaleSum(net.sums_[h], model.scales[h]), sigmoid);

  const ActivationTable logSigmoid(model.logSigmoidTable, kActivationTableLength);
  matVec(net.sums_.data(), net.hidden_.data(), model.weights + hidden * inputs, net.outputCount(), hidden, hidden,
         nullptr, mask.empty() ? nullptr : mask.data());
  for (size_t o = 0; o < net.outputCount(); ++o) {
    // The sum of an output that was left out is stale, so it must not reach the activation.
    const bool isSelected = mask.empty() || mask[o] != 0;
    net.outputs_[o] =
        isSelected ? dnnLogSigmoid(scaleSum(net.sums_[o], model.scales[hidden + o]), logSigmoid) : kDnnLogFloor;
  }
  if (!output.empty()) std::ranges::copy(net.outputs_, output.first(net.outputCount()).begin());
}

}  // namespace vrn
