// Passes events from one element to another. A model can lead an event back to its sender, through a circle of channels
// or through the sender's own bin; there it stops.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

class EventRelay {
 public:
  Status send(Element& target, DataFlowEvent event) {
    if (std::exchange(isSending_, true)) return DataFlowRC::Ok;
    const DataFlowRC rc = dataFlowSendEvent(target, event);
    isSending_ = false;
    return rc;
  }

 private:
  bool isSending_ = false;
};

}  // namespace vrn
