// Cuts a stream of samples, which arrives in pieces of any size, into overlapping frames.
//
// A frame is handed out as the sample before the window, which pre-emphasis needs, and then the window.
#pragma once

#include <algorithm>

#include "core/base/memory.h"
#include "dsp/features/frame_geometry.h"

namespace vrn {

class SampleWindow {
 public:
  // The geometry is valid.
  explicit SampleWindow(FrameGeometry geometry) : geometry_(geometry), frame_(1 + geometry.windowLength) {}

  void reset() {
    frame_[0] = 0;
    held_ = 0;
    started_ = false;
  }

  // How many frames `sampleCount` more samples complete.
  size_t framesFor(size_t sampleCount) const {
    return (std::max(held_ + sampleCount, geometry_.overlap()) - geometry_.overlap()) / geometry_.shift;
  }

  // How many frames a flush after those samples adds.
  size_t flushFramesFor(size_t sampleCount) const {
    const size_t frames = framesFor(sampleCount);
    if (!started_ && frames == 0) return 0;
    return divideRoundingUp(held_ + sampleCount - frames * geometry_.shift, geometry_.shift);
  }

  // Takes all the samples, and calls onFrame(std::span<const int16_t>) for each frame that they complete.
  template <typename OnFrame>
  void feed(std::span<const int16_t> samples, OnFrame&& onFrame) {
    while (!samples.empty()) {
      const size_t count = std::min(samples.size(), geometry_.windowLength - held_);
      std::copy_n(samples.data(), count, &frame_[1 + held_]);
      samples = samples.subspan(count);
      held_ += count;
      if (held_ == geometry_.windowLength) handOut(onFrame);
    }
  }

  // Hands out, padded with zeros, every frame that starts among the held samples. A stream that never filled a window
  // has none.
  template <typename OnFrame>
  void flush(OnFrame&& onFrame) {
    while (started_ && held_ > 0) {
      std::ranges::fill(std::span(frame_).subspan(1 + held_), 0);
      handOut(onFrame);
    }
  }

 private:
  template <typename OnFrame>
  void handOut(OnFrame& onFrame) {
    onFrame(std::span<const int16_t>(frame_));
    std::ranges::copy(std::span(frame_).subspan(geometry_.shift), frame_.begin());
    held_ -= std::min(held_, geometry_.shift);
    started_ = true;
  }

  FrameGeometry geometry_;
  Vector<int16_t> frame_;
  size_t held_ = 0;  // Samples in the window.
  bool started_ = false;
};

}  // namespace vrn
