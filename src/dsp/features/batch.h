// The features of a whole recording in one call. Failures are explained on standard output.
#pragma once

#include <optional>

#include "core/base/function_ref.h"
#include "core/base/memory.h"
#include "dsp/features/feature_context.h"
#include "dsp/features/front_end.h"

namespace vrn {

struct FeatureBatch {
  size_t dimension = 0;
  Vector<int16_t> values;    // Frame after frame.
  Vector<int16_t> energies;  // One for each frame.

  size_t frameCount() const { return energies.size(); }
  std::span<const int16_t> frame(size_t index) const { return std::span(values).subspan(index * dimension, dimension); }
};

// One update, with room for all that it gives.
FeatureBatch collectFrames(FrontEnd& frontEnd, std::span<const int16_t> samples, bool flush);

// Priming runs the recording through twice beforehand, so that running means start from its own.
enum class Priming : bool { None, Prime };

// A feature context to pass frames through: a 16-bit runtime that has its ring and has been reset, or else the
// definition of a temporary one. It has to give one vector for each frame.
struct ContextSource {
  fcontextOb* runtime = nullptr;
  const fcontextObC* definition = nullptr;
};

using FrontEndFactory = FunctionRef<Owned<FrontEnd>()>;

// The context vectors of the frames that fit into a recording. The front end is `given`, which is fully reset before
// and after, or else a temporary one from `create`, which is empty when there are no constants to make one from.
std::optional<FeatureBatch> featuresInContext(FrontEnd* given, FrontEndFactory create, ContextSource context,
                                              Priming priming, std::span<const int16_t> samples);

// `given`, or else a new front end that `temporary` then owns; in either case fully reset. Null if it cannot be made.
FrontEnd* batchFrontEnd(FrontEnd* given, FrontEndFactory create, Owned<FrontEnd>& temporary);

}  // namespace vrn
