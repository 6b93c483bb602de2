// Feature contexts: each output vector is a window of consecutive frames, passed through a list of operations.
//
// A definition is built once and can then be shared. A runtime is used in one of two ways. Either its caller fills the
// buffer with a whole window and calls fcontextApplyOps, or it is given a ring and fed frame by frame
// (context_feed.h).
#pragma once

#include <cstddef>

#include "core/base/memory.h"
#include "core/container/record.h"
#include "core/records/feature_context.h"

namespace vrn {

struct Buffer;

// Why an operation does not fit the window that reaches it.
enum class ContextOpCode {
  Ok = 0,
  DeltaAccel = -1,
  KeepFrames = -2,
  KeepElements = -3,
  Average = -4,
  Delta5 = -5,
  Stride = -6,
  OutOfRange = -98,
  Unsupported = -99,
};

const char* fcontextErrorText(ContextOpCode code);

struct WindowShape {
  uint32_t frames;
  uint32_t elements;  // Per frame.

  size_t size() const { return size_t{frames} * elements; }
  bool operator==(const WindowShape&) const = default;
};

// Definitions.

// Null if the window is empty, or has more elements than 32 bits can count.
RecordPtr<fcontextObC> fcontextDefCreate(uint64_t frameSize, uint64_t left, uint64_t right);

// A refused operation leaves the definition as it was.
ContextOpCode fcontextDefAddOp(fcontextObC& definition, ContextOpType type, uint64_t arg);

// The output shape as the definition records it. A runtime's has been checked.
uint32_t fcontextDefGetOutputFrames(const fcontextObC& definition);
uint32_t fcontextDefGetOutputFrameDim(const fcontextObC& definition);

// Runtimes.

struct fcontextOb {
  const fcontextObC& definition;
  WindowShape window;
  WindowShape output;   // After the last operation that is sound.
  ContextOpCode fault;  // Of the first operation that is not.
  Vector<float> floats;
  Vector<int16_t> shorts;  // Whichever of the two is not empty holds one window.
  Buffer* ring;
};

// The definition and the ring are borrowed. Null if the window is empty or too large to hold. A definition with a
// faulty operation still gives a runtime, whose fcontextApplyOps reports the fault.
Owned<fcontextOb> fcontextCreate(const fcontextObC& definition, bool isFloat, Buffer* ring = nullptr);

// Turns the window in the buffer into the output vector at its front.
ContextOpCode fcontextApplyOps(fcontextOb& context);

inline bool fcontextIsFloat(const fcontextOb& context) { return !context.floats.empty(); }

// The buffer: as the runtime's own type of value, or as bytes.
template <typename T = std::byte>
std::span<T> fcontextGetBuffer(fcontextOb& context) {
  if constexpr (std::is_same_v<T, float>) {
    return context.floats;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return context.shorts;
  } else {
    return fcontextIsFloat(context) ? std::as_writable_bytes(std::span(context.floats))
                                    : std::as_writable_bytes(std::span(context.shorts));
  }
}

inline size_t fcontextGetWindowFrames(const fcontextOb& context) { return context.window.frames; }
inline size_t fcontextGetFrameDim(const fcontextOb& context) { return context.window.elements; }
inline size_t fcontextGetWindowSize(const fcontextOb& context) { return context.window.size(); }
inline size_t fcontextGetMaxSize(const fcontextOb& context) { return context.window.size(); }  // No operation grows it.
inline size_t fcontextGetOutputFrames(const fcontextOb& context) { return context.output.frames; }
inline size_t fcontextGetOutputFrameDim(const fcontextOb& context) { return context.output.elements; }
inline size_t fcontextGetOutputSize(const fcontextOb& context) { return context.output.size(); }
inline size_t fcontextGetLeftContext(const fcontextOb& context) { return context.definition.leftContext; }
inline size_t fcontextGetRightContext(const fcontextOb& context) { return context.definition.rightContext; }
inline size_t fcontextGetNumOps(const fcontextOb& context) { return context.definition.opCount; }
inline Buffer* fcontextGetRing(const fcontextOb& context) { return context.ring; }
inline void fcontextSetRing(fcontextOb& context, Buffer* ring) { context.ring = ring; }

// Null past the last one.
inline const fcontextOp* fcontextGetOp(const fcontextOb& context, size_t index) {
  return index < context.definition.opCount ? &context.definition.ops[index] : nullptr;
}

}  // namespace vrn
