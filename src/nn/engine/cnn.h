// The three-layer acoustic net: one sigmoid hidden layer and log-sigmoid outputs, with 8-bit weights.
//
// It rounds differently from the same weights as a deep net, and carries its own activation tables.
#pragma once

#include <array>
#include <span>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/records/cnn.h"
#include "nn/engine/layer_type.h"

namespace vrn {

// The layer types of a deep net that has the form of a CnnC, and of an NnC.
inline constexpr std::array kCnnLayerTypes{kDnnInputLayer.bits, toInt(DnnActivation::Sigmoid),
                                           toInt(DnnActivation::LogSigmoid)};
inline constexpr std::array kNnLayerTypes{kDnnInputLayer.bits, toInt(DnnActivation::Sigmoid),
                                          toInt(DnnActivation::Sigmoid)};

// What the layer sizes of a CnnC, InnC or NnC ask for.
constexpr size_t cnnRowCount(const auto& model) { return size_t{model.lsize[1]} + model.lsize[2]; }
constexpr uint64_t cnnWeightCount(const auto& model) {
  return uint64_t{model.lsize[1]} * (model.lsize[0] + model.lsize[2]);
}

// Whether a model has its bias unit, and arrays that are long enough.
bool cnnIsSound(const CnnC& model);
bool cnnIsSound(const InnC& model);
bool cnnIsSound(const NnC& model);

// Serves one caller at a time. It borrows its model, which several nets may share.
class CnnNet {
 public:
  // The model must be sound.
  explicit CnnNet(const CnnC& model);

  const CnnC& model() const { return model_; }
  size_t inputCount() const { return input_.size() - 1; }
  size_t outputCount() const { return outputs_.size(); }

  // Of the last frame.
  std::span<const int16_t> outputs() const { return outputs_; }

 private:
  friend void cnnThink(CnnNet&, std::span<const int16_t>, std::span<int16_t>, std::span<const uint8_t>);

  const CnnC& model_;
  Vector<int16_t> input_;  // With the bias unit.
  Vector<int16_t> hidden_;
  Vector<int16_t> outputs_;
  Vector<int32_t> sums_;
};

// Fails, with the detail kDnnBadModel, for a model that is not sound.
StatusOr<Owned<CnnNet>> makeCnnNet(const CnnC& model);

// The same, answering null instead.
inline Owned<CnnNet> cnnInit(const CnnC& model) { return makeCnnNet(model).valueOr(nullptr); }

// Turns inputCount() Q12 features into outputCount() log probabilities in Q10. The output and the mask are either
// empty or at least that long; a unit whose mask byte is 0 is not computed and gets kDnnLogFloor.
void cnnThink(CnnNet& net, std::span<const int16_t> input, std::span<int16_t> output,
              std::span<const uint8_t> mask = {});

}  // namespace vrn
