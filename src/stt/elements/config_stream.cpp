// "config-stream": derives the streaming geometry of a speech-to-text pipeline from a few numbers, and writes it into
// the pipeline's elements whenever one of the numbers changes after load.
//
// A model window of W feature frames keeps L of them for left context and R for right context; each call of the model
// adds T new frames, the wanted latency I in frames, at most the room W - L - R, and rounded up to a multiple of the
// F feature frames of a logit frame. The window then has T - 1 frames of right context and W - T of left.
#include <cmath>

#include "core/container/keyed_values.h"
#include "dataflow/element/element.h"
#include "dataflow/settings/access.h"
#include "dsp/features/feature_context.h"

namespace vrn {
namespace {

constexpr Range kIntervalMs = kNotNegative.saying("%s must be >= 0, not %.3f.");
constexpr Range kPositiveCount = kPositive.saying("%s value must be > 0, not %i.");
constexpr Range kPositiveMs = kPositive.saying("%s value must be > 0, not %g.");
constexpr Range kContextFrames = kNotNegative.saying("%s value must be >= 0, not %i.");

class ConfigStream final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Config, "config-stream",
                                     "calculate and configure STT streaming parameters"};

  static constexpr auto settings() {
    using Self = ConfigStream;
    // clang-format off
    return settingTable(
        number<&Self::width_, kWidth>(Key::ContextWidth).within(kPositiveCount),
        number<&Self::intervalMs_, kInterval>(Key::Interval).within(kIntervalMs),
        number<&Self::framesPerLogit_, kFramesPerLogit>(Key::FramesPerLogit).within(kPositiveCount),
        number<&Self::frameMs_, kFrameSize>(Key::FrameSize).within(kPositiveMs),
        number<&Self::left_, kLeft>(Key::LeftContext).within(kContextFrames),
        setting<&Self::acmodel_>(Key::AcmodelName),
        setting<&Self::bin_>(Key::BinName),
        setting<&Self::context_>(Key::ContextName),
        setting<&Self::feature_>(Key::FeatureName),
        setting<&Self::flush_>(Key::FlushName),
        number<&Self::right_, kRight>(Key::RightContext).within(kContextFrames),
        setting<&Self::search_>(Key::SearchName),
        setting<&Self::window_>(Key::WindowName));
    // clang-format on
  }

 private:
  enum Number : uint32_t { kWidth = 1, kInterval = 2, kFramesPerLogit = 4, kFrameSize = 8, kLeft = 16, kRight = 32 };
  static constexpr uint32_t kAllNumbers = 63;

  Status push(PortSpan, PortSpan) override {
    return fail(DataFlowRC::ProcessingCheckFailed, "vmtPush() called on element with no channels.");
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::LoadComplete) loaded_ = true;
    if (event == DataFlowEvent::RunStart) running_ = true;
    if (event == DataFlowEvent::RunStop || isReset(event)) running_ = false;
    return {};
  }

  // A number has no default: nothing is configured until all six are written.
  template <auto kMember, Number kWhich>
  static constexpr Setting number(Key key) {
    return setting<&ConfigStream::setNumber<kMember, kWhich>>(key);
  }

  // A new number is refused while the session runs, before it is stored, so that it never takes effect later.
  template <auto kMember, Number kWhich>
  Status setNumber(std::remove_cvref_t<decltype(std::declval<ConfigStream>().*kMember)> value) {
    const auto old = this->*kMember;
    const uint32_t oldSet = numbersSet_;
    this->*kMember = value;
    numbersSet_ |= kWhich;
    if (!applies()) return {};
    if (running_) {
      this->*kMember = old;
      numbersSet_ = oldSet;
      return fail(DataFlowRC::SettingNotAvailable, "Cannot change %s while the session is running.",
                  keyName(keyOf(kWhich)));
    }
    return configure();
  }

  static Key keyOf(Number which) {
    switch (which) {
      case kWidth:
        return Key::ContextWidth;
      case kInterval:
        return Key::Interval;
      case kFramesPerLogit:
        return Key::FramesPerLogit;
      case kFrameSize:
        return Key::FrameSize;
      case kLeft:
        return Key::LeftContext;
      default:
        return Key::RightContext;
    }
  }

  bool applies() const {
    return loaded_ && numbersSet_ == kAllNumbers && acmodel_ && bin_ && context_ && feature_ && flush_ && search_ &&
           window_;
  }

  // "element.key" for one of the named elements.
  static String at(const RecordRef<KeyedString>& element, Key key) {
    return String(textOf(*element)) + "." + keyName(key);
  }

  // The frames that the window slides by: the interval in frames, no more than the room that the contexts leave,
  // rounded up to whole logits.
  Status chooseStep(int32_t& step) {
    if (left_ + right_ >= width_) {
      return fail(DataFlowRC::OutOfRange, "%s (%i) + %s (%i) must be < %s (%i).", keyName(Key::LeftContext), left_,
                  keyName(Key::RightContext), right_, keyName(Key::ContextWidth), width_);
    }
    const int32_t room = width_ - right_ - left_;
    const auto wanted = static_cast<int32_t>(std::ceil(intervalMs_ / frameMs_));
    step = wanted == 0 || wanted > room ? room : wanted;
    step = (step + framesPerLogit_ - 1) - (step + framesPerLogit_ - 1) % framesPerLogit_;
    if (step >= width_) {
      return fail(DataFlowRC::OutOfRange, "A step of %i frames leaves no left context in a %s of %i.", step,
                  keyName(Key::ContextWidth), width_);
    }
    return {};
  }

  // The context element picks a window of frames once a step, and the features keep room for it.
  Status configureContext(int32_t step, int32_t featureValues) {
    RecordPtr<fcontextObC> definition = fcontextDefCreate(
        static_cast<uint64_t>(featureValues), static_cast<uint64_t>(width_ - step), static_cast<uint64_t>(step - 1));
    if (!definition ||
        fcontextDefAddOp(*definition, ContextOpType::Stride, static_cast<uint64_t>(step)) != ContextOpCode::Ok) {
      return fail(DataFlowRC::Failed, "Could not create fcontext skip-timesteps = %i.", step);
    }
    write(dataFlowSetObject(flow(), at(context_, Key::Config).c_str(), makeObject(std::move(definition))));
    write(dataFlowSetInt(flow(), (String(textOf(*context_)) + ".stride-out:0").c_str(), step));
    // The window element holds a window and the step that it slides by at once, so the features must have room for
    // both: W alone would stall the pipeline.
    write(dataFlowSetInt(flow(), at(feature_, Key::ContextWidth).c_str(), width_ + step));
    return written_;
  }

  // The net takes a window and gives its logits; the search reads them with the window's geometry.
  void writeShapes(int32_t step, int32_t featureValues, std::span<const int64_t> output) {
    write(dataFlowSetObject(flow(), at(acmodel_, Key::InputShape).c_str(),
                            makeKeyed("input-shape", std::vector<int64_t>{1, featureValues, width_})));
    const auto logits = static_cast<int64_t>(std::ceil(static_cast<double>(width_) / framesPerLogit_));
    const RcPtr<CntrObj> shape = makeKeyed("output-shape", std::vector<int64_t>{output[0], logits, output[2]});
    write(dataFlowSetObject(flow(), at(acmodel_, Key::OutputShape).c_str(), shape));
    write(dataFlowSetObject(flow(), at(search_, Key::InputShape).c_str(), shape));
    write(dataFlowSetInt(flow(), at(search_, Key::FeatureStride).c_str(), step));
    write(dataFlowSetInt(flow(), at(search_, Key::LeftContext).c_str(), left_));
    write(dataFlowSetInt(flow(), at(search_, Key::ContextAfter).c_str(), step - 1));
    write(dataFlowSetInt(flow(), at(search_, Key::ContextBefore).c_str(), width_ - step));
  }

  // The window slides one step at a time; with a flush, the input ends on enough silence to bring out the last step.
  void writeSlide(int32_t step, int32_t sampleRate) {
    const bool flushes = !textOf(*flush_).empty();
    if (flushes)
      write(dataFlowSetInt(flow(), at(search_, Key::HoldOverPad).c_str(), static_cast<int32_t>(step * frameMs_)));
    write(dataFlowSetInt(flow(), at(window_, Key::ContextAfter).c_str(), step - 1));
    write(dataFlowSetInt(flow(), at(window_, Key::ContextBefore).c_str(), width_ - step));
    write(dataFlowSetInt(flow(), at(window_, Key::ContextSlide).c_str(), step));
    if (!flushes) write(dataFlowSetInt(flow(), at(window_, Key::ContextWidth).c_str(), width_));
    if (flushes) {
      write(dataFlowSetInt(flow(), at(flush_, Key::FlushSamples).c_str(),
                           static_cast<int32_t>((2.0 * step - 1) * frameMs_ * sampleRate / 1000.0)));
    }
  }

  Status configure() {
    written_ = DataFlowRC::Ok;
    int32_t step = 0;
    VRN_TRY(chooseStep(step));

    int32_t featureValues = 0;
    int32_t sampleRate = 0;
    VRN_TRY(dataFlowGetInt(flow(), at(feature_, Key::OutputElementsPerFrame).c_str(), featureValues));
    VRN_TRY(dataFlowGetInt(flow(), at(feature_, Key::SamplesPerSecond).c_str(), sampleRate));
    RcPtr<CntrObj> modelOutput;
    VRN_TRY(dataFlowGetObject(flow(), at(acmodel_, Key::OutputShape).c_str(), modelOutput));
    const RecordRef<KeyedS64> outputShape(modelOutput);
    if (!outputShape || outputShape->count < 3) {
      return fail(DataFlowRC::OutOfRange, "%s of \"%s\" must hold three values.", keyName(Key::OutputShape),
                  String(textOf(*acmodel_)).c_str());
    }

    VRN_TRY(configureContext(step, featureValues));
    writeShapes(step, featureValues, valuesOf(*outputShape));
    writeSlide(step, sampleRate);
    VRN_TRY(written_);

    Element* pipeline = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), String(textOf(*bin_)).c_str(), pipeline));
    return dataFlowSendEvent(*pipeline, DataFlowEvent::ResetFull);
  }

  // A failed write is kept, and reported at the next check, after the writes that follow it.
  void write(DataFlowRC rc) {
    if (written_ == DataFlowRC::Ok) written_ = rc;
  }

  RecordRef<KeyedString> acmodel_;
  RecordRef<KeyedString> bin_;
  RecordRef<KeyedString> context_;
  RecordRef<KeyedString> feature_;
  RecordRef<KeyedString> flush_;
  RecordRef<KeyedString> search_;
  RecordRef<KeyedString> window_;
  double frameMs_ = 0;
  double intervalMs_ = 0;
  int32_t width_ = 0;
  int32_t framesPerLogit_ = 0;
  int32_t left_ = 0;
  int32_t right_ = 0;
  uint32_t numbersSet_ = 0;
  bool loaded_ = false;
  bool running_ = false;
  DataFlowRC written_ = DataFlowRC::Ok;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_configStream, ConfigStream)

}  // namespace vrn
