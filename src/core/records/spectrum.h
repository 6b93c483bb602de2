// The stored configurations of power-spectrum analysis and of the mel filter bank that follows it.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct PsdConfig {
  int16_t* twiddles;    // Q12.
  int16_t* halfWindow;  // Q15, signed.
  double preEmphasis;
  uint32_t sampleRate;
  uint16_t twiddleCount;
  uint16_t fftSize;  // In samples, as are the rest.
  uint16_t shift;
  uint16_t windowLength;
  uint16_t halfWindowLength;
};
VRN_RECORD(PsdConfig, "modfeature/psd",
           VRN_ARRAY(twiddles, twiddleCount),
           VRN_ARRAY(halfWindow, halfWindowLength),
           VRN_FIELD(preEmphasis),
           VRN_FIELD(sampleRate),
           VRN_FIELD(twiddleCount),
           VRN_FIELD(fftSize),
           VRN_FIELD(shift),
           VRN_FIELD(windowLength),
           VRN_FIELD(halfWindowLength));

struct MelFilterConfig {
  int16_t* logTable;  // Q10.
  uint16_t* edges;    // FFT bins. Band i rises from edge i, peaks at the next and ends at the one after.
  int16_t* means;     // Q10, read as unsigned.
  int16_t* scales;    // Q12, read as unsigned.
  int16_t* weights;   // Q15, read as unsigned; band after band.
  uint32_t sampleRate;
  uint32_t energyOffset;  // Q10, in the low 16 bits.
  uint16_t logTableSize;
  uint16_t edgeCount;
  uint16_t bandCount;
  uint16_t weightCount;
  uint16_t fftSize;
};
VRN_RECORD(MelFilterConfig, "modfeature/filter",
           VRN_ARRAY(logTable, logTableSize),
           VRN_ARRAY(edges, edgeCount),
           VRN_ARRAY(means, bandCount),
           VRN_ARRAY(scales, bandCount),
           VRN_ARRAY(weights, weightCount),
           VRN_FIELD(sampleRate),
           VRN_FIELD(energyOffset),
           VRN_FIELD(logTableSize),
           VRN_FIELD(edgeCount),
           VRN_FIELD(bandCount),
           VRN_FIELD(weightCount),
           VRN_FIELD(fftSize));

}  // namespace vrn
