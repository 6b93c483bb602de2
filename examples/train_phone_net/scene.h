// Puts an utterance into a random place: another speed, a room, noise, other sounds, and a microphone's faults.
// The ranges of the draws are meant to cover what a device meets, with the easy cases the more common.
#pragma once

#include "train_phone_net/corpus.h"

namespace vrn::examples {

struct Scene {
  // The time in the utterance that is heard at a time in the scene, both in seconds.
  float utteranceTime(float time) const { return (time - lead) * speed; }

  std::vector<int16_t> samples;
  float lead;  // Before the utterance starts.
  float speed;
};

// The corpus gives the voices in the background.
Scene makeScene(const Utterance& utterance, const Corpus& corpus, Random& random);

}  // namespace vrn::examples
