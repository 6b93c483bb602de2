// Trains the phone net, in rounds of fresh samples.
#pragma once

#include "phones/phone_net.h"
#include "train_phone_net/corpus.h"

namespace vrn::examples {

struct TrainingPlan {
  std::vector<uint32_t> hiddenLayers;
  size_t rounds;
  size_t samplesInRound;
  std::vector<size_t> realignAfter;  // Rounds, counted from 1.
};

// Trains on `timed` from the start. The utterances of `untimed` (whose labels are spread evenly) are placed by the net
// itself after the first round of `realignAfter`, and join the training there. Prints a line for each round, and
// throws on failure. Only one thread repeats bit for bit: several share out the samples as they come to them.
PhoneNet trainPhoneNet(Corpus timed, Corpus untimed, const TrainingPlan& plan, unsigned threads, const Random& random);

}  // namespace vrn::examples
