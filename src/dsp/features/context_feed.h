// Feeding a feature context frame by frame, through its ring. A vector lags its centre frame by the right context.
#pragma once

#include "core/collections/ring_buffer.h"
#include "dsp/features/feature_context.h"

namespace vrn {

enum class ContextFeedCode {
  Ok = 0,
  FrameSizeMismatch = 1,  // Or values of the other type.
  RingRefused = -1,       // Or there is no ring whose element is one frame.
  RingShort = -2,
  OpFailed = -3,
};

// A ring that suits the runtime. Give it to the runtime, and reset that.
RcPtr<Buffer> fcontextNewRing(const fcontextOb& context);

// Starts an utterance: the ring holds the left context, as zero frames.
void fcontextReset(fcontextOb& context);

struct ContextFeedResult {
  ContextFeedCode code;
  size_t written;  // The output size, or 0 while the window is filling and for a skipped vector.
};

// Adds one frame, and writes the vector that it completes to `out`, which has room for it. T is int16_t or float.
template <typename T>
ContextFeedResult fcontextAddFrame(fcontextOb& context, std::span<const T> frame, std::span<T> out, bool skip);

template <typename T>
ContextFeedResult fcontextPush(fcontextOb& context, std::span<const T> frame, std::span<T> out) {
  return fcontextAddFrame(context, frame, out, false);
}

// Adds frames of `frameDim` values and replaces `vectors` by those that they complete; by none on failure. A flush then
// adds zero frames until the last frame has had its vector. A stride counts from the first frame of each call.
ContextFeedCode fcontextUpdateS16(fcontextOb& context, std::span<const int16_t> frames, size_t frameDim, bool flush,
                                  Vector<int16_t>& vectors);
ContextFeedCode fcontextUpdateFloat(fcontextOb& context, std::span<const float> frames, size_t frameDim, bool flush,
                                    Vector<float>& vectors);

}  // namespace vrn
