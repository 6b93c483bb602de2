// The endpoint machine's view of single frames: their classes, and the levels that decide them.
#include "core/base/arithmetic.h"
#include "elements/vad/endpoint_machine.h"

namespace vrn {
namespace {

constexpr uint64_t kFramesForAMean = 7;
constexpr double kUsualSpeechOverNoise = 3500;

// The products are 64-bit, as a level times a Q12 weight can overflow 32 bits. A coefficient of
// 3072 keeps three quarters of the past: level 1000 and value 2000 give 1250. A coefficient of 0
// takes the value outright.
int32_t smooth(int32_t level, int32_t value, const EndpointConfig::Smoothing& smoothing) {
  const int64_t past = smoothing.coefficient;
  return wrap32((past * level + (kEndpointOne - past) * value) >> kEndpointQ);
}

// A value equal to either threshold is Uncertain.
FrameClass between(int64_t value, int64_t silence, int64_t speech) {
  if (value > speech) return FrameClass::Speech;
  return value < silence ? FrameClass::Quiet : FrameClass::Uncertain;
}

}  // namespace

FrameClass EndpointMachine::classify(int32_t value) const {
  if (frame_ < cues.skipTo) return FrameClass::Skipped;
  // This frame gets its class without a comparison, because `updateLevels` sets up primed levels
  // only after it. Without skipping, frame 0 lands here too, before any level exists.
  if (frame_ == cues.skipTo) return FrameClass::Quiet;
  if (config.kind == DetectorKind::Fixed) return between(value, config.silenceThreshold, config.speechThreshold);
  if (value < config.ignoreThreshold) return FrameClass::Quiet;
  if (config.kind == DetectorKind::Adaptive) {
    return config.primed ? between(value, primedSilence_, primedSpeech_) : compare(value, level_);
  }
  // The value itself counts only through the ignore threshold above; the class comes from the
  // short-term level against the long-term one.
  if (!config.primed) return compare(level_, longTermLevel_);
  return between(int64_t{level_} - primedSpeech_, config.silenceThreshold, config.speechThreshold);
}

FrameClass EndpointMachine::compare(int64_t value, int64_t level) const {
  const FrameClass found = between(value - level, config.silenceThreshold, config.speechThreshold);
  // Quiet and Uncertain can both turn into BelowFloor, but Speech cannot.
  return found != FrameClass::Speech && value - level < config.floorThreshold ? FrameClass::BelowFloor : found;
}

bool EndpointMachine::isPrimingDue() const {
  // With all cues at 0 the region is empty, so nothing is primed even at frame 0.
  return frame_ == cues.skipTo && cues.primingBegin < cues.primingEnd && cues.primingEnd <= cues.skipTo;
}

void EndpointMachine::updateLevels(int32_t value, FrameClass frameClass) {
  if (config.kind == DetectorKind::Adaptive) updateAdaptiveLevel(value, frameClass);
  if (config.kind == DetectorKind::TwoLevels) updateTwoLevels(value, frameClass);

  // The wait starts where the skipping ends.
  if (config.kind == DetectorKind::Fixed ? isPrimingDue() : frame_ == cues.skipTo) {
    utterance_.entries[utterance_.state] = frame_;
  }
}

// The level falls quickly and rises slowly, so that it stays with the background.
void EndpointMachine::updateAdaptiveLevel(int32_t value, FrameClass frameClass) {
  // Values under the ignore threshold count as the threshold, so near-silence cannot drag the
  // level far down.
  const int32_t audible = std::max(value, config.ignoreThreshold);
  if (frame_ == 0) level_ = value;
  if (frameClass == FrameClass::Skipped) {
    // Known speech feeds only its mean and must not raise the background level.
    if (isInPrimingRegion()) return utterance_.speech.add(value);
    utterance_.noise.add(value);
    // Skipped says nothing about loudness, so the frame is classed again here to choose how the
    // level follows it.
    frameClass = between(int64_t{audible} - level_, config.silenceThreshold, config.speechThreshold);
  } else if (frame_ == cues.skipTo) {
    if (isPrimingDue()) primeAdaptiveLevels();
    if (config.primed) level_ = value;
  }
  if (frameClass == FrameClass::Uncertain) return;
  level_ = smooth(level_, audible, frameClass == FrameClass::Speech ? config.longTerm : config.shortTerm);
}

// A mean over too few frames is replaced by a guess from the other.
void EndpointMachine::primeAdaptiveLevels() {
  const RunningMean& noise = utterance_.noise;
  const RunningMean& speech = utterance_.speech;
  const bool knowsNoise = noise.count >= kFramesForAMean;
  const bool knowsSpeech = speech.count >= kFramesForAMean;
  if (!knowsNoise && !knowsSpeech) return;
  // With only noise known, at mean 1000, thresholds of 1024 and 2048 (a quarter and a half in Q12)
  // give levels 1000 + 875 = 1875 and 1000 + 1750 = 2750.
  const double range = knowsNoise && knowsSpeech ? speech.mean - noise.mean : kUsualSpeechOverNoise;
  const double base = knowsNoise ? noise.mean : speech.mean - kUsualSpeechOverNoise;
  primedSilence_ = saturate32(range * config.silenceThreshold / kEndpointOne + base);
  primedSpeech_ = saturate32(range * config.speechThreshold / kEndpointOne + base);
}

void EndpointMachine::updateTwoLevels(int32_t value, FrameClass frameClass) {
  if (frame_ < config.longTerm.span) utterance_.longTerm.add(value);
  const auto follow = [&](int32_t& level, const EndpointConfig::Smoothing& smoothing) {
    // Both levels start from the same mean, which already includes this frame, and each begins
    // smoothing once its own span is over.
    level = frame_ < smoothing.span ? saturate32(utterance_.longTerm.mean) : smooth(level, value, smoothing);
  };
  follow(longTermLevel_, config.longTerm);
  follow(level_, config.shortTerm);

  if (frameClass == FrameClass::Skipped) (isInPrimingRegion() ? utterance_.speech : utterance_.noise).add(value);
  if (isPrimingDue()) {
    primedSpeech_ = saturate32(utterance_.speech.mean);
    primedSilence_ = saturate32(utterance_.noise.mean);
  }
  if (config.primed && frameClass == FrameClass::Speech) primedSpeech_ = smooth(primedSpeech_, value, config.longTerm);
}

}  // namespace vrn
