// The half of "vad1-energy" that is configuration: it turns settings in milliseconds and samples into the frames of
// its endpoint machine, and fits its audio output and the history buffer behind it to them.
#pragma once

#include "core/base/units.h"
#include "dataflow/element/history.h"
#include "elements/vad/endpoint_machine.h"

namespace vrn {

class EndpointSettings : public Element {
 public:
  // Models load in this order, and a threshold is read according to the mode before it.
  static constexpr auto settings() {
    using Self = EndpointSettings;
    using Config = EndpointConfig;
    constexpr Range kBoolean = kZeroOrOne.saying("%s must be a boolean value, not %i.");
    constexpr Range kPosition = kNotNegative.saying("%s must be larger than zero, not %.0f.");
    // clang-format off
    return settingTable(
        converted<&Self::frameMs_>(Key::FrameSize, kFrameSize).required().invalidates(),
        converted<&Self::sampleRate_>(Key::SampleRate).required().invalidates(),
        setting<&Self::setMode>(Key::Mode),
        setting<&Self::passThrough_>(Key::PassThrough).required().within(kBoolean),
        setting<&Self::setLevel<&Config::floorThreshold>>(Key::FloorThreshold).required(),
        setting<&Self::setLevel<&Config::ignoreThreshold>>(Key::IgnoreThreshold).required(),
        setting<&Self::setThreshold<&Config::silenceThreshold>>(Key::SilenceThreshold).required(),
        setting<&Self::setThreshold<&Config::speechThreshold>>(Key::SpeechThreshold).required(),
        converted<&Self::leadingSilenceMs_>(Key::LeadingSilence),
        sizing<&Self::trailingSilenceMs_>(Key::TrailingSilence),
        converted<&Self::maxRecordingMs_>(Key::MaxRecording),
        sizing<&Self::backoffMs_>(Key::Backoff),
        converted<&Self::holdOverMs_>(Key::HoldOver),
        sizing<&Self::minDurationMs_>(Key::MinDuration),
        sizing<&Self::floorBlipMs_>(Key::FloorBlip),
        sizing<&Self::noiseBlipMs_>(Key::NoiseBlip),
        sizing<&Self::speechBlipMs_>(Key::SpeechBlip),
        converted<&Self::shortTermMs_>(Key::ShortTermMs),
        converted<&Self::longTermMs_>(Key::LongTermMs),
        converted<&Self::latency_>(Key::Latency, kNotNegative),
        converted<&Self::emitsLeadingSilence_>(Key::EmitLeadingSilence, kBoolean),
        sizing<&Self::useFeatures_>(Key::UseFeatures, kZeroOrOne),
        Setting(Key::ShareBuffer).within(kZeroOrOne),
        converted<&Self::startOffsetMs_>(Key::StartOffsetMs, {}),
        setting<&Self::endpointRc_>(Key::EndpointRc).within(kCount),
        sizing<&Self::bufferName_>(Key::BufferName, {}),
        sizing<&Self::sizeName_>(Key::SizeName, {}),
        setting<&Self::energyName_>(Key::EnergyName),
        setting<&Self::featureBufferName_>(Key::FeatureBufferName),
        setting<&Self::skipFrames>(Key::SkipToFrame).within(kCount),
        setting<&Self::skipMs>(Key::SkipToMs).within(kPosition),
        setting<&Self::skipSamples>(Key::SkipToSample).within(kPosition),
        setting<&Self::setSpeechBegin>(Key::SpeechBeginSample).within(kPosition),
        setting<&Self::setSpeechEnd>(Key::SpeechEndSample).within(kPosition));
    // clang-format on
  }

 protected:
  static constexpr size_t kFramesPerPush = 5;

  // For `init`: checks and converts the settings, and declares "audio-pcm".
  Status applySettings();

  // The elements of the history buffer that make so many frames, and the first of a frame.
  uint64_t elementsIn(uint64_t frames) const {
    return saturate<uint64_t>(static_cast<double>(frames) * frameElements_);
  }
  uint64_t indexOf(uint64_t frame) const;

  double timeOf(uint64_t frame) const { return static_cast<double>(frame) * frameMs_ + startOffsetMs_; }
  double sampleOf(uint64_t frame) const;

  EndpointMachine machine_;
  HistoryReader audio_;  // Null without "buffer-name".

  double frameMs_ = 0;
  int32_t sampleRate_ = 0;
  double startOffsetMs_ = 0;
  int32_t startOffsetFrames_ = 0;
  double speechEndSample_ = 0;
  bool passThrough_ = false;
  DataFlowRC endpointRc_ = DataFlowRC::Stop;
  String energyName_;
  String featureBufferName_;

 private:
  static constexpr Range kCount = kNotNegative.saying("%s must be larger than zero, not %i.");
  static constexpr Range kFrameSize = kNotNegative.saying("%s must be larger than zero, not %f.");

  template <auto kMember>
  static constexpr Setting converted(Key key, Range range = kCount) {
    return setting<kMember>(key).within(range).template then<&EndpointSettings::convert>();
  }

  // A setting that bears on the audio output, or on how much history it takes.
  template <auto kMember>
  static constexpr Setting sizing(Key key, Range range = kCount) {
    return setting<&EndpointSettings::setAndFit<kMember>>(key).within(range).template heldIn<kMember>();
  }

  template <auto kMember>
  Status setAndFit(detail::ValueOf<kMember> value) {
    std::swap(this->*kMember, value);
    convert();
    Status rc = initialised_ ? fitAudio() : DataFlowRC::Ok;
    if (failed(rc)) {
      std::swap(this->*kMember, value);
      convert();
    }
    return rc;
  }

  template <int32_t EndpointConfig::*kLevel>
  void setLevel(double value) {
    machine_.config.*kLevel = saturate32(value * kEndpointOne);
  }

  // A net's scores are compared as they are.
  template <int32_t EndpointConfig::*kThreshold>
  void setThreshold(double value) {
    machine_.config.*kThreshold =
        saturate32(machine_.config.kind == DetectorKind::Fixed ? value : value * kEndpointOne);
  }

  Status setMode(const std::optional<String>& name);
  void skipFrames(uint32_t count) { machine_.cues.skipTo = machine_.frame() + count; }
  void skipMs(double ms);
  void skipSamples(double count) { placeCue(machine_.cues.skipTo, count); }
  void setSpeechBegin(double sample) { placeCue(machine_.cues.primingBegin, sample); }
  void setSpeechEnd(double sample);
  void placeCue(uint64_t& cue, double samplesAhead);

  uint32_t framesIn(double ms) const;
  void convert();
  Status checkDurations() const;
  uint64_t framesOfHistory() const;
  Status fitAudio();

  int32_t leadingSilenceMs_ = 5000;
  int32_t trailingSilenceMs_ = 1500;
  int32_t maxRecordingMs_ = 10000;
  int32_t backoffMs_ = 100;
  int32_t holdOverMs_ = 100;
  int32_t minDurationMs_ = 195;
  int32_t floorBlipMs_ = 45;
  int32_t noiseBlipMs_ = 45;
  int32_t speechBlipMs_ = 45;
  std::optional<int32_t> shortTermMs_;
  std::optional<int32_t> longTermMs_;
  uint32_t latency_ = 0;
  bool emitsLeadingSilence_ = false;
  bool useFeatures_ = false;  // The history holds one element for each frame, not samples.
  String bufferName_;
  String sizeName_;

  uint32_t frameElements_ = 0;
  bool sharesHistory_ = false;  // It is the whole task's, and so its indexes count from before the start offset.
  bool initialised_ = false;
};

}  // namespace vrn
