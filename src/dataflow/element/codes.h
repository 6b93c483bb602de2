// The events that the dataflow engine sends to elements, and its result codes.
#pragma once

#include <cstdint>

#include "core/base/status.h"

namespace vrn {

// A bin passes every event on to its elements.
enum class DataFlowEvent : uint32_t {
  InitComplete,
  LoadComplete,
  RunStart,
  RunStop,
  FlushStart,
  FlushStop,
  ResetPartial,  // Between two segments of one run.
  ResetFull,
  StreamEnd,  // To the element whose input has ended.
  Optimize,   // Before a model is saved, as Save is.
  Prune,
  Save,
};

// "init-complete" and so on.
const char* eventName(DataFlowEvent event);

}  // namespace vrn
