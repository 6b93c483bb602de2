// The feature frames that a task's front end and context definition give a whole recording, as the pipeline gives
// them to a net: a context window around every frame of the front end, with zero frames beyond either end.
#include <algorithm>

#include "dsp/features/batch.h"
#include "dsp/features/fbank.h"
#include "dsp/features/feature_context.h"
#include "dsp/features/mfcc.h"
#include "dsp/features/pmvdr.h"
#include "task/data/feature_object.h"

namespace vrn {
namespace {

// The integer front ends that a feature object can hold, the first held in this order.
Owned<FrontEnd> frontEndOf(const FeatureObC5& object) {
  if (object.mfccCount != 0 && object.mfcc) return imfccddCreateOb(object.mfcc[0]);
  if (object.pmvdrCount != 0 && object.pmvdr) return pmvdrCreateOb(object.pmvdr[0]);
  if (object.fbankCount != 0 && object.fbank) return fbankCreateOb(object.fbank[0]);
  return nullptr;
}

AdaptRC applyContext(adaptObject* adapt, const fcontextObC& definition, const FeatureBatch& batch,
                     FeatureFrames& frames) {
  const Owned<fcontextOb> context = fcontextCreate(definition, false);
  if (!context || context->window.elements != batch.dimension) {
    return Adapt_fail(adapt, kAdaptInternal, "adaptSpeech_getFeatsC: context definition does not fit the features");
  }
  const size_t frameCount = batch.values.size() / std::max<size_t>(batch.dimension, 1);
  const size_t dimension = batch.dimension;
  const std::span<int16_t> window(context->shorts.data(), context->window.size());
  frames.dimension = static_cast<uint16_t>(context->output.size());
  frames.values.resize(frameCount * frames.dimension);
  for (size_t frame = 0; frame < frameCount; ++frame) {
    std::ranges::fill(window, 0);
    for (size_t slot = 0; slot < context->window.frames; ++slot) {
      const ptrdiff_t source = static_cast<ptrdiff_t>(frame + slot) - static_cast<ptrdiff_t>(definition.leftContext);
      if (source < 0 || static_cast<size_t>(source) >= frameCount) continue;
      std::ranges::copy(batch.frame(static_cast<size_t>(source)), window.begin() + slot * dimension);
    }
    const ContextOpCode code = fcontextApplyOps(*context);
    if (code != ContextOpCode::Ok) {
      return Adapt_fail(adapt, kAdaptInternal, "adaptSpeech_getFeatsC: %s", fcontextErrorText(code));
    }
    std::copy_n(window.begin(), frames.dimension, frames.values.begin() + frame * frames.dimension);
  }
  frames.frameCount = static_cast<uint32_t>(frameCount);
  return kAdaptOk;
}

}  // namespace

AdaptRC adaptSpeech_getFeatsC(adaptObject* adapt, const FeatureObC5& object, std::span<const int16_t> samples,
                              FeatureFrames& frames) {
  return featureFramesOf(adapt, object, samples, Priming::None, frames);
}

AdaptRC featureFramesOf(adaptObject* adapt, const FeatureObC5& object, std::span<const int16_t> samples,
                        Priming priming, FeatureFrames& frames) {
  frames = {};
  if ((object.pmvdrFloatCount != 0 && object.pmvdrFloat) || object.modfeatureCount != 0) {
    return Adapt_fail(adapt, kAdaptUnsupported,
                      "adaptSpeech_getFeatsC: float PMVDR and modfeature front ends are not supported");
  }
  const Owned<FrontEnd> frontEnd = frontEndOf(object);
  if (!frontEnd) return Adapt_fail(adapt, kAdaptMissing, "adaptSpeech_getFeatsC: feature object has no front end");
  if (priming == Priming::Prime) {
    // Two runs over the recording let the front end's running means start from the recording's own.
    for (int run = 0; run < 2; ++run) collectFrames(*frontEnd, samples, false);
    frontEnd->reset(ResetDepth::Partial);
  }
  FeatureBatch batch = collectFrames(*frontEnd, samples, true);
  frames.energies = std::move(batch.energies);
  if (object.contextCount != 0 && object.context) return applyContext(adapt, object.context[0], batch, frames);
  frames.values = std::move(batch.values);
  frames.frameCount = static_cast<uint32_t>(frames.energies.size());
  frames.dimension = static_cast<uint16_t>(batch.dimension);
  return kAdaptOk;
}

}  // namespace vrn
