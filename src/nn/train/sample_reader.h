// Turns the samples of a set into a net's inputs: the row itself or, with a feature context, the window around it.
//
// A window has zero frames beyond the ends of the set and beyond a skipped row. In training, a random run of its frames
// (the time mask) and a random band of every frame's spectrum (the frequency mask) can be zeroed too.
#pragma once

#include "dsp/features/feature_context.h"
#include "dsp/fixed/random.h"
#include "nn/engine/dnn_vector.h"
#include "nn/train/dct.h"
#include "nn/train/mini_batch.h"
#include "nn/train/net_layout.h"
#include "nn/train/train_data.h"

namespace vrn {

// The largest share that each mask covers; 0 turns it off.
struct MaskFractions {
  float time = 0;
  float frequency = 0;
};

// Serves one thread, and borrows the set and the definition.
class SampleReader {
 public:
  // The definition may be null. Gives null if it is faulty, or its frames are not the set's rows.
  static Owned<SampleReader> create(const DnnTrainData& data, const fcontextObC* definition, MaskFractions masks = {});

  SampleReader(const DnnTrainData& data, Owned<fcontextOb> context, MaskFractions masks);

  size_t inputSize() const { return context_ ? fcontextGetOutputSize(*context_) : data_.dim; }

  // The input of a sample in the set's own format, valid until the next call; its data is null past the end of the set.
  // Masks are applied only with a generator to draw them from.
  DnnConstVector nnWorkerWindow(size_t sample, RandomGenerator* maskRandom = nullptr);

  // The same as inputSize() floats.
  void readInput(size_t sample, float* out, RandomGenerator* maskRandom = nullptr);

  // Fills the batch's inputs, and its targets and labels if it asks for them.
  void fillBatch(std::span<const uint32_t> samples, const NetLayout& layout, RandomGenerator* maskRandom,
                 MiniBatch& batch);

 private:
  struct Run {
    size_t start = 0;
    size_t length = 0;
  };

  Run drawRun(RandomGenerator& random, float fraction, size_t extent) const;
  void prefetch(size_t sample) const;
  void readTargets(size_t sample, std::span<float> out) const;

  template <typename T>
  const T* nnBuildWindow(const Vector<T>& rows, size_t sample, RandomGenerator* maskRandom);

  template <typename T>
  void applyMasks(std::span<T> window, size_t firstFrame, size_t endFrame, CosineTransform& cosines,
                  RandomGenerator& random);

  const DnnTrainData& data_;
  Owned<fcontextOb> context_;
  MaskFractions masks_;
  std::optional<CosineTransform> cosines_;  // Present if a mask is on.
  const TrainKernels& kernels_ = selectTrainKernels();
  Vector<float> staged_;  // A few samples' rows on their way into the columns of a batch.
};

}  // namespace vrn
