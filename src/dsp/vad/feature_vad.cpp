#include "dsp/vad/feature_vad.h"

#include "core/base/arithmetic.h"

namespace vrn {

Owned<FeatureVad> featureVadCreate(size_t sampleRate, int mode) {
  constexpr size_t kFramesPerSecond = 100;
  auto vad = makeOwned<FeatureVad>();
  vad->sampleRate = sampleRate;
  vad->mode = mode;
  vad->frame.resize(std::max<size_t>(sampleRate / kFramesPerSecond, 1));
  featureVadReset(*vad);
  return vad;
}

void featureVadReset(FeatureVad& vad) {
  vadCoreInit(vad.core);
  vadCoreSetMode(vad.core, vad.mode);
  vad.pending = 0;
  vad.previousSample = 0;
}

VadDecision featureVadProcess(FeatureVad& vad, std::span<const int16_t> samples, float preEmphasis) {
  VadDecision decision = VadDecision::None;
  for (const int16_t sample : samples) {
    const float previous = std::exchange(vad.previousSample, sample);
    vad.frame[vad.pending++] = wrappingSub(sample, wrap16(saturate32(previous * preEmphasis)));
    if (vad.pending == vad.frame.size()) {
      decision = vadCoreProcess(vad.core, vad.sampleRate, vad.frame);
      vad.pending = 0;
    }
  }
  return decision;
}

}  // namespace vrn
