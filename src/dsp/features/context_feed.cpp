/*
 * Slides a window over incoming frames by means of a ring whose element is one whole frame. Each
 * added frame goes into the ring; once the window is full, it is copied out, the operations run on
 * the copy, and the oldest frame is dropped. The update functions repeat this over many frames,
 * with stride and flush on top. A reset has to come before each new utterance.
 */
#include "dsp/features/context_feed.h"

#include <algorithm>

#include "core/base/arithmetic.h"
#include "dsp/features/messages.h"

namespace vrn {
namespace {

size_t frameBytes(const fcontextOb& context) {
  return context.window.elements * (fcontextIsFloat(context) ? sizeof(float) : sizeof(int16_t));
}

bool hasRing(const fcontextOb& context) {
  return context.ring && bufferGetElementSize(*context.ring) == frameBytes(context);
}

// Only a Stride in last place counts; elsewhere it has no effect. A faulty context gives 1, so a
// refused argument of 0 never reaches the modulo in update.
size_t strideOf(const fcontextOb& context) {
  const fcontextOp* last = fcontextGetOp(context, fcontextGetNumOps(context) - 1);
  return context.fault == ContextOpCode::Ok && last && last->type == ContextOpType::Stride ? last->arg : 1;
}

template <typename T>
ContextFeedCode update(fcontextOb& context, std::span<const T> frames, size_t frameDim, bool flush,
                       Vector<T>& vectors) {
  vectors.clear();
  // Also keeps 0 out of the division below, as a runtime's frame size is never 0.
  if (frameDim != fcontextGetFrameDim(context)) {
    feature_messages::frameSizeMismatch(frameDim, fcontextGetFrameDim(context));
    return ContextFeedCode::FrameSizeMismatch;
  }

  const size_t stride = strideOf(context);
  const size_t count = frames.size() / frameDim;
  // After a reset, with a right context of 2, 5 frames make 7 additions: the first 2 complete
  // nothing and the other 5 give one vector each.
  const size_t total = count + (flush ? fcontextGetRightContext(context) : 0);
  const Vector<T> zeroFrame(frameDim);
  Vector<T> vector(fcontextGetOutputSize(context));
  vectors.reserve(divideRoundingUp(count, stride) * vector.size());
  for (size_t i = 0; i < total; ++i) {
    const std::span<const T> frame = i < count ? frames.subspan(i * frameDim, frameDim) : zeroFrame;
    const auto [code, written] = fcontextAddFrame<T>(context, frame, vector, i % stride != 0);
    if (code != ContextFeedCode::Ok) {
      vectors = Vector<T>();
      return code;
    }
    vectors.insert(vectors.end(), vector.data(), vector.data() + written);
  }
  return ContextFeedCode::Ok;
}

}  // namespace

RcPtr<Buffer> fcontextNewRing(const fcontextOb& context) {
  return bufferNew(context.window.frames, frameBytes(context), 1, BUFFER_OVERWRITE);
}

void fcontextReset(fcontextOb& context) {
  if (!hasRing(context)) return;
  bufferReset(*context.ring);
  // The window buffer serves as the zero frame. Its contents are free to go, because
  // fcontextAddFrame refills it before use.
  const auto zeroFrame = fcontextGetBuffer(context).first(frameBytes(context));
  std::ranges::fill(zeroFrame, std::byte{0});
  for (size_t i = 0; i < fcontextGetLeftContext(context); ++i) bufferWrite(*context.ring, zeroFrame.data(), 1);
}

template <typename T>
ContextFeedResult fcontextAddFrame(fcontextOb& context, std::span<const T> frame, std::span<T> out, bool skip) {
  const std::span<T> window = fcontextGetBuffer<T>(context);
  const size_t frames = context.window.frames;
  if (window.empty() || frame.size() != context.window.elements) return {ContextFeedCode::FrameSizeMismatch, 0};
  if (!hasRing(context) || bufferWrite(*context.ring, frame.data(), 1) != 1) return {ContextFeedCode::RingRefused, 0};
  // Too few frames written so far is the normal start of an utterance. Enough written but too few
  // held is an error, so this test comes first.
  if (bufferGetWriteCount(*context.ring) < frames) return {ContextFeedCode::Ok, 0};
  if (bufferGetCount(*context.ring) < frames) return {ContextFeedCode::RingShort, 0};
  // A fault shows only once the window is full. Past this point fcontextApplyOps cannot refuse, so
  // its result is not looked at.
  if (context.fault != ContextOpCode::Ok) return {ContextFeedCode::OpFailed, 0};

  const size_t written = skip ? 0 : fcontextGetOutputSize(context);
  if (!skip) {
    // A copy, because the operations overwrite their window while the next one still needs all but
    // the oldest of these frames.
    bufferPeek(window.data(), *context.ring, 0, frames);
    fcontextApplyOps(context);
    std::ranges::copy(window.first(written), out.begin());
  }
  // Done for skipped vectors too: a window of 4 goes back to 3 held frames, and the next addition
  // fills it again.
  bufferConsume(*context.ring, 1);
  return {ContextFeedCode::Ok, written};
}

// The template's body is visible only here, so other sources link against these two instances.
template ContextFeedResult fcontextAddFrame(fcontextOb&, std::span<const int16_t>, std::span<int16_t>, bool);
template ContextFeedResult fcontextAddFrame(fcontextOb&, std::span<const float>, std::span<float>, bool);

ContextFeedCode fcontextUpdateS16(fcontextOb& context, std::span<const int16_t> frames, size_t frameDim, bool flush,
                                  Vector<int16_t>& vectors) {
  return update(context, frames, frameDim, flush, vectors);
}

ContextFeedCode fcontextUpdateFloat(fcontextOb& context, std::span<const float> frames, size_t frameDim, bool flush,
                                    Vector<float>& vectors) {
  return update(context, frames, frameDim, flush, vectors);
}

}  // namespace vrn
