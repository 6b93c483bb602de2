// Draws the net's training samples from a corpus. No sample comes twice, as each is distorted afresh.
#pragma once

#include "core/records/feature_context.h"
#include "nn/train/train_data.h"
#include "train_phone_net/spectrogram.h"

namespace vrn::examples {

// The net's input: the frames at these distances from the one that it judges.
inline constexpr std::array kOffsets{-14, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3, 5, 8};
inline constexpr size_t kInputs = kOffsets.size() * kBands;

// Makes that input of a stream of frames.
RecordPtr<fcontextObC> makeContext();

// Takes the loudness out of an input, and half of the steady colour. The net learns from inputs that have been through
// this. As the map is linear and symmetric, it does the same to send the first layer's rows through it afterwards, and
// so it costs nothing when the net runs.
void removeLevel(std::span<float, kInputs> input);

class Sampler {
 public:
  // Borrows both.
  Sampler(const Corpus& corpus, const FbankConstants& filterBank);

  // Fills `samples` with that many, reusing its memory.
  void draw(size_t count, unsigned threads, const Random& random, DnnTrainData& samples) const;

 private:
  const Utterance& pick(Random& random) const;
  void fill(std::span<int16_t> rows, std::span<int16_t> labels, Random random) const;

  const Corpus& corpus_;
  const FbankConstants& filterBank_;
  std::vector<float> keepChances_;            // Of a frame of each state.
  std::vector<size_t> recorded_, synthetic_;  // Indices into the corpus.
};

}  // namespace vrn::examples
