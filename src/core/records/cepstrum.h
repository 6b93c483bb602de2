// The stored constants of the cepstral transform.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct CepstrumConstants {
  int16_t* matrix;  // Q8; a row of inputDimension entries for each cepstrum.
  int16_t* lifter;  // Q8; includes the transform's 1 / inputDimension.
  float lifterExponent;
  uint16_t inputDimension;
  uint16_t cepstrumCount;
  uint16_t matrixSize;
};
VRN_RECORD(CepstrumConstants, "modfeature/cepstrum",
           VRN_ARRAY(matrix, matrixSize),
           VRN_ARRAY(lifter, cepstrumCount),
           VRN_FIELD(lifterExponent),
           VRN_FIELD(inputDimension),
           VRN_FIELD(cepstrumCount),
           VRN_FIELD(matrixSize));

}  // namespace vrn
