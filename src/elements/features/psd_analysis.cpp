// "psd-magphase": cuts audio into frames, and gives the power spectrum and the phases of each.
//
// Frames are read in place. Each begins with the sample before its window, which pre-emphasis needs, so a stream is
// started by writing one zero into the input.
#include "core/base/units.h"
#include "dataflow/element/element.h"
#include "dsp/features/psd.h"

namespace vrn {
namespace {

// The port sizes all follow from the analysis that init() makes. After that just the demand on the
// input changes: declareInput() switches it between whole frames and whatever is left during a
// flush, and push() switches it back once nothing new remains.
class PsdAnalyzer final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Psd, "psd-magphase", "power spectral density magnitude and phase"};

  static constexpr auto settings() {
    return settingTable(setting<&PsdAnalyzer::config_>(Key::Config).required().invalidates(),
                        setting<&PsdAnalyzer::allowsFlushing_>(Key::AllowFlushing).required().within(kZeroOrOne),
                        setting<&PsdAnalyzer::usesPhase_>(Key::UsePhase).required().within(kZeroOrOne),
                        setting<&PsdAnalyzer::callback_>(Key::Callback),
                        result<&PsdAnalyzer::readRate>(Key::SamplesPerSecond),
                        result<&PsdAnalyzer::readMs<&PsdConfig::shift>>(Key::FrameSizeMs),
                        result<&PsdAnalyzer::readMs<&PsdConfig::windowLength>>(Key::WindowSizeMs),
                        result<&PsdAnalyzer::readSampleCount>(Key::SampleCount));
  }

 private:
  Status init() override {
    analysis_ = modFeaturePsdCreate(*config_);
    // The old analysis borrows the old record, so it is replaced before that record is let go.
    // Swapping these two lines could leave it pointing at a freed configuration.
    activeConfig_ = config_;
    if (!analysis_) return DataFlowRC::InitFailed;
    const size_t bins = modFeaturePsdGetDim(*analysis_, PsdDim::Bins);
    VRN_TRY(declareInput(false));
    // Without phases the minimum of the third port is 0. push() reads that minimum rather than the
    // setting, so a change of usesPhase_ takes effect with the next init().
    return declare({output("magnitude", bins * sizeof(uint32_t)), output("right-shift", sizeof(int16_t)),
                    output("phase", bins * sizeof(int16_t)).chunks(usesPhase_, 1)});
  }

  // Normally a push needs a whole frame. While flushing the minimum is 0, so the last samples of a
  // stream can be handled although they don't fill one; the maximum stays at one frame.
  Status declareInput(bool flushing) const {
    const size_t frame = modFeaturePsdGetDim(*analysis_, PsdDim::Samples);
    return declare({input("audio-pcm", sizeof(int16_t)).chunks(flushing ? 0 : frame, frame)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    VRN_TRY(dataFlowInvokeCallback(flow(), RcPtr(callback_).get()));
    DataFlowPort& audio = inputs[0];
    // The first sample of a frame only precedes its window, so a single one left over holds no new
    // audio. Nothing is moved here, and the port asks for whole frames again.
    if (audio.available <= 1) return declareInput(false);  // The flush is over.

    DataFlowPort& power = outputs[0];
    DataFlowPort& exponent = outputs[1];
    DataFlowPort& phase = outputs[2];
    const bool withPhase = phase.minCount != 0;
    // The analysis returns how many samples the input advances by. An empty span for the phases
    // tells it that none are wanted.
    audio.moved =
        modFeaturePsdFrame(*analysis_, audio.as<int16_t>(), power.front<uint32_t>(), exponent.front<int16_t>()[0],
                           withPhase ? phase.front<int16_t>() : std::span<int16_t>());
    power.moved = exponent.moved = 1;
    phase.moved = withPhase;
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    // Before the first successful init() there is no analysis to take the frame size from, and
    // declareInput() would dereference null.
    if (!analysis_) return DataFlowRC::Ok;
    if (event == DataFlowEvent::FlushStart) return declareInput(allowsFlushing_);
    if (event == DataFlowEvent::FlushStop) return declareInput(false);
    if (event != DataFlowEvent::InitComplete && !isReset(event)) return DataFlowRC::Ok;
    // A reset can come in the middle of a flush, so the demand for whole frames is restored before
    // the leading sample is written.
    VRN_TRY(declareInput(false));
    return dataFlowWritePort(flow(), Direction::In, "audio-pcm", nullptr, 1);
  }

  Status readRate(uint32_t& rate) const {
    if (!config_) return DataFlowRC::SettingNotAvailable;
    rate = config_->sampleRate;
    return DataFlowRC::Ok;
  }

  // Multiplies before dividing: a window of 400 samples at 16000 per second gives 400 * 1000 /
  // 16000 = 25 ms.
  template <uint16_t PsdConfig::*kSamples>
  Status readMs(double& ms) const {
    if (!config_) return DataFlowRC::SettingNotAvailable;
    ms = (*config_).*kSamples * kMsPerSecond / config_->sampleRate;
    return DataFlowRC::Ok;
  }

  Status readSampleCount(double& count) const {
    if (!config_) return DataFlowRC::SettingNotAvailable;
    return dataFlowGetPortReadCount(flow(), Direction::In, "audio-pcm", count);
  }

  // The record last set. The results are read from it, so they can be asked for before
  // initialisation; the analysis itself keeps to activeConfig_ until the next init().
  RecordRef<PsdConfig> config_;
  bool allowsFlushing_ = false;
  bool usesPhase_ = false;
  RcPtr<DataFlowBoundCallback> callback_;

  RecordRef<PsdConfig> activeConfig_;  // The one that the analysis borrows.
  // Declared after the record that it borrows, so that it is destroyed first.
  RcPtr<PsdAnalysis> analysis_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_psdMagphase, PsdAnalyzer)

}  // namespace vrn
