// The stored models of three-layer nets: an input layer that ends in a bias unit, a sigmoid hidden layer and an output
// layer, of the sizes `lsize`. The `wsz` weights are the rows of the hidden units, then those of the output units.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Log-sigmoid outputs. There is one scale per row, and a real weight is code x scale / (512 x 127).
struct CnnC {
  uint16_t lsize[3];
  uint16_t tableLength;
  uint16_t nScales;
  uint32_t wsz;
  int16_t* sigmoidTable;
  int16_t* logSigmoidTable;
  uint16_t* scales;  // Below 32768.
  int8_t* weights;
};
VRN_RECORD(CnnC, "nn/cnnC",
           VRN_FIELD(lsize),
           VRN_FIELD(tableLength),
           VRN_FIELD(nScales),
           VRN_FIELD(wsz),
           VRN_ARRAY(sigmoidTable, tableLength),
           VRN_ARRAY(logSigmoidTable, tableLength),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, wsz));

// CnnC with 16-bit codes.
struct InnC {
  uint16_t lsize[3];
  uint16_t tableLength;
  uint16_t nScales;
  uint32_t wsz;
  int16_t* sigmoidTable;
  int16_t* logSigmoidTable;
  uint16_t* scales;
  int16_t* weights;
};
VRN_RECORD(InnC, "nn/innC",
           VRN_FIELD(lsize),
           VRN_FIELD(tableLength),
           VRN_FIELD(nScales),
           VRN_FIELD(wsz),
           VRN_ARRAY(sigmoidTable, tableLength),
           VRN_ARRAY(logSigmoidTable, tableLength),
           VRN_ARRAY(scales, nScales),
           VRN_ARRAY(weights, wsz));

// The float twin, with sigmoid outputs, in which such nets are trained and averaged.
struct NnC {
  uint16_t lsize[3];
  uint8_t reserved;
  uint32_t wsz;
  float* weights;
};
VRN_RECORD(NnC, "nn/nnC",
           VRN_FIELD(lsize),
           VRN_FIELD(reserved),
           VRN_FIELD(wsz),
           VRN_ARRAY(weights, wsz));

}  // namespace vrn
