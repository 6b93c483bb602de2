// "synth-psd": turns power spectra and their phases back into audio.
#include "core/records/keyed.h"
#include "dataflow/element/element.h"
#include "dsp/features/frame_geometry.h"
#include "dsp/features/psd_synth.h"

namespace vrn {
namespace {

class PsdSynthesizer final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Synthesis, "synth-psd",
                                     "synthesize audio from power spectrum magnitude and phase"};

  // The configuration is not marked as required because init() can fall back on the one of the
  // element named by the second setting.
  static constexpr auto settings() {
    return settingTable(setting<&PsdSynthesizer::config_>(Key::Config).invalidates(),
                        setting<&PsdSynthesizer::analyzerName_>(Key::PsdName).accepts<KeyedString>());
  }

 private:
  Status init() override {
    // Works on a local copy, so a configuration found through the analyzer never ends up in
    // config_. Each initialisation thus looks it up afresh and picks up a change there.
    RecordRef<PsdConfig> config = config_;
    if (!config) VRN_TRY(findAnalyzerConfig(config));
    synthesis_ = modFeatureSynthCreate(*config);
    activeConfig_ = config;
    if (!synthesis_) return DataFlowRC::InitFailed;

    const auto geometry = FrameGeometry::of(*config);
    // Holds the samples by which neighbouring frames overlap. Its size depends on the
    // configuration, so it is set anew here, and onEvent() only clears the contents.
    tail_.assign(geometry.overlap(), 0);
    return declare({input("magnitude", geometry.bins() * sizeof(uint32_t)), input("right-shift", sizeof(int16_t)),
                    input("phase", geometry.bins() * sizeof(int16_t)),
                    output("audio-pcm", sizeof(int16_t)).chunks(geometry.shift)});
  }

  // Tells apart the ways in which the lookup fails: no name set, an empty name, a null object, and
  // an object of another type. `config` can be relied on only if the result is Ok.
  Status findAnalyzerConfig(RecordRef<PsdConfig>& config) const {
    VRN_TRY(require({Key::PsdName}));
    if (analyzerName_.empty()) return fail(DataFlowRC::ConfigMissing, "No configuration, and no psd-name set.");
    const String name = dataFlowJoinKey(analyzerName_, Key::Config);
    RcPtr<CntrObj> object;
    VRN_TRY(dataFlowGetObject(flow(), name, object));
    if (!object) return fail(DataFlowRC::ConfigMissing, "Element %s is NULL.", name.c_str());
    // The reference is empty if the object holds another kind of record, which is what the next
    // test detects.
    config = RecordRef<PsdConfig>(object);
    if (config) return DataFlowRC::Ok;
    return fail(DataFlowRC::InconsistentSettings,
                "Expecting configuration type \"%s\" for \"%s\", found \"%s\" instead.",
                containerType<PsdConfig>().name, name.c_str(), object->typeName());
  }

  // Each call turns one spectrum into audio and carries two things over to the next: the
  // overlapping tail, updated in place, and the last sample written.
  Status push(PortSpan inputs, PortSpan outputs) override {
    const std::span<int16_t> audio = outputs[0].as<int16_t>();
    outputs[0].moved = modFeatureSynthApply(*synthesis_, inputs[0].front<uint32_t>(), inputs[1].front<int16_t>()[0],
                                            inputs[2].front<int16_t>(), lastSample_, audio, tail_);
    // Relies on at least one sample having been written, since a count of 0 would index before the
    // start of the span.
    lastSample_ = audio[outputs[0].moved - 1];
    // Magnitude, exponent and phase describe the same frame, so they advance in step.
    for (DataFlowPort& port : inputs) port.moved = 1;
    return DataFlowRC::Ok;
  }

  // Clears what push() carries over, so that a new stream doesn't begin with the remains of the
  // one before.
  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::InitComplete || isReset(event)) {
      lastSample_ = 0;
      std::ranges::fill(tail_, 0);
    }
    return DataFlowRC::Ok;
  }

  RecordRef<PsdConfig> config_;
  String analyzerName_;  // The element whose configuration serves when this one has none.

  RecordRef<PsdConfig> activeConfig_;  // The one that the synthesis borrows.
  RcPtr<PsdSynthesis> synthesis_;
  Vector<int16_t> tail_;
  int16_t lastSample_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_synthPsd, PsdSynthesizer)

}  // namespace vrn
