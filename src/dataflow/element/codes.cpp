#include "dataflow/element/codes.h"

#include <iterator>

namespace vrn {

const char* eventName(DataFlowEvent event) {
  static constexpr const char* kNames[] = {"init-complete", "load-complete", "run-start",     "run-stop",
                                           "flush-start",   "flush-stop",    "reset-partial", "reset-full",
                                           "stream-end",    "optimize",      "prune",         "save"};
  const auto index = static_cast<size_t>(event);
  return index < std::size(kNames) ? kNames[index] : "";
}

}  // namespace vrn
