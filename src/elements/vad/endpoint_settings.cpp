/*
 * Keeps durations in milliseconds as they were set, and derives the machine's frame counts from
 * them again whenever one changes. At init, `applySettings` checks the frame size and rate,
 * converts, checks the resulting counts and then fits the output and the history buffer to them.
 * Later changes to settings that bear on the history repeat the conversion and the fitting, and
 * are undone if the fitting fails. Cues go straight into the machine, counted from its current
 * frame; one given in time or samples is dropped while the units it needs are unknown.
 */
#include "elements/vad/endpoint_settings.h"

#include <cmath>

namespace vrn {
namespace {

// These stand in only for a setting that is absent; an explicit 0 stays 0.
constexpr int32_t kDefaultShortTermMs = 60;
constexpr int32_t kDefaultLongTermMs = 700;

struct Mode {
  std::string_view name;
  DetectorKind kind;
  bool primed = false;
  bool continuous = false;
};

constexpr Mode kModes[] = {
    {"auto", DetectorKind::Adaptive},
    {"auto:1", DetectorKind::TwoLevels},
    {"dnn:0", DetectorKind::Fixed},
    {.name = "dnn:1", .kind = DetectorKind::Fixed, .continuous = true},
    {.name = "primed", .kind = DetectorKind::Adaptive, .primed = true},
    {.name = "primed:1", .kind = DetectorKind::TwoLevels, .primed = true},
};

}  // namespace

Status EndpointSettings::setMode(const std::optional<String>& name) {
  if (!name) return DataFlowRC::Ok;
  const Mode* mode = std::ranges::find(kModes, std::string_view(*name), &Mode::name);
  if (mode == std::end(kModes)) {
    return fail(DataFlowRC::InvalidArgument,
                R"(%s must be "auto", "auto:1", "dnn:0", "dnn:1", "primed", or "primed:1", not "%s")",
                keyName(Key::Mode), name->c_str());
  }
  // Thresholds already stored keep the scale of the kind they were read under, so a switch to or
  // from Fixed needs them set again after it.
  machine_.config.kind = mode->kind;
  machine_.config.primed = mode->primed;
  machine_.config.continuous = mode->continuous;
  return DataFlowRC::Ok;
}

void EndpointSettings::skipMs(double ms) {
  if (frameMs_ != 0) skipFrames(framesIn(ms));
}

void EndpointSettings::setSpeechEnd(double sample) {
  // Kept even when the cue cannot be placed yet.
  speechEndSample_ = sample;
  placeCue(machine_.cues.primingEnd, sample);
}

void EndpointSettings::placeCue(uint64_t& cue, double samplesAhead) {
  if (frameMs_ == 0 || sampleRate_ == 0) return;
  // At 16000 Hz with 10 ms frames, 16000 samples ahead are 100 frames, so at frame 250 the cue is
  // 350.
  cue = machine_.frame() + saturate<uint32_t>(samplesAhead / sampleRate_ * kMsPerSecond / frameMs_);
}

// Rounds to the nearest frame: with 10 ms frames, 45 ms make 5 and 44 ms make 4. Callers must
// first make sure that `frameMs_` is not 0.
uint32_t EndpointSettings::framesIn(double ms) const { return saturate<uint32_t>(ms / frameMs_ + 0.5); }

uint64_t EndpointSettings::indexOf(uint64_t frame) const {
  const int64_t offset = sharesHistory_ ? startOffsetFrames_ : 0;
  // A negative offset that reaches back before the buffer's start saturates to index 0.
  return elementsIn(saturate<uint64_t>(static_cast<int64_t>(frame) + offset));
}

double EndpointSettings::sampleOf(uint64_t frame) const {
  return std::floor(timeOf(frame) * sampleRate_ / kMsPerSecond);
}

// Until both the frame and the rate are known, nothing can be converted.
void EndpointSettings::convert() {
  if (frameMs_ == 0 || sampleRate_ == 0) return;
  frameElements_ = useFeatures_ ? 1 : saturate<uint32_t>(sampleRate_ * frameMs_ / kMsPerSecond);
  startOffsetFrames_ = saturate32(startOffsetMs_ / frameMs_);

  const auto smoothing = [&](std::optional<int32_t> ms, int32_t defaultMs) -> EndpointConfig::Smoothing {
    const int32_t constant = ms.value_or(defaultMs);
    // With 10 ms frames, a constant of 60 ms gives 4096 * exp(-1/6), about 3467. The span ignores
    // the default, so the plain mean at the start is used only when the setting is given.
    return {constant != 0 ? saturate32(kEndpointOne * std::exp(-frameMs_ / constant)) : 0, framesIn(ms.value_or(0))};
  };
  EndpointConfig& config = machine_.config;
  config.emitsLeadingSilence = emitsLeadingSilence_;
  // Already in frames, unlike the durations around it.
  config.latency = latency_;
  config.leadingSilence = framesIn(leadingSilenceMs_);
  config.trailingSilence = framesIn(trailingSilenceMs_);
  config.maxRecording = framesIn(maxRecordingMs_);
  config.backoff = framesIn(backoffMs_);
  config.holdOver = framesIn(holdOverMs_);
  config.minDuration = framesIn(minDurationMs_);
  config.floorBlip = framesIn(floorBlipMs_);
  config.noiseBlip = framesIn(noiseBlipMs_);
  config.speechBlip = framesIn(speechBlipMs_);
  config.shortTerm = smoothing(shortTermMs_, kDefaultShortTermMs);
  config.longTerm = smoothing(longTermMs_, kDefaultLongTermMs);
}

Status EndpointSettings::applySettings() {
  // The setting itself admits 0, which `convert` takes as not yet known; from here on it has to be
  // positive.
  VRN_TRY(check(Key::FrameSize, frameMs_, kPositive.saying(kFrameSize.message)));
  VRN_TRY(check(Key::SampleRate, sampleRate_, kPositive.saying(kCount.message)));
  convert();
  VRN_TRY(checkDurations());
  VRN_TRY(fitAudio());
  StoreKey sizeKey;
  sharesHistory_ = !sizeName_.empty() && !failed(dataFlowResolveSettingName(flow(), sizeName_, sizeKey)) &&
                   sizeKey.view().find('.') == std::string_view::npos;
  // Set last, so that settings loaded before this point are only converted and do not declare the
  // output one by one.
  initialised_ = true;
  return DataFlowRC::Ok;
}

// Durations that would end every utterance before it could begin. With the leading silence passed on, one of none
// still gives the audio.
Status EndpointSettings::checkDurations() const {
  const EndpointConfig& config = machine_.config;
  for (const auto& [key, frames, ms] : {std::tuple(Key::LeadingSilence, config.leadingSilence, leadingSilenceMs_),
                                        std::tuple(Key::MaxRecording, config.maxRecording, maxRecordingMs_)}) {
    if (frames == 0 && !(key == Key::LeadingSilence && emitsLeadingSilence_)) {
      // Less than half a frame rounds to none.
      return fail(DataFlowRC::OutOfRange, "%s must be >= %.0f, not %i.", keyName(key), std::ceil(frameMs_ / 2), ms);
    }
  }
  // Compared in frames, so 204 ms against 200 ms passes with 10 ms frames: both are 20.
  if (config.minDuration > config.maxRecording) {
    return fail(DataFlowRC::OutOfRange, "%s must be at most %s (%i ms), not %i.", keyName(Key::MinDuration),
                keyName(Key::MaxRecording), maxRecordingMs_, minDurationMs_);
  }
  return DataFlowRC::Ok;
}

// How far back an emission can reach: at the begin, or when speech resumes after a pause.
uint64_t EndpointSettings::framesOfHistory() const {
  if (!passThrough_) return 0;
  const EndpointConfig& config = machine_.config;
  const uint64_t pause = uint64_t{config.trailingSilence} + config.noiseBlip;
  if (config.kind == DetectorKind::Fixed) {
    const uint64_t onset = std::max(config.speechBlip, config.minDuration);
    return std::max(config.backoff + onset, pause + config.speechBlip) + 1;
  }
  // The defaults with 10 ms frames give max(500 + 20, 155) + 10 = 530 frames here, and max(10 +
  // 20, 155 + 5) + 1 = 161 for the Fixed kind.
  return std::max(uint64_t{config.leadingSilence} + config.minDuration, pause) + config.holdOver;
}

Status EndpointSettings::fitAudio() {
  if (bufferName_.empty()) {
    audio_ = {};
    return declare({output("audio-pcm", sizeof(int16_t))});
  }
  HistoryReader history(flow(), bufferName_);
  int32_t elementSize = 0;
  VRN_TRY(dataFlowGetInt(flow(), history.keyOf(Key::ElementSize), elementSize));
  VRN_TRY(check(Key::ElementSize, elementSize, kNotNegative));

  const String sizeKey = sizeName_.empty() ? history.keyOf(Key::BufferSize) : sizeName_;
  const int32_t needed = saturate32(elementsIn(framesOfHistory() + kFramesPerPush));
  int32_t capacity = 0;
  VRN_TRY(dataFlowGetInt(flow(), sizeKey, capacity));
  // The capacity is only ever raised, so a larger one set elsewhere stays.
  if (capacity < needed) VRN_TRY(dataFlowSetInt(flow(), sizeKey, needed));

  // Replaced only after the lookups have succeeded, so a failure above leaves the earlier reader
  // in place.
  audio_ = std::move(history);
  return declare({output("audio-pcm", elementSize).chunks(elementsIn(1), elementsIn(kFramesPerPush))});
}

}  // namespace vrn
