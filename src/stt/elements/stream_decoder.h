// What the two CTC decoder elements share: the streaming geometry that the "config-stream" element writes into them,
// the shape of the acoustic model's output tensor, and the hand-over of the hold-over to the voice-activity elements.
//
// A model window spans context-before + 1 + context-after feature frames and advances by feature-stride; each logit
// frame covers frames-per-logit feature frames. In centre mode (left-context < 0) each chunk adds the step frames that
// lie before its right context; in left-context mode the last frames of each chunk are decided again.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/base/arithmetic.h"
#include "dataflow/element/element.h"
#include "speech/vad_marker.h"

namespace vrn {

inline constexpr Range kPositiveCount = kPositive.saying("%s value must be > 0, not %i.");
inline constexpr Range kPositiveMs = kPositive.saying("%s value must be > 0, not %g.");
inline constexpr Range kHoldOverMs = kNotNegative.saying("%s value must be >=0, not %i.");
inline constexpr Range kIntervalMs = kNotNegative.saying("%s must be >= 0, not %.3f.");

class StreamDecoder : public Element {
 protected:
  static constexpr const char* kLogitPort = "state-log-prob";

  // Frames of one model output tensor, [batch, frames, values].
  struct TensorShape {
    int64_t batch = 0;
    int64_t frames = 0;
    int64_t values = 0;
  };

  int64_t width() const { return int64_t{contextBefore_} + contextAfter_ + 1; }
  int32_t stepFrames() const { return saturate32(std::ceil(static_cast<double>(featureStride_) / framesPerLogit_)); }
  int32_t skipFrames() const {
    return saturate32(std::ceil((static_cast<double>(width() - featureStride_) * 0.5 + featureStride_) /
                                static_cast<double>(framesPerLogit_)));
  }
  // Feature frames that every reported time loses in centre mode.
  int32_t centreStartShift() const {
    return saturate32(int64_t{contextBefore_} - (tensor_.frames - skipFrames() - 1) * int64_t{framesPerLogit_});
  }
  // Chunks still to decode once the end of speech is reached: at least one, so that the end comes.
  int32_t countdownChunks() const {
    return static_cast<int32_t>(std::max<int64_t>(1, (int64_t{contextAfter_} + 1) / featureStride_));
  }

  // Checks the shape's values, and that the decoder reads only frames that the tensor has: the step frames in centre
  // mode, and in left-context mode a window that holds at least the frames that each chunk adds.
  Status checkShape(std::span<const int64_t> shape);
  // The frames that each tensor gives to the decoder in left-context mode.
  int64_t leftWindow() const { return (width() - leftContext_) / framesPerLogit_; }

  // At load: hands hold-over + hold-over-pad to the root's voice-activity elements, or drops both if none takes it.
  void handOverHoldOver();

  // The end of speech as a sample count from the begin of the utterance, less the pad.
  int64_t padSamples(const VadMarker& marker) const {
    return static_cast<int32_t>(holdOverPad_ * marker.sampleRate) / 1000;
  }

  int32_t contextBefore_ = 0;
  int32_t contextAfter_ = 0;
  int32_t featureStride_ = 0;
  int32_t framesPerLogit_ = 0;
  int32_t sampleRate_ = 0;
  int32_t holdOver_ = 0;
  int32_t holdOverPad_ = 0;
  int32_t leftContext_ = -1;
  double frameSize_ = 0;
  double interval_ = 0;
  double startOffsetMs_ = 0;

  TensorShape tensor_;
  int32_t samplesPerFrame_ = 0;
  int32_t startShift_ = 0;
};

}  // namespace vrn
