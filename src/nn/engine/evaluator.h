// What each kind of net supplies to a DnnNet: the working storage for one model, and the forward pass over it.
#pragma once

#include <algorithm>
#include <span>

#include "core/base/memory.h"
#include "core/records/dnn.h"
#include "nn/engine/dnn_vector.h"

namespace vrn {

// The caller has checked the vector types and the length of the mask. No step allocates.
class DnnEvaluator {
 public:
  virtual ~DnnEvaluator() = default;

  virtual size_t inputCount() const = 0;
  virtual size_t outputCount() const = 0;

  // The storage that the kind is budgeted, in bytes, given the size of the net's own record.
  virtual size_t memorySize(size_t netSize) const = 0;

  virtual void setInput(DnnConstVector input) = 0;
  virtual void run(const uint8_t* mask) = 0;
  virtual void getOutput(DnnVector output) const = 0;
};

// Null for a model that is not sound. An evaluator points into the model's arrays.
Owned<DnnEvaluator> makeEvaluator(const DnnC& model);
Owned<DnnEvaluator> makeEvaluator(const DnnF& model);
Owned<DnnEvaluator> makeEvaluator(const DnnS& model);
Owned<DnnEvaluator> makeEvaluator(const DnnAlignedC& model);
Owned<DnnEvaluator> makeEvaluator(const DnnN2& model);
Owned<DnnEvaluator> makeEvaluator(const DnnMbF& model);
Owned<DnnEvaluator> makeEvaluator(const DnnMbC& model);

// Fill a net's input layer from a Fixed or Float vector.
void readInput(DnnConstVector input, std::span<int16_t> layer);
void readInput(DnnConstVector input, std::span<float> layer);

// Writes `toFixed` or `toFloat` of each value, as the type of the vector asks.
template <typename Value>
void writeOutput(std::span<const Value> layer, DnnVector output, auto toFixed, auto toFloat) {
  if (holdsFloats(output.type)) {
    std::transform(layer.begin(), layer.end(), static_cast<float*>(output.data), toFloat);
  } else {
    std::transform(layer.begin(), layer.end(), static_cast<int16_t*>(output.data), toFixed);
  }
}

}  // namespace vrn
