// The stored definition of a feature context: a window of frames, and the operations that turn it into one vector.
#pragma once

#include "core/container/description.h"

namespace vrn {

enum class ContextOpType : uint32_t {
  DeltaAccel,    // 9 frames to 3: the centre, its delta and its acceleration.
  KeepFrames,    // The frames whose bit is set in `arg`.
  KeepElements,  // Of every frame, the elements whose bit is set in `arg`.
  Average,       // To 3 frames: frame `arg`, the mean of those before it, the mean of those after it.
  Delta5,        // 5 frames to 2: the centre and its delta.
  Stride,        // As the last operation, keeps every `arg`-th vector; elsewhere it does nothing.
};

struct fcontextOp {
  ContextOpType type;
  uint32_t elements;  // The shape after this operation.
  uint32_t frames;
  uint64_t arg;
};
VRN_RECORD(fcontextOp, "fcontext/pipe",
           VRN_FIELD(type),
           VRN_FIELD(elements),
           VRN_FIELD(frames),
           VRN_FIELD(arg));

struct fcontextObC {
  uint32_t frameSize;
  uint32_t leftContext;
  uint32_t rightContext;  // Also the delay, in frames.
  uint32_t maxSize;       // The most elements that the window has at any stage.
  uint32_t opCount;
  fcontextOp* ops;
};
VRN_RECORD(fcontextObC, "fcontext/def",
           VRN_FIELD(frameSize),
           VRN_FIELD(leftContext),
           VRN_FIELD(rightContext),
           VRN_FIELD(maxSize),
           VRN_FIELD(opCount),
           VRN_ARRAY(ops, opCount));

}  // namespace vrn
