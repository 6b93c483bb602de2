// The ports on which decoder results travel.
#pragma once

#include "dataflow/element/element.h"
#include "speech/decoder_result.h"

namespace vrn {

constexpr PortDeclaration resultPort(Direction direction, const char* name = "spot-result") {
  return PortDeclaration{direction, name, sizeof(void*)}.chunks(1, 2).objects();
}

// The first result that waits on an input; null if a model has wired objects of another kind to it.
inline DataFlowDecoderResult* firstResult(const DataFlowPort& input) {
  return rcCast<DataFlowDecoderResult>(input.as<void*>().front());
}

// Produces one result. The engine takes its reference after the push, so a new result is given up with disown().
inline void sendResult(DataFlowPort& output, DataFlowDecoderResult* result) {
  output.as<void*>().front() = result;
  output.moved = 1;
}

}  // namespace vrn
