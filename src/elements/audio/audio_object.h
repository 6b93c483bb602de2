// One utterance, as it travels on an object channel.
#pragma once

#include "core/base/memory.h"

namespace vrn {

struct DataFlowAudio {
  static constexpr const char* kRcName = "DataFlowAudio";

  Vector<int16_t> samples;
  int32_t sampleRate = 0;
};

}  // namespace vrn
