// Moves the labels of an utterance to where a net hears them.
//
// A synthesiser's phone boundaries are only roughly right, each voice has its own habits, and the three parts of a
// phone are not really equally long. A net that is partly trained already knows better, and then learns on from labels
// that agree across the voices.
#pragma once

#include "core/records/dnn.h"
#include "train_phone_net/corpus.h"

namespace vrn::examples {

// Leaves the utterance as it is if its states cannot be fitted in.
void realign(Utterance& utterance, const DnnC& net);

}  // namespace vrn::examples
