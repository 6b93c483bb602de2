// The shape of a MatchboxNet, and the one check that its layers fit each other and its arrays.
//
// Every layer is a block of frames x channels values, frame by frame. All layers have the model's frames but the last
// two, which have one. A layer reads any earlier layer, and is one of:
//   pointwise  per channel a row of one weight per source channel, then a bias weight
//   depthwise  per channel a row of kernel-width weights, centred on the frame; frames beyond either end are 0
//   add        the ReLU of the sum of two layers
//   mean       over the source's frames
#pragma once

#include "core/base/memory.h"
#include "core/records/dnn.h"
#include "nn/engine/layer_type.h"

namespace vrn {

enum class MatchboxStep { Input, Pointwise, Depthwise, Add, Mean };

// The halves of an entry of a model's `source` array.
inline constexpr int kSecondSourceShift = 16;
constexpr size_t firstSource(uint32_t source) { return static_cast<uint16_t>(source); }
constexpr size_t secondSource(uint32_t source) { return source >> kSecondSourceShift; }

struct DnnGeometry {
  size_t blockSize() const { return frames * size; }

  MatchboxStep step;
  DnnLayerType type;
  size_t size;  // In channels.
  size_t frames;
  size_t source;
  size_t secondSource;  // The same as `source`, but in an add layer.
  size_t rows;
  size_t columns;
  size_t firstRow;
  size_t firstWeight;
};

// One record per layer; none for a model that is not sound.
Vector<DnnGeometry> matchboxGeometry(const DnnMbF& model);
Vector<DnnGeometry> matchboxGeometry(const DnnMbC& model);

}  // namespace vrn
