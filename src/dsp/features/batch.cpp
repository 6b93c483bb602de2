/*
 * Turns a recording into context vectors by running it through a front end and then a feature
 * context. featuresInContext settles which of each to use, the caller's or a temporary one, and
 * primeAndRun makes one or three passes over the samples. Front end and context carry state
 * between passes, so the order of runs and resets matters.
 */
#include "dsp/features/batch.h"

#include "dsp/features/context_feed.h"
#include "dsp/features/messages.h"

namespace vrn {
namespace {

std::optional<FeatureBatch> runThroughContext(FrontEnd& frontEnd, fcontextOb& context,
                                              std::span<const int16_t> samples) {
  FeatureBatch frames = collectFrames(frontEnd, samples, false);
  FeatureBatch vectors{.dimension = fcontextGetOutputSize(context), .energies = std::move(frames.energies)};
  // Too short a recording is no failure: the batch keeps its dimension and has no frames.
  if (frames.values.empty()) return vectors;
  // The front end is not flushed but the context is, so the last frames also get vectors, with
  // zero frames as their right context.
  if (fcontextUpdateS16(context, frames.values, frames.dimension, true, vectors.values) != ContextFeedCode::Ok) {
    return std::nullopt;
  }
  // A stride is what this refuses: without right context, 10 frames at stride 2 give 5 vectors,
  // which no longer pair with 10 energies.
  if (const size_t count = vectors.values.size() / vectors.dimension; count != vectors.frameCount()) {
    feature_messages::frameCountMismatch(count, vectors.frameCount());
    return std::nullopt;
  }
  fcontextReset(context);
  return vectors;
}

std::optional<FeatureBatch> primeAndRun(FrontEnd& frontEnd, fcontextOb& context, Priming priming,
                                        std::span<const int16_t> samples) {
  if (priming == Priming::Prime) {
    constexpr int kPrimingRuns = 2;
    for (int run = 0; run < kPrimingRuns; ++run) {
      if (!runThroughContext(frontEnd, context, samples)) return std::nullopt;
    }
    frontEnd.reset(ResetDepth::Partial);
  }
  auto batch = runThroughContext(frontEnd, context, samples);
  frontEnd.reset(ResetDepth::Full);
  return batch;
}

}  // namespace

FeatureBatch collectFrames(FrontEnd& frontEnd, std::span<const int16_t> samples, bool flush) {
  // Asked before the update, because the answer depends on samples that the front end already
  // holds.
  const size_t count = frontEnd.framesFor(samples.size(), flush);
  FeatureBatch batch{frontEnd.dimension(), Vector<int16_t>(count * frontEnd.dimension()), Vector<int16_t>(count)};
  frontEnd.update(samples, {batch.values, batch.energies}, flush);
  return batch;
}

FrontEnd* batchFrontEnd(FrontEnd* given, FrontEndFactory create, Owned<FrontEnd>& temporary) {
  if (given) {
    given->reset(ResetDepth::Full);
    return given;
  }
  temporary = create();
  if (!temporary) feature_messages::frontEndNotMade();
  return temporary.get();
}

std::optional<FeatureBatch> featuresInContext(FrontEnd* given, FrontEndFactory create, ContextSource context,
                                              Priming priming, std::span<const int16_t> samples) {
  if (!given && !create) {
    feature_messages::noFrontEndOrDefinition();
    return std::nullopt;
  }
  if (!context.runtime && !context.definition) {
    feature_messages::noContextOrDefinition();
    return std::nullopt;
  }
  // Declared out here so that a temporary front end lives until the runs are over.
  Owned<FrontEnd> temporary;
  FrontEnd* frontEnd = batchFrontEnd(given, create, temporary);
  if (!frontEnd) return std::nullopt;
  if (context.runtime) return primeAndRun(*frontEnd, *context.runtime, priming, samples);

  const Owned<fcontextOb> runtime = fcontextCreate(*context.definition, false);
  if (!runtime) return std::nullopt;
  const RcPtr<Buffer> ring = fcontextNewRing(*runtime);
  // The ring is sized from the runtime, and fcontextReset does nothing until a suitable ring is
  // set, so these steps keep their order.
  fcontextSetRing(*runtime, ring.get());
  fcontextReset(*runtime);
  return primeAndRun(*frontEnd, *runtime, priming, samples);
}

}  // namespace vrn
