// Why a conversion, copy or combination of nets made no model: the failures that the model makers answer.
//
// A source that is not sound fails as a net does, with the detail kDnnBadModel; the others carry a message that says
// what stood in the way.
#pragma once

#include "core/base/status.h"
#include "nn/engine/dnn.h"

namespace vrn {

inline Status unsoundNetModel() { return badDnnModel(); }

// A count of the result, or the padding of a row, would not fit its field.
inline Status netCountTooLarge() { return {DataFlowRC::OutOfRange, "A count of the converted net does not fit."}; }

// A weight is not a number, or too large for any scale of the target.
inline Status netWeightUnrepresentable() {
  return {DataFlowRC::OutOfRange, "A weight cannot be held in the converted net."};
}

// The source has a form or kind that the operation does not take.
inline Status netFormUnsupported() {
  return {DataFlowRC::InvalidArgument, "The net has a form that this operation does not take."};
}

// A unit to copy is no output of the net, or the grown net would not fit its fields.
inline Status netOutputsNotAdded() { return {DataFlowRC::InvalidArgument, "The outputs cannot be added to the net."}; }

// Two nets differ where they would have to agree to be joined or averaged, or one of them is missing.
inline Status netsIncompatible() { return {DataFlowRC::InvalidArgument, "The nets cannot be joined."}; }

// Outputs chosen by state names: the old name set is not the one that the net's outputs follow, or a state of the new
// one is not in it.
inline Status namesNotOfNet() { return {DataFlowRC::InvalidArgument, "The name set does not have the net's outputs."}; }
inline Status stateNotInNames() {
  return {DataFlowRC::InvalidArgument, "A state of the new name set is not in the old one."};
}

}  // namespace vrn
