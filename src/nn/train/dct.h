// The orthonormal cosine transforms between a cepstrum and the spectrum in which a frequency mask is applied.
#pragma once

#include "nn/train/train_kernels.h"

namespace vrn {

// The transforms of one length. Output and input may be the same; 16-bit values are Q12, truncated and saturated.
class CosineTransform {
 public:
  explicit CosineTransform(size_t length);

  // Type II.
  void nnDctF32(float* out, const float* in);
  void nnDctS16(int16_t* out, const int16_t* in);

  // Type III, its inverse.
  void nnIdctF32(float* out, const float* in);
  void nnIdctS16(int16_t* out, const int16_t* in);

 private:
  void apply(const Vector<float>& basis, float* out, const float* in);
  void apply(const Vector<float>& basis, int16_t* out, const int16_t* in);

  size_t length_;
  const TrainKernels& kernels_ = selectTrainKernels();
  Vector<float> forward_;  // A row for each element of the input.
  Vector<float> inverse_;
  Vector<float> sums_;
  Vector<float> converted_;
};

}  // namespace vrn
