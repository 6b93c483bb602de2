// Moves the labels of an utterance to where a net hears them.
//
// A synthesiser's phone boundaries are only roughly right, each voice has its own habits, and the three parts of a
// phone are not really equally long. A net that is partly trained already knows better, and then learns on from labels
// that agree across the voices.
#pragma once

#include "core/records/dnn.h"
#include "train_phone_net/corpus.h"

namespace vrn::examples {

// How far a boundary may move, in seconds.
inline constexpr float kNearReach = 0.05F;

// Answers false, and leaves the utterance as it is, if its states cannot be fitted in.
bool realign(Utterance& utterance, const DnnC& net, float reach = kNearReach);

// Throws unless the net can do that: it must run, on this trainer's inputs, and score each of its states. `path` is
// where it came from, for the message.
void requireAligner(const DnnC& net, const std::string& path);

// Whether the utterance came without the times of its phones (from espeak-ng, and the recordings), so that its labels
// are spread evenly.
bool isUntimed(const Utterance& utterance);

// Finds the times of the phones of the untimed utterances. Those that cannot be aligned are dropped. Shows its
// progress.
void alignUntimed(Corpus& corpus, const DnnC& net, unsigned threads);

}  // namespace vrn::examples
