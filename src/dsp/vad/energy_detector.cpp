#include "dsp/vad/energy_detector.h"

#include <cmath>

#include "core/base/arithmetic.h"
#include "core/util/rounding.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

using Params = EnergyDetectorParams;

constexpr int kMilli = 1000;

struct Duration {
  uint16_t Params::*ms;
  uint16_t EnergyDetectorState::*frames;
};

constexpr Duration kDurations[] = {
    {&Params::leadingSilenceMs, &EnergyDetectorState::leadingSilence},
    {&Params::trailingSilenceMs, &EnergyDetectorState::trailingSilence},
    {&Params::backoffMs, &EnergyDetectorState::backoff},
    {&Params::maxRecordingMs, &EnergyDetectorState::maxRecording},
    {&Params::tHiMs, &EnergyDetectorState::tHi},
    {&Params::minDurationMs, &EnergyDetectorState::minDuration},
    {&Params::shortTermMs, &EnergyDetectorState::shortTermSpan},
    {&Params::longTermMs, &EnergyDetectorState::longTermSpan},
};

uint32_t framesIn(const EnergyDetector& d, double ms) { return saturate<uint32_t>(ms * kMilli / d.periodUs + 0.5); }
uint64_t millisecondsIn(const EnergyDetector& d, uint64_t frames) { return frames * d.periodUs / kMilli; }
double thousandths(float value) { return roundHalfUp(double{value} * kMilli); }

void setThresholds(EnergyDetector& d, const Params& params) {
  if (params.silenceThreshold >= 0) d.silenceThreshold = saturate<uint16_t>(thousandths(params.silenceThreshold));
  if (params.speechThreshold >= Params::kLowestSpeechThreshold) {
    d.speechThreshold = saturate16(thousandths(params.speechThreshold));
  }
}

int historyNeeded(const EnergyDetector& d) { return d.backoff + d.tHi + 1; }

void makeHistory(EnergyDetector& d) {
  d.historyFrames = saturate<uint16_t>(historyNeeded(d));
  d.history.assign(size_t{d.historyFrames} * d.historyDimension, 0);
  d.historyIndex = d.historyHeld = 0;
}

bool configure(EnergyDetector& d, float frameMs, const Params& params) {
  const double period = thousandths(frameMs);
  const bool isConsistent = period >= 1 && period <= UINT16_MAX && params.minDurationMs <= params.maxRecordingMs &&
                            params.silenceThreshold >= 0 && params.speechThreshold >= Params::kLowestSpeechThreshold &&
                            params.shortTermMs != 0 && params.longTermMs > params.shortTermMs;
  if (!isConsistent) return false;
  d.periodUs = static_cast<uint16_t>(period);
  for (const Duration& duration : kDurations) {
    const uint32_t frames = framesIn(d, params.*duration.ms);
    if (frames > UINT16_MAX) return false;
    d.*duration.frames = static_cast<uint16_t>(frames);
  }
  setThresholds(d, params);
  return historyNeeded(d) <= UINT16_MAX;
}

// A plain mean at first. After `rampUs` the count jumps to the span, and the mean becomes an exponential one.
struct Averaging {
  uint32_t rampUs;
  uint16_t shiftedCount;  // At this count the new value has a Q8 weight, a little off the true one. Thresholds in
  int shiftedWeight;      // stored models were tuned with that.
};

constexpr Averaging kShortTerm{100000, 12, 20};
constexpr Averaging kLongTerm{80000, 29, 8};

void average(const Averaging& how, uint32_t periodUs, uint16_t span, int16_t energy, int16_t& level, uint16_t& count) {
  if (count == how.shiftedCount) {
    level = saturate16(((kOneQ8 - how.shiftedWeight) * level + how.shiftedWeight * energy + kOneQ8 / 2) >> 8);
  } else {
    level = saturate16((int64_t{count} * level + energy + (count + 1) / 2) / (count + 1));
  }
  if (count < span) count = count * periodUs > how.rampUs ? span : static_cast<uint16_t>(count + 1);
}

// Takes an energy into the levels, and tells whether its frame is quiet.
bool isQuiet(EnergyDetector& d, int16_t energy) {
  if (d.freeze > 0) --d.freeze;
  if (d.freeze == 0) average(kShortTerm, d.periodUs, d.shortTermSpan, energy, d.shortTermLevel, d.shortTermCount);
  const int contrast = d.differenceMode ? d.shortTermLevel - d.longTermLevel
                                        : saturate16(kMilli * d.shortTermLevel / std::max<int>(d.longTermLevel, 1));
  if (d.freeze == 0) average(kLongTerm, d.periodUs, d.longTermSpan, energy, d.longTermLevel, d.longTermCount);
  return contrast < (d.state == SpeechState::Speech ? int{d.speechThreshold} : int{d.silenceThreshold});
}

void takeQuietFrame(EnergyDetector& d) {
  using enum SpeechState;
  if (d.state == Waiting && d.frame >= d.baseFrame + d.leadingSilence) {
    d.state = NoSpeech;
    d.startFrame = d.endFrame = d.baseFrame;
  } else if (d.state == Onset) {
    d.state = Waiting;
    d.startFrame = 0;
  } else if (d.state == Speech) {
    d.state = TrailingSilence;
    d.endFrame = d.frame;
  } else if (d.state == TrailingSilence && d.frame >= d.endFrame + d.trailingSilence) {
    const bool isTooShort = d.endFrame < d.startFrame + d.minDuration;
    d.state = isTooShort ? Waiting : Ended;
    if (isTooShort) d.startFrame = 0;
  }
}

void takeLoudFrame(EnergyDetector& d) {
  using enum SpeechState;
  if (d.state == Waiting) {
    d.state = Onset;
    d.startFrame = d.frame;
  } else if (d.state == Onset && d.frame >= d.startFrame + d.tHi) {
    d.state = Speech;
  } else if (d.state == TrailingSilence) {
    d.state = Speech;
    d.endFrame = 0;
  }
}

void step(EnergyDetector& d, int16_t energy) {
  if (isQuiet(d, energy)) {
    takeQuietFrame(d);
  } else {
    takeLoudFrame(d);
  }
  ++d.frame;
  const bool isRecording = d.state >= SpeechState::Onset && d.state <= SpeechState::TrailingSilence;
  if (isRecording && d.frame >= d.startFrame + d.maxRecording) {
    d.state = SpeechState::LimitReached;
    d.endFrame = d.frame;
  }
}

// The vectors from `begin` up to `end`, as far as they exist.
std::span<const int16_t> rowsOf(std::span<const int16_t> values, size_t dimension, size_t begin, size_t end) {
  const size_t last = std::min(end * dimension, values.size());
  return values.first(last).subspan(std::min(begin * dimension, last));
}

void remember(EnergyDetector& d, std::span<const int16_t> frames, size_t count) {
  const size_t dimension = d.historyDimension;
  for (size_t i = 0; i < count; ++i) {
    std::ranges::copy(rowsOf(frames, dimension, i, i + 1), d.history.data() + d.historyIndex * dimension);
    d.historyIndex = static_cast<uint16_t>((d.historyIndex + 1) % d.historyFrames);
    if (d.historyHeld < d.historyFrames) ++d.historyHeld;
  }
}

// For a block of `count` frames that has just been processed, and once speech has been found.
SpeechRegion regionOf(const EnergyDetector& d, std::span<const int16_t> frames, size_t count) {
  const size_t dimension = d.historyDimension;
  const size_t regionEnd = size_t{d.endFrame} + d.trailingSilence;
  const size_t surplus = d.endFrame > d.startFrame && regionEnd < d.frame ? d.frame - regionEnd : 0;
  const auto blockFrom = [&](size_t row) { return rowsOf(frames, dimension, row, count - std::min(surplus, count)); };
  if (d.outputDone) return {blockFrom(0)};

  const size_t blockStart = d.frame - count;
  const size_t regionStart = d.startFrame - std::min<uint32_t>(d.backoff, d.startFrame);
  if (regionStart > blockStart) return {blockFrom(regionStart - blockStart)};

  const auto history = [&](size_t begin, size_t end) { return rowsOf(d.history, dimension, begin, end); };
  const size_t earlier = std::min<size_t>(blockStart - regionStart, d.historyHeld);
  const size_t next = d.historyIndex;
  if (next > earlier) return {history(next - earlier, next), blockFrom(0)};
  return {history(d.historyFrames - (earlier - next), d.historyFrames), history(0, next), blockFrom(0)};
}

int applyPreset(EnergyDetector& d, float number) {
  constexpr int kLastPreset = 2;  // All are the same.
  if (saturate32(number) > kLastPreset) return kEfsdetBadValue;
  // The limit goes in as if it were milliseconds, and what comes back counts as frames: it only gets rounded.
  Params params{.leadingSilenceMs = 5000,
                .trailingSilenceMs = 750,
                .backoffMs = 500,
                .maxRecordingMs = d.maxRecording,
                .tHiMs = 200,
                .minDurationMs = 200,
                .silenceThreshold = 0.4F,
                .speechThreshold = 0.2F,
                .shortTermMs = 3000,
                .longTermMs = 300};
  efsdetSetParams(d, params);
  d.maxRecording = params.maxRecordingMs;
  d.differenceMode = true;
  efsdetReset(d, false, false);
  return kEfsdetOk;
}

int setLevel(float value, uint16_t span, int16_t& level, uint16_t& count) {
  if (value > UINT16_MAX) return kEfsdetBadValue;
  level = wrap16(saturate32(value));
  count = span;
  return kEfsdetOk;
}

}  // namespace

Owned<EnergyDetector> efsdetCreate(float frameMs, const Params& params, uint16_t historyDimension, int* error) {
  auto detector = makeOwned<EnergyDetector>();
  const bool isUsable = configure(*detector, frameMs, params);
  if (error) *error = isUsable ? kEfsdetOk : kEfsdetInconsistent;
  if (!isUsable) return nullptr;
  detector->differenceMode = true;
  detector->historyDimension = historyDimension;
  makeHistory(*detector);
  return detector;
}

void efsdetSetParams(EnergyDetector& d, Params& params) {
  for (const auto& [ms, frames] : kDurations) {
    if (params.*ms != Params::kKeep) d.*frames = saturate<uint16_t>(framesIn(d, params.*ms));
    params.*ms = saturate<uint16_t>(millisecondsIn(d, d.*frames));
  }
  setThresholds(d, params);
  params.silenceThreshold = static_cast<float>(d.silenceThreshold) / kMilli;
  params.speechThreshold = static_cast<float>(d.speechThreshold) / kMilli;
  makeHistory(d);
}

void efsdetReset(EnergyDetector& d, bool keepFrames, bool keepLevels) {
  if (!keepFrames) d.frame = 0;
  if (!keepLevels) {
    d.longTermLevel = d.shortTermLevel = 0;
    d.longTermCount = d.shortTermCount = 0;
  }
  d.baseFrame = d.frame;
  d.startFrame = d.endFrame = d.freeze = 0;
  d.historyIndex = d.historyHeld = 0;
  d.state = SpeechState::Waiting;
  d.outputDone = false;
}

SpeechState efsdetProcess(EnergyDetector& d, std::span<const int16_t> energies) {
  if (!energies.empty() && d.longTermCount == 0 && d.shortTermCount == 0) {
    d.longTermLevel = energies.front();
    d.shortTermLevel = 0;
    d.frame = d.baseFrame = 0;
  }
  for (const int16_t energy : energies) step(d, energy);
  return d.state;
}

SpeechState efsdetProcess(EnergyDetector& d, std::span<const int16_t> energies, std::span<const int16_t> frames,
                          SpeechRegion& region) {
  const SpeechState state = efsdetProcess(d, energies);
  if (d.outputDone || (state >= SpeechState::Speech && state != SpeechState::NoSpeech)) {
    region = regionOf(d, frames, energies.size());
    d.outputDone = true;
  } else {
    region = {};
    remember(d, frames, energies.size());
  }
  return state;
}

int efsdetGetParam(const EnergyDetector& d, EfsdetParam param, float& value) {
  switch (param) {
    case EfsdetParam::FreezeMs:
      value = static_cast<float>(millisecondsIn(d, d.freeze));
      break;
    case EfsdetParam::LongTermLevel:
      value = d.longTermLevel;
      break;
    case EfsdetParam::ShortTermLevel:
      value = d.shortTermLevel;
      break;
    case EfsdetParam::Preset:
      value = -1;
      return kEfsdetWriteOnly;
  }
  return kEfsdetOk;
}

int efsdetSetParam(EnergyDetector& d, EfsdetParam param, float value) {
  switch (param) {
    case EfsdetParam::FreezeMs:
      d.freeze = framesIn(d, value);
      break;
    case EfsdetParam::LongTermLevel:
      return setLevel(value, d.longTermSpan, d.longTermLevel, d.longTermCount);
    case EfsdetParam::ShortTermLevel:
      return setLevel(value, d.shortTermSpan, d.shortTermLevel, d.shortTermCount);
    case EfsdetParam::Preset:
      return applyPreset(d, value);
  }
  return kEfsdetOk;
}

}  // namespace vrn
