#include "dataflow/element/codes.h"

#include <iterator>

namespace vrn {

const char* dataFlowRCMessage(DataFlowRC rc) {
  switch (rc) {
#define VRN_CODE(identifier, number, text) \
  case DataFlowRC::identifier:             \
    return text;
    VRN_DATAFLOW_CODES(VRN_CODE)
#undef VRN_CODE
  }
  return "Operation failed (unknown error code).";
}

const char* dataFlowEventName(DataFlowEvent event) {
  static constexpr const char* kNames[] = {"init-complete", "load-complete", "run-start",     "run-stop",
                                           "flush-start",   "flush-stop",    "reset-partial", "reset-full",
                                           "stream-end",    "optimize",      "prune",         "save"};
  const auto index = static_cast<size_t>(event);
  return index < std::size(kNames) ? kNames[index] : "";
}

}  // namespace vrn
