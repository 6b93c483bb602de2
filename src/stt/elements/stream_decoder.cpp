/*
 * Checks at start-up that the streaming settings fit the model's output tensor, and passes the
 * hold-over on at load. checkShape() stores the shape in tensor_ before it tests the frame ranges,
 * because the geometry helpers and the decoders read it from there.
 */
#include "stt/elements/stream_decoder.h"

#include <cinttypes>

#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"

namespace vrn {

Status StreamDecoder::checkShape(std::span<const int64_t> shape) {
  const char* const name = keyName(Key::InputShape);
  if (shape.size() < 3 || shape[0] <= 0 || shape[1] <= 0 || shape[2] <= 0) {
    return fail(DataFlowRC::OutOfRange, "%s must hold three values above 0: batch, frames and values per frame.", name);
  }
  tensor_ = {shape[0], shape[1], shape[2]};
  uint64_t values = 0;
  // The product is checked step by step, so a huge shape is refused before its wrapped size could
  // be used.
  if (__builtin_mul_overflow(static_cast<uint64_t>(tensor_.batch), static_cast<uint64_t>(tensor_.frames), &values) ||
      __builtin_mul_overflow(values, static_cast<uint64_t>(tensor_.values), &values)) {
    return fail(DataFlowRC::OutOfRange, "%s asks for more values than a tensor can hold.", name);
  }
  VRN_TRY(checkAllocation(values, sizeof(float)));

  if (leftContext_ < 0) {
    // With 21 frames, 12 to skip and a step of 2, frames 8 and 9 are read, which fits.
    const int64_t first = tensor_.frames - 1 - skipFrames();
    if (first < 0 || first + stepFrames() > tensor_.frames) {
      return fail(DataFlowRC::OutOfRange,
                  "The context settings read logit frames %" PRId64 " to %" PRId64 ", outside the %" PRId64
                  " frames of %s.",
                  first, first + stepFrames() - 1, tensor_.frames, name);
    }
    return {};
  }
  if (leftWindow() > tensor_.frames) {
    return fail(DataFlowRC::OutOfRange, "%s %i reads %" PRId64 " logit frames, more than the %" PRId64 " frames of %s.",
                keyName(Key::LeftContext), leftContext_, leftWindow(), tensor_.frames, name);
  }
  // With a stride of 16 and 8 frames per logit, each chunk adds 2 frames, so a window of 1 is
  // refused.
  if (leftWindow() < featureStride_ / framesPerLogit_) {
    return fail(DataFlowRC::OutOfRange, "%s %i leaves logit frames of each chunk undecided.", keyName(Key::LeftContext),
                leftContext_);
  }
  return {};
}

void StreamDecoder::handOverHoldOver() {
  if (holdOver_ == 0) return;
  Element& root = dataFlowGetRoot(flow());
  const int32_t total = holdOver_ + holdOverPad_;
  if (!failed(dataFlowSetInt(root, "hold-over", total))) return;
  dataFlowClearError(root);
  dataFlowSetInt(root, "0.hold-over", total);
  if (!failed(dataFlowSetInt(root, "1.hold-over", total))) return;
  dataFlowClearError(root);
  // Clearing the pad also changes the end of speech, since padSamples() then subtracts nothing.
  holdOver_ = holdOverPad_ = 0;
}

}  // namespace vrn
