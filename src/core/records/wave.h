// Audio as a stored record.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct WaveRecord {
  uint32_t sampleCount;
  int16_t* samples;
  uint32_t headerCount;
  float* header;
};
VRN_RECORD(WaveRecord, "wave",
           VRN_FIELD(sampleCount),
           VRN_ARRAY(samples, sampleCount),
           VRN_FIELD(headerCount),
           VRN_ARRAY(header, headerCount));

}  // namespace vrn
