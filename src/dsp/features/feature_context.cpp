/*
 * Defines a window of frames with a chain of operations on it, and makes runtimes that carry the
 * chain out. Each operation is stored with the shape it leaves, so the next one is checked against
 * that record. Since a definition may also come from a stored model, fcontextCreate works out
 * every shape again before it trusts the record. A disagreement becomes the runtime's fault, which
 * fcontextApplyOps reports instead of running anything.
 */
#include "dsp/features/feature_context.h"

#include <optional>

#include "dsp/features/context_ops.h"

namespace vrn {
namespace {

// Far beyond any net's input. It keeps a few bytes of a damaged model from asking for gigabytes.
constexpr size_t kMaxRuntimeWindowSize = size_t{1} << 26;

std::optional<WindowShape> windowShape(uint64_t frameSize, uint64_t left, uint64_t right) {
  // With each part within 32 bits, the 64-bit sum below cannot wrap.
  if (frameSize == 0 || std::max({frameSize, left, right}) > UINT32_MAX) return std::nullopt;
  const uint64_t frames = left + right + 1;
  // Keeps the number of values within 32 bits: frames of 40 with 10 to the left and 5 to the right
  // make 16 frames and 640 values.
  if (frames > UINT32_MAX / frameSize) return std::nullopt;
  return WindowShape{static_cast<uint32_t>(frames), static_cast<uint32_t>(frameSize)};
}

WindowShape recordedOutputShape(const fcontextObC& definition) {
  // With no operations the output is the whole window.
  if (definition.opCount == 0) return {definition.leftContext + definition.rightContext + 1, definition.frameSize};
  const fcontextOp& last = definition.ops[definition.opCount - 1];
  return {last.frames, last.elements};
}

// The shape that an operation leaves; none if it does not fit.
std::optional<WindowShape> shapeAfter(WindowShape shape, ContextOpType type, uint64_t arg) {
  const auto shapeIf = [](bool fits, uint32_t frames, uint32_t elements) {
    return fits ? std::optional(WindowShape{frames, elements}) : std::nullopt;
  };
  // The highest bit set has to name an existing frame or element: mask 0b1001 needs at least 4 and
  // keeps 2. An empty mask would leave nothing and is refused.
  const auto selectsAmong = [&](uint64_t count) { return arg != 0 && uint64_t(std::bit_width(arg)) <= count; };
  switch (type) {
    case ContextOpType::DeltaAccel:
      return shapeIf(shape.frames == kDeltaAccelFrames, 3, shape.elements);
    case ContextOpType::KeepFrames:
      return shapeIf(selectsAmong(shape.frames), std::popcount(arg), shape.elements);
    case ContextOpType::KeepElements:
      return shapeIf(selectsAmong(shape.elements), shape.frames, std::popcount(arg));
    case ContextOpType::Average:
      // The centre needs a frame on each side, or a mean would divide by 0: of 5 frames, 1 to 3
      // qualify. Testing for 2 frames first keeps the subtraction from wrapping.
      return shapeIf(arg >= 1 && shape.frames >= 2 && arg <= shape.frames - 2, 3, shape.elements);
    case ContextOpType::Delta5:
      return shapeIf(shape.frames == kDelta5Frames, 2, shape.elements);
    case ContextOpType::Stride:
      // Leaves the shape alone, since skipping vectors is up to the code that feeds the frames.
      return shapeIf(arg >= 2, shape.frames, shape.elements);
  }
  // Reached by a type outside the enumeration, which a stored definition can hold.
  return std::nullopt;
}

// The codes count down from -1 in the order of the types.
ContextOpCode refusalOf(ContextOpType type) {
  if (type > ContextOpType::Stride) return ContextOpCode::Unsupported;
  return static_cast<ContextOpCode>(-1 - static_cast<int>(type));
}

template <typename T>
void runOp(const fcontextOp& op, std::span<T> window, size_t dim) {
  switch (op.type) {
    case ContextOpType::DeltaAccel:
      return fcontextDeltaAccel(window, dim);
    case ContextOpType::KeepFrames:
      return fcontextKeepFrames(window, dim, op.arg);
    case ContextOpType::KeepElements:
      return fcontextKeepElements(window, dim, op.arg);
    case ContextOpType::Average:
      return fcontextAverage(window, dim, op.arg);
    case ContextOpType::Delta5:
      return fcontextDelta5(window, dim);
    case ContextOpType::Stride:
      return;
  }
}

template <typename T>
void runOps(fcontextOb& context) {
  WindowShape shape = context.window;
  // Each operation reads just what the one before left at the front. From 9 frames of 40,
  // DeltaAccel leaves 120 values, and KeepFrames with mask 0b101 then leaves 80. The recorded
  // shapes serve here because fcontextCreate has compared them.
  for (const fcontextOp& op : std::span(context.definition.ops, context.definition.opCount)) {
    runOp(op, fcontextGetBuffer<T>(context).first(shape.size()), shape.elements);
    shape = {op.frames, op.elements};
  }
}

}  // namespace

const char* fcontextErrorText(ContextOpCode code) {
  switch (code) {
    case ContextOpCode::DeltaAccel:
      return "delta-delta";
    case ContextOpCode::KeepFrames:
      return "subframes";
    case ContextOpCode::KeepElements:
      return "subfeatures";
    case ContextOpCode::Average:
      return "average2";
    case ContextOpCode::OutOfRange:
      return "argument out of range";
    case ContextOpCode::Unsupported:
      return "not supported";
    default:
      return "unknown error code";
  }
}

RecordPtr<fcontextObC> fcontextDefCreate(uint64_t frameSize, uint64_t left, uint64_t right) {
  const auto window = windowShape(frameSize, left, right);
  if (!window) return nullptr;
  auto definition = newRecord<fcontextObC>();
  definition->frameSize = window->elements;
  definition->leftContext = static_cast<uint32_t>(left);
  definition->rightContext = static_cast<uint32_t>(right);
  definition->maxSize = static_cast<uint32_t>(window->size());
  return definition;
}

ContextOpCode fcontextDefAddOp(fcontextObC& definition, ContextOpType type, uint64_t arg) {
  const auto shape = shapeAfter(recordedOutputShape(definition), type, arg);
  // A refusal leaves the definition as it was.
  if (!shape) return refusalOf(type);
  if (shape->size() > UINT32_MAX) return ContextOpCode::OutOfRange;
  const auto ops = resizeArray(definition.ops, definition.opCount, size_t{definition.opCount} + 1);
  // The stored order is elements before frames, the reverse of WindowShape.
  ops.back() = {type, shape->elements, shape->frames, arg};
  definition.maxSize = std::max(definition.maxSize, static_cast<uint32_t>(shape->size()));
  return ContextOpCode::Ok;
}

uint32_t fcontextDefGetOutputFrames(const fcontextObC& definition) { return recordedOutputShape(definition).frames; }

uint32_t fcontextDefGetOutputFrameDim(const fcontextObC& definition) {
  return recordedOutputShape(definition).elements;
}

Owned<fcontextOb> fcontextCreate(const fcontextObC& definition, bool isFloat, Buffer* ring) {
  const auto window = windowShape(definition.frameSize, definition.leftContext, definition.rightContext);
  // The limit of 2^26 values comes to 256 MiB as floats.
  if (!window || window->size() > kMaxRuntimeWindowSize) return nullptr;
  if (definition.opCount != 0 && !definition.ops) return nullptr;

  fcontextOb context{.definition = definition, .window = *window, .output = *window, .ring = ring};
  for (const fcontextOp& op : std::span(definition.ops, definition.opCount)) {
    const WindowShape recorded{op.frames, op.elements};
    // True both for an operation that does not fit and for a recorded shape that differs. The
    // runtime is still made, with its output at the last good shape and the fault set.
    if (shapeAfter(context.output, op.type, op.arg) != recorded) {
      context.fault = refusalOf(op.type);
      break;
    }
    context.output = recorded;
  }
  // Only the vector of the chosen type gets room. The first window's size is enough for the whole
  // chain, because no operation enlarges its input.
  context.floats.resize(isFloat ? window->size() : 0);
  context.shorts.resize(isFloat ? 0 : window->size());
  return makeOwned<fcontextOb>(std::move(context));
}

ContextOpCode fcontextApplyOps(fcontextOb& context) {
  // The operations overwrite the buffer, so it has to be filled with a new window before each
  // call.
  if (context.fault != ContextOpCode::Ok) return context.fault;
  fcontextIsFloat(context) ? runOps<float>(context) : runOps<int16_t>(context);
  return ContextOpCode::Ok;
}

}  // namespace vrn
