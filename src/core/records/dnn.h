// The stored models of deep nets.
//
// Layer 0 is the input. Every later layer has one row of weights per computed unit (its size less its bias unit), and
// a row has one weight per unit of the layer before. Rows follow each other layer by layer; so do their scales. A
// weight array may go on behind its last row with extra values, which the engine does not read.
//
// The bits of a layer type are explained in nn/engine/layer_type.h.
#pragma once

#include "core/container/description.h"

namespace vrn {

// A real weight is code x scale / (512 x 127).
struct DnnC {
  uint16_t nLayers;
  uint16_t nScales;
  uint32_t nWeights;
  uint16_t* layerSizes;
  uint8_t* layerTypes;
  uint16_t* scales;
  int8_t* weights;
};
VRN_RECORD(DnnC, "dnn/cC",
           VRN_FIELD(nLayers),
           VRN_FIELD(nScales),
           VRN_FIELD(nWeights),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, nWeights));

// A model without layers stands for an empty place.
struct DnnCArray {
  uint32_t count;
  DnnC* models;
};
VRN_RECORD(DnnCArray, "dnn/cC/array",
           VRN_FIELD(count),
           VRN_ARRAY(models, count));

struct DnnF {
  uint16_t nLayers;
  uint32_t nWeights;
  uint16_t* layerSizes;
  uint8_t* layerTypes;
  float* weights;
};
VRN_RECORD(DnnF, "dnn/fC",
           VRN_FIELD(nLayers),
           VRN_FIELD(nWeights),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(weights, nWeights));

// A real weight is code x scale / 2^21.
struct DnnS {
  uint16_t nLayers;
  uint16_t nScales;
  uint32_t nWeights;
  uint16_t* layerSizes;
  uint8_t* layerTypes;
  uint16_t* scales;
  int16_t* weights;
};
VRN_RECORD(DnnS, "dnn/sC",
           VRN_FIELD(nLayers),
           VRN_FIELD(nScales),
           VRN_FIELD(nWeights),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, nWeights));

// The codes of DnnC, with every row padded with zeros to a multiple of 2^alignment bytes. It has no extra values.
struct DnnAlignedC {
  uint16_t* layerSizes;
  uint16_t* paddedSizes;  // The stride of the rows that read each layer.
  uint8_t* layerTypes;
  uint16_t* scales;
  int8_t* weights;
  uint32_t nWeights;
  uint16_t nLayers;
  uint16_t nScales;
  uint16_t alignment;
};
VRN_RECORD(DnnAlignedC, "dnn/cAlignedC",
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(paddedSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, nWeights),
           VRN_FIELD(nWeights),
           VRN_FIELD(nLayers),
           VRN_FIELD(nScales),
           VRN_FIELD(alignment));

// Two signed 4-bit codes a byte, the low nibble first. A real weight is code x scale / (512 x 7).
struct DnnN2 {
  uint16_t nLayers;
  uint16_t nScales;
  uint32_t nWeights;  // In bytes.
  uint16_t* layerSizes;
  uint16_t* rowBytes;  // The stride of the rows that read each layer.
  uint8_t* layerTypes;
  uint16_t* scales;
  uint8_t* weights;
};
VRN_RECORD(DnnN2, "dnn/nC2",
           VRN_FIELD(nLayers),
           VRN_FIELD(nScales),
           VRN_FIELD(nWeights),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(rowBytes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, nWeights));

// A MatchboxNet, which classifies a block of frames. Its rows are explained in nn/engine/matchbox_geometry.h.
struct DnnMbF {
  uint16_t nLayers;
  uint16_t frames;
  uint32_t nWeights;
  uint16_t* layerSizes;  // In channels.
  uint8_t* layerTypes;
  uint8_t* kernelWidth;  // Below 2 for a pointwise layer.
  uint32_t* source;      // Low half: the layer that is read. High half: the second one of an add layer.
  float* weights;
};
VRN_RECORD(DnnMbF, "dnnmb/fC",
           VRN_FIELD(nLayers),
           VRN_FIELD(frames),
           VRN_FIELD(nWeights),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(kernelWidth, nLayers),
           VRN_ARRAY(source, nLayers),
           VRN_ARRAY(weights, nWeights));

// A MatchboxNet with the codes of DnnC. The second operand of an add layer is always the layer before it.
// The padded counts are the lengths to which a conversion grew the arrays; the engine does not read them.
struct DnnMbC {
  uint16_t nLayers;
  uint16_t paddedLayers;
  uint16_t frames;
  uint32_t nWeights;
  uint32_t paddedWeights;
  uint16_t nScales;
  uint16_t paddedScales;
  uint16_t* layerSizes;
  uint8_t* layerTypes;
  uint8_t* kernelWidth;
  uint32_t* source;
  int8_t* weights;
  uint16_t* scales;
};
VRN_RECORD(DnnMbC, "dnnmb/cC",
           VRN_FIELD(nLayers),
           VRN_FIELD(paddedLayers),
           VRN_FIELD(frames),
           VRN_FIELD(nWeights),
           VRN_FIELD(paddedWeights),
           VRN_FIELD(nScales),
           VRN_FIELD(paddedScales),
           VRN_ARRAY(layerSizes, nLayers),
           VRN_ARRAY(layerTypes, nLayers),
           VRN_ARRAY(kernelWidth, nLayers),
           VRN_ARRAY(source, nLayers),
           VRN_ARRAY(weights, nWeights),
           VRN_ARRAY(scales, nScales));

}  // namespace vrn
