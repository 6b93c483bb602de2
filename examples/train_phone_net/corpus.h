// Labelled speech. Flite and festival know when each phone that they speak ends; for espeak-ng and for recordings an
// alignment finds that out afterwards.
#pragma once

#include <string>
#include <vector>

#include "train_phone_net/phone_set.h"
#include "train_phone_net/random.h"
#include "train_phone_net/voices.h"

namespace vrn::examples {

inline constexpr int kSampleRate = 16000;

// A stretch of an utterance, and the output that the net should choose there.
struct Label {
  uint16_t state;
  float end;  // In seconds.
};

struct Utterance {
  // At a time in seconds. Before and after the utterance is a pause.
  uint16_t stateAt(float time) const;

  const Voice* voice;
  std::vector<int16_t> samples;
  std::vector<Label> labels;
  std::string text;  // What was said.
};

using Corpus = std::vector<Utterance>;

// The phones, with pauses before and after, each of them in three equal parts, all spread evenly over the time.
std::vector<Label> evenLabels(std::span<const Phone> phones, float seconds);

// Has the voices read about that many random sentences. Throws if a synthesiser fails.
Corpus synthesiseCorpus(std::span<const Voice> voices, size_t sentences, unsigned threads, const Random& random);

}  // namespace vrn::examples
