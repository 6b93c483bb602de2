#include "nn/onnx/window_model.h"

#include <algorithm>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

// The log probabilities of an output frame that was not computed. The last class is the blank.
constexpr float kFillerClass = -20;
constexpr float kFillerBlank = -1;

}  // namespace

OnnxWindowModel::OnnxWindowModel(RcPtr<OnnxSession> session, Layout layout)
    : session_(std::move(session)),
      layout_(std::move(layout)),
      features_(layout_.input[1]),
      stride_(layout_.input[2] / layout_.output[1]),
      buffer_(layout_.input[0] * layout_.input[1] * layout_.input[2]) {}

OrtStatus* OnnxWindowModel::run(const float* window, bool transpose, float filler, float* output) {
  const std::span values(window, features_ * layout_.input[2]);
  const std::span scores(output, outputSize());
  if (!layout_.isDynamic) return infer(values, transpose, scores);

  const size_t classes = layout_.output[2];
  std::ranges::fill(scores, kFillerClass);
  // With 5 classes the blanks are at 4, 9, 14 and so on.
  for (size_t blank = classes - 1; blank < scores.size(); blank += classes) scores[blank] = kFillerBlank;

  const Blocks blocks = blocksWithData(values, filler);
  if (blocks.count == 0) return nullptr;
  const size_t blockSize = stride_ * features_;
  // The number of output frames varies with the blocks, and a tensor left from another run would
  // force its old shape on this one.
  outputTensor_.reset();
  return infer(values.subspan(blocks.first * blockSize, blocks.count * blockSize), transpose,
               scores.subspan(blocks.first * classes, blocks.count * classes));
}

// With a stride of 4, data in frames 9 to 18 gives blocks 2 to 4, which are frames 8 to 19. If
// frame 16 is the last with data, block 4 is dropped. A window of filler alone ends at 0 and gives
// a count of 0.
OnnxWindowModel::Blocks OnnxWindowModel::blocksWithData(std::span<const float> window, float filler) const {
  size_t firstValue = 0;
  while (firstValue < window.size() && window[firstValue] == filler) ++firstValue;
  size_t lastValue = window.size() - 1;
  while (lastValue >= features_ && window[lastValue] == filler) --lastValue;

  // A last frame that would only open a block is left out.
  const size_t first = firstValue / features_ / stride_;
  const size_t end = std::min<size_t>(divideRoundingUp(lastValue / features_, stride_), layout_.output[1]);
  return {first, end > first ? end - first : 0};
}

OrtStatus* OnnxWindowModel::infer(std::span<const float> frames, bool transpose, std::span<float> output) {
  const size_t count = frames.size() / features_;
  if (std::cmp_not_equal(count, frameCount_)) {
    // If a wrap fails, the 0 matches no later count, so the next call makes both tensors again.
    frameCount_ = 0;
    const Shape shape{layout_.input[0], layout_.input[1], static_cast<int64_t>(count)};
    VRN_ONNX_TRY(session_->wrap(std::span(buffer_), shape, windowTensor_));
    VRN_ONNX_TRY(session_->wrap(std::span(&frameCount_, 1), std::array<int64_t, 1>{1}, lengthTensor_));
    // The length tensor looks at this very member, so the model sees the count that is stored
    // here.
    frameCount_ = shape[2];
  }

  if (transpose) {
    for (size_t feature = 0; feature < features_; ++feature) {
      // Two features over three frames, a0 a1 b0 b1 c0 c1, become a0 b0 c0 a1 b1 c1.
      for (size_t t = 0; t < count; ++t) buffer_[feature * count + t] = frames[t * features_ + feature];
    }
  } else {
    std::ranges::copy(frames, buffer_.begin());
  }

  const std::array names{layout_.inputNames[0].c_str(), layout_.inputNames[1].c_str()};
  const std::array<const OrtValue*, 2> inputs{windowTensor_.get(), lengthTensor_.get()};
  std::span<const float> scores;
  VRN_ONNX_TRY(session_->run(names, inputs, layout_.outputName.c_str(), outputTensor_));
  VRN_ONNX_TRY(tensorValues(outputTensor_.get(), "The model's output", output.size(), scores));
  std::ranges::copy(scores, output.begin());
  return nullptr;
}

}  // namespace vrn
