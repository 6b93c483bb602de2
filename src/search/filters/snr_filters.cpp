// Three filters around the signal-to-noise ratio of a spotted phrase: "spotenergy-add" measures it from the log energy
// of the frames, "spotfilter-epq" drops the results where it is too low, and "spotenergy-epq" does both.
#include "core/records/keyed.h"
#include "dsp/noise/snr.h"
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

// Names accepted by the feature type settings. What an element may use is limited by comparing
// enumerators, so it is the order of the enum that counts there, not the order of this table.
constexpr std::pair<std::string_view, SnrFeatureType> kFeatureTypes[] = {
    {"mfcc", SnrFeatureType::Mfcc},
    {"fbank", SnrFeatureType::Fbank},
    {"pmvdr", SnrFeatureType::Pmvdr},
    {"modfeature", SnrFeatureType::ModFeature},
};

// Both elements with a method setting share this range, and its text is the message for a value
// outside it.
constexpr Range kMethods{0, 1, "%s should be [0, 1], not %i"};
constexpr const char* kEnergyPort = "log-energy";
constexpr const char* kQualifierDescription = "phrase-spot result SNR post-qualification";

// What the two measuring elements share: an estimator that sees every frame.
class SnrMeter : public ResultFilter {
 protected:
  // A type that lies beyond `lastAllowed` is skipped, and so ends in the same error as a misspelt
  // name. After a failure the former type and its estimator are still in place.
  Status chooseFeatureType(const String& name, SnrFeatureType lastAllowed) {
    for (const auto& [known, type] : kFeatureTypes) {
      if (name != known || type > lastAllowed) continue;
      featureType_ = type;
      discardEstimator();
      return DataFlowRC::Ok;
    }
    return fail(DataFlowRC::OutOfRange, "unknown feature type \"%s\"", name.c_str());
  }

  // Type and method are fixed when an estimator is created, so a change of either takes a new one.
  // Until `init` has run again and made it, `push` answers NotInitialized.
  void discardEstimator() {
    estimator_.reset();
    invalidate();
  }

  // The element that delivers the energies knows how long their frames are. The length goes into
  // `frameMs_`, so this has to come before `ensureEstimator`.
  Status readFrameLengthOfSource() {
    Element* source = nullptr;
    VRN_TRY(dataFlowGetPeer(flow(), Direction::In, kEnergyPort, source));
    return dataFlowGetDouble(*source, Key::FrameSizeMs, frameMs_);
  }

  // An estimator that is still there is kept with its history and frame count when `init` runs
  // again; only a new one starts from zero.
  Status ensureEstimator() {
    if (estimator_) return DataFlowRC::Ok;
    estimator_ = snrCreate(featureType_, method_, static_cast<float>(frameMs_));
    if (!estimator_) return fail(DataFlowRC::OutOfRange, "Invalid frame size %f", frameMs_);
    restart();
    return DataFlowRC::Ok;
  }

  // The result input has a minimum of 0, so that `push` also runs for the many frames without a
  // result. The energy input has a minimum of 1, which lets `push` read the front element without
  // a check.
  Status declarePorts(bool measures) const {
    return declare({resultPort(Direction::In).chunks(0, 2).optional(!measures),
                    input(kEnergyPort, sizeof(int16_t)).chunks(1, 2).optional(!measures), resultPort(Direction::Out)});
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) restart();
    return DataFlowRC::Ok;
  }

  // Takes one frame's energy, and then a result if there is one.
  Status push(PortSpan inputs, PortSpan outputs) override {
    // The estimator is null from the moment a setting discards it until the next `init`.
    if (!estimator_) return DataFlowRC::NotInitialized;
    DataFlowPort& energy = inputs[1];
    // The start offset is rounded to the nearest frame: with 1230 ms and frames of 10 ms, the
    // first frame after a reset is 123, the next 124. It is worked out anew for each frame, so an
    // offset set just after a reset counts from the first frame on.
    frame_ = frameCount_++ + static_cast<uint32_t>(saturate32(startOffsetMs_ / frameMs_ + 0.5));
    // The estimator gets the frame before `filterNext` runs, so a result that arrives in the same
    // push is measured with this frame included.
    snrUpdateFilters(*estimator_, frame_, energy.as<int16_t>().front());
    energy.moved = 1;
    return filterNext(inputs[0], outputs[0]);
  }

  // `offset` takes the phrase's frames to those of the estimator.
  void measure(seglist& phrase, uint32_t offset) const {
    // The estimator takes the last frame itself, not the one after it, hence the 1 taken off: with
    // an offset of 100, a phrase from 20 to 50 is measured over frames 120 to 149.
    const SnrCode code = snrComputeSegment(*estimator_, wrap32(frame_), wrap32(offset + phrase.beginFrame()),
                                           wrap32(offset + phrase.endFrame() - 1), &phrase.SNR);
    // Set beforehand, so that a phrase that can't be measured carries the estimator's unknown
    // value and not levels from elsewhere.
    phrase.signalEnergy = phrase.noiseEnergy = estimator_->unknownSnr;
    if (code != SnrCode::Ok) return;
    snrGetResult(*estimator_, SnrResult::SignalDb, phrase.signalEnergy);
    snrGetResult(*estimator_, SnrResult::NoiseDb, phrase.noiseEnergy);
  }

  // Null until `ensureEstimator` succeeds, and again after `discardEstimator`.
  RecordPtr<SnrEstimator> estimator_;
  SnrMethod method_ = SnrMethod::LevelAtEnd;
  double frameMs_ = 0;
  // Only "spotenergy-add" has a setting for this; in the other element it stays 0.
  double startOffsetMs_ = 0;

 private:
  // Frame numbers and the estimator's history must start over together, as each number refers to
  // that history. The offset is cleared too, so a new one has to be set after the reset, not
  // before it.
  void restart() {
    frameCount_ = 0;
    startOffsetMs_ = 0;
    if (estimator_) snrReset(*estimator_);
  }

  SnrFeatureType featureType_ = SnrFeatureType::Mfcc;
  // Frames since the last reset, without the start offset.
  uint32_t frameCount_ = 0;
  uint32_t frame_ = 0;  // The index of the latest.
};

// Measures each phrase and passes every result on, whatever its ratio. Parameters are kept here as
// well as in the estimator, so that they outlive it when a new type or method replaces it.
class SnrAdder final : public SnrMeter {
  using Self = SnrAdder;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotEnergy, "spotenergy-add", "add SNR measures to phrase seglist"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&Self::setParam<SnrParam::EnergyHistoryLength>>(Key::EnergyHistoryLength),
        setting<&Self::setParam<SnrParam::EnergySubSample>>(Key::EnergySubSample),
        setting<&Self::featureName_>(Key::FeatureName),
        setting<&Self::setFeatureType>(Key::FeatureType).accepts<KeyedString>().required(),
        setting<&Self::setParam<SnrParam::LogEnergyOffset>>(Key::LogEnergyOffset),
        setting<&Self::method_>(Key::Method).required().within(kMethods).then<&Self::discardEstimator>(),
        setting<&Self::setParam<SnrParam::NoiseDecay>>(Key::NoiseDecay),
        setting<&Self::setParam<SnrParam::SignalDecay>>(Key::SignalDecay),
        setting<&Self::startOffsetMs_>(Key::StartOffsetMs),
        setting<&Self::setParam<SnrParam::UnknownSnr>>(Key::UnknownSnr),
        setting<&Self::setParam<SnrParam::UnknownStdDev>>(Key::UnknownStdDev),
        setting<&Self::setParam<SnrParam::WordBeginBackoff>>(Key::WordBeginBackoff));
    // clang-format on
  }

 private:
  // The limits of some depend on others, so the order matters.
  static constexpr SnrParam kParamOrder[] = {
      SnrParam::SignalDecay,      SnrParam::NoiseDecay,      SnrParam::UnknownSnr,          SnrParam::UnknownStdDev,
      SnrParam::WordBeginBackoff, SnrParam::EnergySubSample, SnrParam::EnergyHistoryLength, SnrParam::LogEnergyOffset};

  Status setFeatureType(const String& name) {
    if (name.empty()) return fail(DataFlowRC::InvalidArgument, "feature type is not set");
    return chooseFeatureType(name, SnrFeatureType::ModFeature);
  }

  template <SnrParam kParam>
  Status setParam(double value) {
    // With an estimator at hand the value is tried first, and a refused one is not stored. Without
    // one it is stored unchecked, and `init` reports what is wrong with it.
    if (estimator_) VRN_TRY(apply(kParam, value));
    params_[toInt(kParam)] = value;
    return DataFlowRC::Ok;
  }

  // Turns the estimator's code into a status with a message. `limit` is filled in by the call and
  // is used only for the two codes about limits.
  Status apply(SnrParam param, double value) const {
    float limit = 0;
    switch (snrSetParam(*estimator_, param, static_cast<float>(value), &limit)) {
      case SnrCode::Ok:
        return DataFlowRC::Ok;
      case SnrCode::NotForFeatureType:
        return fail(DataFlowRC::InvalidArgument, "Setting is not supported for this feature type.");
      case SnrCode::UnknownFeatureType:
        return fail(DataFlowRC::InvalidArgument, "Invalid feature type");
      case SnrCode::AboveLimit:
        return fail(DataFlowRC::OutOfRange, "Value %f is above limit %f", value, double{limit});
      case SnrCode::BelowLimit:
        return fail(DataFlowRC::OutOfRange, "Value %f is below limit %f", value, double{limit});
      case SnrCode::BadFrameLength:
        return fail(DataFlowRC::OutOfRange, "Invalid frame size %f", value);
      case SnrCode::NoData:
        return DataFlowRC::OutOfRange;
      case SnrCode::ReservedParam:
        break;
    }
    return DataFlowRC::Failed;
  }

  Status init() override {
    const std::string_view frontEnd = featureName_.empty() ? ".fex" : std::string_view(featureName_);
    // The frame size of the named front end, ".fex" by default, comes first; the element on the
    // energy port is asked only if that can't be read.
    if (const std::optional<double> frameMs = tryGetDouble(flow(), dataFlowJoinKey(frontEnd, Key::FrameSizeMs))) {
      frameMs_ = *frameMs;
    } else {
      VRN_TRY(readFrameLengthOfSource());
    }
    VRN_TRY(ensureEstimator());
    // A new estimator knows none of the stored values, so all that were set are applied again.
    // Those never set are left at the estimator's own defaults.
    for (const SnrParam param : kParamOrder) {
      if (const std::optional<double> value = params_[toInt(param)]) VRN_TRY(apply(param, *value));
    }
    return declarePorts(true);
  }

  Status onEvent(DataFlowEvent event) override {
    // Other events must go on to the base, or a reset would no longer restart the count.
    return event == DataFlowEvent::LoadComplete ? offerStartOffset() : SnrMeter::onEvent(event);
  }

  // So that an element which tells the bin where its audio starts reaches this one.
  Status offerStartOffset() const {
    Element* bin = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), ".", bin));
    // A bin that already has such a setting keeps it, whichever element it leads to.
    if (dataFlowHasSetting(*bin, Key::StartOffsetMs)) return DataFlowRC::Ok;
    return dataFlowMapSetting(*bin, Key::StartOffsetMs, Key::StartOffsetMs,
                              dataFlowJoinKey(flow().shortName(), Key::StartOffsetMs));
  }

  Status process(DataFlowDecoderResult& result, bool& /*passes*/) override {
    // A result without a phrase passes unmeasured. `frameOffset` fits here because the frame
    // numbers of this element include the start offset.
    if (result.phrase) measure(*result.phrase, result.frameOffset);
    return DataFlowRC::Ok;
  }

  String featureName_;
  // Indexed by parameter; empty means that it was never set.
  std::array<std::optional<double>, toInt(SnrParam::Reserved)> params_;
};

// Measures and judges in one step. While disabled it lets all results through and only drains the
// energies.
class MeasuringSnrFilter final : public SnrMeter {
  using Self = MeasuringSnrFilter;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotEnergy, "spotenergy-epq", kQualifierDescription};

  static constexpr auto settings() {
    // Enabling also decides which inputs are optional, and these are declared in `init`, so a
    // change has to invalidate the element.
    return settingTable(setting<&Self::isEnabled_>(Key::Enable).required().then<&Self::discardEstimator>(),
                        setting<&Self::minSnr_>(Key::MinSnr).required(),
                        setting<&Self::method_>(Key::Method).within(kMethods).then<&Self::discardEstimator>(),
                        setting<&Self::setFeatureType>(Key::FeatureType).accepts<KeyedString>());
  }

 private:
  Status setFeatureType(const std::optional<String>& name) {
    return chooseFeatureType(name.value_or("mfcc"), SnrFeatureType::Pmvdr);
  }

  Status init() override {
    // Comes before `ensureEstimator`, since setting the method discards the estimator.
    if (!isSet(Key::Method)) VRN_TRY(dataFlowSetInt(flow(), Key::Method, toInt(SnrMethod::LevelAtEnd)));
    VRN_TRY(readFrameLengthOfSource());
    VRN_TRY(ensureEstimator());
    return declarePorts(isEnabled_);
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    if (isEnabled_) return SnrMeter::push(inputs, outputs);
    inputs[1].moved = inputs[1].available;  // Or else the front end would come to a halt.
    return filterNext(inputs[0], outputs[0]);
  }

  // This element counts frames from its last reset, as the search does, and knows of no start offset.
  Status process(DataFlowDecoderResult& result, bool& passes) override {
    if (!isEnabled_) return DataFlowRC::Ok;
    if (result.phrase) measure(*result.phrase, result.frameBase);
    // Must follow `measure`, which writes the ratio compared here. A ratio equal to the minimum
    // passes: with a minimum of 5, 5.0 is kept and 4.9 dropped. Without a phrase, the ratio of
    // default scores is judged.
    passes = minSnr_ <= scoresOf(result.phrase).SNR;
    return DataFlowRC::Ok;
  }

  bool isEnabled_ = false;
  double minSnr_ = 0;
};

// Measures nothing itself: it judges the ratio that the phrase already carries, so an element that
// writes it, such as "spotenergy-add", has to come earlier in the chain.
class SnrFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-epq", kQualifierDescription};

  static constexpr auto settings() {
    return settingTable(setting<&SnrFilter::isEnabled_>(Key::Enable).required(),
                        setting<&SnrFilter::minSnr_>(Key::MinSnr).required());
  }

 private:
  bool accepts(const DataFlowDecoderResult& result) override {
    return !isEnabled_ || minSnr_ <= scoresOf(result.phrase).SNR;
  }

  bool isEnabled_ = false;
  double minSnr_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotenergyAdd, SnrAdder)
VRN_ELEMENT(dataFlow_register_spotenergyEpq, MeasuringSnrFilter)
VRN_ELEMENT(dataFlow_register_spotfilterEpq, SnrFilter)

}  // namespace vrn
