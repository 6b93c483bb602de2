// "feature-stt": audio to the normalised log-mel frames, as floats, that speech-to-text nets take.
#include "dataflow/element/element.h"
#include "dsp/features/feature_extractor.h"

namespace vrn {
namespace {

class SttFeatures final : public Element {
  using Extractor = FeatureExtractor;

 public:
  static constexpr ElementInfo kInfo{ElementClass::Feature, "feature-stt",
                                     "Cloud STT feature extractor, NeMo compatible"};

  static constexpr auto settings() {
    using Self = SttFeatures;
    // clang-format off
    return settingTable(
        setting<&Self::setUsesVad>(Key::UseVad).within(kZeroOrOne).heldIn<&Self::usesVad_>(),
        setting<&Self::allowsFlushing_>(Key::AllowFlushing).within(kZeroOrOne),
        setting<&Self::minHops_>(Key::MinChunk).within(kPositive),
        setting<&Self::contextFrames_>(Key::ContextWidth).within(kPositive),
        setting<&Self::callback_>(Key::Callback),
        result<&Self::frameValues>(Key::OutputElementsPerFrame),
        result<&Self::sampleRate>(Key::SamplesPerSecond),
        result<&Self::frameMs>(Key::FrameSizeMs),
        result<&Self::readSampleCount>(Key::SampleCount));
    // clang-format on
  }

  // For the design of the extractor's voice-activity detector.
  static int registerNotices() {
    return dataFlowRegisterOssComponent("WebRTC", "BSD", "The WebRTC project authors",
                                        "https://webrtc.org/support/license");
  }

 private:
  static constexpr size_t kRepeatedFrames = 3;  // At the two ends of a stream.

  void setUsesVad(bool usesVad) {
    if (std::exchange(usesVad_, usesVad) != usesVad && extractor_) makeExtractor();
  }

  void makeExtractor() {
    waiting_ = {};
    extractor_ = makeOwned<Extractor>(usesVad_);
  }

  Status init() override {
    makeExtractor();
    chunk_ = minHops_ * Extractor::kHop;
    VRN_TRY(declareInput());
    return declare(
        {output("feature", sizeof(LogMelVector)).chunks(minHops_ + 1, contextFrames_ + minHops_ + kRepeatedFrames),
         output("log-energy", sizeof(int16_t)).chunks(0, 1)});
  }

  Status declareInput() const {
    const bool hasWork = flushing_ || !waiting_.empty();
    return declare({input("audio-pcm", sizeof(int16_t)).chunks(hasWork ? 0 : chunk_, chunk_)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    VRN_TRY(dataFlowInvokeCallback(flow(), RcPtr(callback_).get()));
    DataFlowPort& audio = inputs[0];
    DataFlowPort& frames = outputs[0];
    if (waiting_.empty()) {
      audio.moved = std::min((frames.available - 1) * Extractor::kHop, audio.available);
      const bool ends = flushing_ && audio.moved == audio.available;
      waiting_ = extractor_->computeFeatures(audio.as<int16_t>().first(audio.moved), Extractor::kSampleRate, ends);
      if (ends) flushing_ = false;
    }

    frames.moved = std::min(waiting_.size(), frames.available);
    std::ranges::copy(waiting_.first(frames.moved), frames.as<LogMelVector>().begin());
    waiting_ = waiting_.subspan(frames.moved);
    return audio.minCount == 0 || !waiting_.empty() ? declareInput() : DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::FlushStart && allowsFlushing_) {
      flushing_ = true;
    } else if (isReset(event)) {
      if (extractor_) extractor_->reset(event == DataFlowEvent::ResetPartial);
      waiting_ = {};
      flushing_ = false;
    } else {
      return DataFlowRC::Ok;
    }
    return declareInput();
  }

  size_t frameValues() const { return Extractor::kFeatureCount; }
  int sampleRate() const { return Extractor::kSampleRate; }
  double frameMs() const { return Extractor::kHopMs; }
  Status readSampleCount(double& count) const {
    return dataFlowGetPortReadCount(flow(), Direction::In, "audio-pcm", count);
  }

  bool usesVad_ = true;
  bool allowsFlushing_ = false;
  size_t minHops_ = 10;
  size_t contextFrames_ = 700;  // Extra room on the output.
  RcPtr<DataFlowBoundCallback> callback_;

  Owned<Extractor> extractor_;
  size_t chunk_ = 0;                       // Samples, as of the last initialisation.
  std::span<const LogMelVector> waiting_;  // In the extractor: frames for which the output had no room.
  bool flushing_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featureStt, SttFeatures)

}  // namespace vrn
