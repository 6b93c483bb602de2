// Runs a model on windows of feature frames. The model takes the window, as [batch, features, frames], and the number
// of its frames; it gives [batch, output frames, classes].
#pragma once

#include <array>

#include "nn/onnx/session.h"

namespace vrn {

class OnnxWindowModel {
 public:
  using Shape = std::array<int64_t, 3>;

  struct Layout {
    Shape input;   // Positive, with no fewer frames than the output if `isDynamic`.
    Shape output;  // Positive.
    std::array<String, 2> inputNames;
    String outputName;
    bool isDynamic;  // Only the part of each window that holds data is run.
  };

  OnnxWindowModel(RcPtr<OnnxSession> session, Layout layout);

  size_t inputSize() const { return buffer_.size(); }
  size_t outputSize() const { return layout_.output[0] * layout_.output[1] * layout_.output[2]; }

  // `window` holds frame after frame; with `transpose` the model is given feature after feature. Frames that hold
  // nothing but `filler` are not data.
  [[nodiscard]] OrtStatus* run(const float* window, bool transpose, float filler, float* output);

 private:
  // Output frames, each of which stands for `stride_` input frames.
  struct Blocks {
    size_t first;
    size_t count;
  };

  Blocks blocksWithData(std::span<const float> window, float filler) const;
  OrtStatus* infer(std::span<const float> frames, bool transpose, std::span<float> output);

  RcPtr<OnnxSession> session_;
  Layout layout_;
  size_t features_;
  size_t stride_;
  Vector<float> buffer_;
  int64_t frameCount_ = 0;  // What the tensors are made for; the second input.
  OnnxValuePtr windowTensor_;
  OnnxValuePtr lengthTensor_;
  OnnxValuePtr outputTensor_;
};

}  // namespace vrn
