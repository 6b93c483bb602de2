// The stored constants of the integer filter-bank front end.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct FbankConstants {
  float shiftMs;
  float windowMs;
  uint16_t sampleRate;
  uint16_t lowEdgeHz;
  uint16_t filterCount;
  uint16_t shift;  // In samples, as are the next three.
  uint16_t windowLength;
  uint16_t halfWindowLength;
  uint16_t fftSize;
  uint16_t logTableSize;
  uint16_t edgeCount;
  uint16_t weightCount;
  uint16_t twiddleCount;
  uint16_t reservedLength;
  uint16_t reserved;
  int16_t* halfWindow;  // Q15, read as unsigned.
  int16_t* logTable;    // Q10.
  int16_t* twiddles;    // Q12.
  uint16_t* edges;      // FFT bins. Filter i rises from edge i, peaks at the next and ends at the one after.
  int16_t* weights;     // Q15, read as unsigned: of the bins between each filter's feet, filter after filter.
  int16_t* means;       // Q10, read as unsigned.
  int16_t* scales;      // Q12, read as unsigned.
  int16_t* reservedTable;
};
VRN_RECORD(FbankConstants, "fbank/iconstant2",
           VRN_FIELD(shiftMs),
           VRN_FIELD(windowMs),
           VRN_FIELD(sampleRate),
           VRN_FIELD(lowEdgeHz),
           VRN_FIELD(filterCount),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(halfWindowLength),
           VRN_FIELD(fftSize),
           VRN_FIELD(logTableSize),
           VRN_FIELD(edgeCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(reservedLength),
           VRN_FIELD(reserved),
           VRN_ARRAY(halfWindow, halfWindowLength),
           VRN_ARRAY(logTable, logTableSize),
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(edges, edgeCount),
           VRN_ARRAY(weights, weightCount),
           VRN_ARRAY(means, filterCount),
           VRN_ARRAY(scales, filterCount),
           VRN_ARRAY(reservedTable, reservedLength));

}  // namespace vrn
