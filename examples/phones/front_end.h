// The front end of a phone net in a task model: audio to the net's input vectors.
#pragma once

#include "model_builder/model_builder.h"
#include "phones/phone_net.h"

namespace vrn::examples {

// Adds "pad", "features", "window" and "context", to be chained in that order after the audio input.
void addFrontEnd(ModelBuilder& model, const PhoneNet& net);

// The time from one frame of the net to the next.
double frameMsOf(const PhoneNet& net);

}  // namespace vrn::examples
