// "transform-onnx": a window of feature frames in, the output of an ONNX model for it out.
//
// Names, shapes and the runtime's options are taken up at initialisation. A session is costly, so one is made only
// when the model or an option has changed since the last.
#if ORRIVOX_WITH_ONNX

#include <algorithm>
#include <cmath>

#include "core/container/keyed_values.h"
#include "dataflow/element/element.h"
#include "nn/onnx/window_model.h"

namespace vrn {
namespace {

// Settings are mostly just stored. openSession() compares them with what the present session was
// opened with, and init() builds a runner from that session and the checked shapes. push() uses
// the runner alone, so a session opened later by a setting or a query doesn't disturb it.
class OnnxTransform final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Transform, "transform-onnx", "vector transform with ONNX Runtime"};

  static constexpr auto settings() {
    using Self = OnnxTransform;
    constexpr Range kLogLevels{ORT_LOGGING_LEVEL_VERBOSE, ORT_LOGGING_LEVEL_FATAL,
                               "%s must be in the range [0 (most verbose), 4 (fatal errors only)], not %i."};
    constexpr Range kAtLeastMinusOne{-1, Range::kNoLimit, "%s must be >= -1, not %i."};
    // clang-format off
    return settingTable(
        setting<&Self::setModel>(Key::Config).required(),
        setting<&Self::inputNames_>(Key::InputNames).required(),
        setting<&Self::setInputShape>(Key::InputShape).required(),
        setting<&Self::outputNames_>(Key::OutputNames).required(),
        setting<&Self::outputShape_>(Key::OutputShape).required(),
        setting<&Self::transposes_>(Key::Transpose).within(kZeroOrOne),
        setting<&Self::filler_>(Key::FillFloat).within(kFitsFloat),
        setting<&Self::setDynamic>(Key::UseDynamicShape).within(kZeroOrOne).heldIn<&Self::isDynamic_>(),
        option<&OnnxOptions::logLevel>(Key::Debug).within(kLogLevels),
        option<&OnnxOptions::profilePrefix>(Key::Profile),
        option<&OnnxOptions::intraOpThreads>(Key::IntraOpThreads).within(kNotNegative),
        option<&OnnxOptions::interOpThreads>(Key::InterOpThreads).within(kAtLeastMinusOne),
        option<&OnnxOptions::allowsSpinning>(Key::IntraOpAllowSpinning).within(kZeroOrOne),
        option<&OnnxOptions::threadAffinities>(Key::IntraOpThreadAffinities),
        setting<&Self::setUsesArena>(Key::UseCpuMemArena).within(kZeroOrOne).heldIn<&Self::heldOption<&OnnxOptions::usesArena>>(),
        option<&OnnxOptions::usesLibraryHeap>(Key::UseCustomAllocator).within(kZeroOrOne),
        // These choose accelerators that this platform does not have.
        Setting(Key::CoremlEnabled).within(kZeroOrOne),
        Setting(Key::CoremlFlags),
        Setting(Key::NnapiEnabled).within(kZeroOrOne),
        Setting(Key::NnapiFlags),
        Setting(Key::XnnpackEnabled).within(kZeroOrOne),
        Setting(Key::XnnpackIntraOpThreads).within(kAtLeastOne),
        result<&Self::readInputFrames>(Key::InputFrames));
    // clang-format on
  }

  static int registerNotices() { return registerOnnxRuntimeNotices(); }

 private:
  using Shape = OnnxWindowModel::Shape;

  // ONNX Runtime reports -1 for a dimension that the model leaves open.
  static constexpr int64_t kDynamic = -1;
  // The index of the frames in the input shape. In the output shape they are at index 1.
  static constexpr size_t kFrameDimension = 2;

  // Whether one of these can be made is how the library tells that it has speech-to-text, so the runtime must be there.
  Status create() override {
    return onnxLoad() ? DataFlowRC::Ok : fail(DataFlowRC::InitFailed, "ONNX Runtime initialization failed.");
  }

  template <auto kOption>
  void setOption(std::remove_reference_t<decltype(OnnxOptions().*kOption)> value) {
    // Only stores the value. The existing session stays until openSession() next finds that its
    // options differ.
    options_.*kOption = std::move(value);
  }
  template <auto kOption>
  std::remove_cvref_t<decltype(OnnxOptions().*kOption)> heldOption() const {
    return options_.*kOption;
  }
  template <auto kOption>
  static constexpr Setting option(Key key) {
    return setting<&OnnxTransform::setOption<kOption>>(key).template heldIn<&OnnxTransform::heldOption<kOption>>();
  }

  // The session is dropped here because openSession() compares options but not models, and would
  // otherwise go on using one made for the old model.
  void setModel(RecordRef<KeyedStream> model) {
    model_ = std::move(model);
    session_.reset();
  }

  // Once a model is loaded, these three are tried on it at once.

  Status setInputShape(RecordRef<KeyedS64> shape) {
    // Before loading is complete, or without a model, the shape is stored untested and init() does
    // the checking. Afterwards a shape of the wrong width is refused and the old one stays.
    if (shape && isLoaded_ && model_) {
      VRN_TRY(openSession());
      VRN_TRY(checkContextWidth(valuesOf(*shape)));
      invalidate();
    }
    inputShape_ = std::move(shape);
    return DataFlowRC::Ok;
  }

  // Switching it on needs a model whose frame dimension is open, so a session is opened to find
  // out. Switching it off suits any model and opens none.
  Status setDynamic(bool isDynamic) {
    if (isLoaded_ && model_) {
      if (isDynamic) {
        VRN_TRY(openSession());
        if (inputFrames_ != kDynamic) {
          return fail(DataFlowRC::OutOfRange,
                      "%s = 1 requires a model with a dynamic input tensor context dimension, not fixed %" PRId64 ".",
                      keyName(Key::UseDynamicShape), inputFrames_);
        }
      }
      // Setting the same value again doesn't cost an initialisation.
      if (isDynamic != isDynamic_) invalidate();
    }
    isDynamic_ = isDynamic;
    return DataFlowRC::Ok;
  }

  Status setUsesArena(bool usesArena) {
    // The new value is stored even when this returns early; the exchange yields the old one for
    // the comparison. Without a loaded model there is nothing to try it on.
    if (std::exchange(options_.usesArena, usesArena) == usesArena || !isLoaded_ || !model_) return DataFlowRC::Ok;
    invalidate();
    Status rc = openSession();
    // The value did change to get here, so its negation is the old one. openSession() has already
    // dropped the previous session, so the next call opens one with the restored option.
    if (failed(rc)) options_.usesArena = !usesArena;
    return rc;
  }

  // Opens a session if there is none to go by, so reading this can be slow and can fail. The
  // answer is -1 for a model with an open frame dimension.
  Status readInputFrames(int64_t& frames) {
    if (!model_) return fail(DataFlowRC::InvalidArgument, "No model loaded.");
    VRN_TRY(openSession());
    frames = inputFrames_;
    return DataFlowRC::Ok;
  }

  Status checkStatus(OrtStatus* status) const {
    const Status checked = onnxCheckStatus(status);
    if (checked.ok()) return {};
    return fail(DataFlowRC::Failed, "%.*s", VRN_TEXT_ARGS(checked.message()));
  }

  // Leaves session_ and inputFrames_ describing the present model and options, or fails with
  // session_ empty, so that the next call starts again.
  Status openSession() {
    if (session_ && session_->options() == options_) return DataFlowRC::Ok;
    session_.reset();
    // Kept local until every check has passed, so that a session of an unsuitable model is never
    // taken for a usable one by the test at the top.
    RcPtr<OnnxSession> session = makeRc<OnnxSession>();
    VRN_TRY(checkStatus(session->open(kInfo.name, options_, valuesOf(*model_), model_.object())));

    size_t inputs = 0;
    VRN_TRY(checkStatus(session->inputCount(inputs)));
    if (inputs != 2) return fail(DataFlowRC::InvalidArgument, "InputCount must be 2, not %zu.", inputs);
    std::optional<Vector<int64_t>> shape;
    VRN_TRY(checkStatus(session->inputShape(0, shape)));
    if (!shape) return fail(DataFlowRC::InvalidArgument, "Input must be a tensor.");
    // The rank must be known to be 3 before the frame dimension is read from the shape below.
    if (shape->size() != Shape().size()) {
      return fail(DataFlowRC::InvalidArgument, "Input tensor[0] must have rank 3, not %zu.", shape->size());
    }
    // Nothing between here and the storing of the session can fail, so the two members always
    // change together.
    inputFrames_ = (*shape)[kFrameDimension];
    session_ = std::move(session);
    return DataFlowRC::Ok;
  }

  // Needs a preceding openSession(), which sets inputFrames_. A model fixed at 100 frames accepts
  // 1, 80, 100 and refuses 1, 80, 200. A shape with fewer than three values passes, since
  // readShape() is what refuses it.
  Status checkContextWidth(std::span<const int64_t> shape) const {
    if (inputFrames_ == kDynamic || shape.size() <= kFrameDimension || shape[kFrameDimension] == inputFrames_) {
      return DataFlowRC::Ok;
    }
    return fail(DataFlowRC::InvalidArgument, "context-width is fixed and must be %" PRId64 ", not %" PRId64 ".",
                inputFrames_, shape[kFrameDimension]);
  }

  Status readShape(Key key, const KeyedS64& record, Shape& shape) const {
    const std::span<const int64_t> values = valuesOf(record);
    shape = {};
    // A record that is too short leaves the shape all zero, which then fails as not positive.
    // Values after the third are ignored.
    if (values.size() >= shape.size()) std::copy_n(values.begin(), shape.size(), shape.begin());
    // The limit is 2147483647 / 4 = 536870911 elements, which keeps the size in bytes within 32
    // signed bits.
    const std::optional<size_t> size = tensorSize(shape, INT32_MAX / sizeof(float));
    if (!size) return fail(DataFlowRC::InvalidArgument, "%s must be 3 positive sizes of a tensor.", keyName(key));
    return checkAllocation(*size, sizeof(float));
  }

  // The length of `names` says how many are needed: a shorter record is refused, and surplus names
  // are ignored.
  Status readNames(Key key, const KeyedStringArray& record, std::span<String> names) const {
    const auto given = stringsOf(record);
    if (!given || given->size() < names.size()) {
      return fail(DataFlowRC::InvalidArgument, "%s must hold %zu names.", keyName(key), names.size());
    }
    std::copy_n(given->begin(), names.size(), names.begin());
    return DataFlowRC::Ok;
  }

  // Names and shapes are checked before the session is opened, so a mistake in them is reported
  // without that cost.
  Status init() override {
    OnnxWindowModel::Layout layout{.isDynamic = isDynamic_};
    VRN_TRY(readNames(Key::InputNames, *inputNames_, layout.inputNames));
    VRN_TRY(readNames(Key::OutputNames, *outputNames_, {&layout.outputName, 1}));
    VRN_TRY(readShape(Key::InputShape, *inputShape_, layout.input));
    VRN_TRY(readShape(Key::OutputShape, *outputShape_, layout.output));
    // With an input of 200 frames, an output of 200 passes and one of 201 is refused.
    if (isDynamic_ && layout.input[kFrameDimension] < layout.output[1]) {
      return fail(DataFlowRC::InvalidArgument, "output-shape must not have more frames than input-shape.");
    }

    // The runner shares ownership of its session. Letting it go first means that an outdated
    // session is freed before another is opened, rather than both being held at once.
    runner_.reset();
    VRN_TRY(openSession());
    VRN_TRY(checkContextWidth(layout.input));
    // The layout is moved away here, which is why the port sizes are then taken from the runner.
    runner_ = makeOwned<OnnxWindowModel>(session_, std::move(layout));
    return declare({input("source", runner_->inputSize() * sizeof(float)),
                    output("transform", runner_->outputSize() * sizeof(float))});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    // The transpose flag and the filler are passed on every run, so a change of either applies
    // from the next window without an initialisation.
    VRN_TRY(
        checkStatus(runner_->run(inputs[0].as<float>().data(), transposes_, filler_, outputs[0].as<float>().data())));
    // What follows would take such a value for a score.
    const std::span<const float> result(outputs[0].as<float>().data(), runner_->outputSize());
    // One NaN or infinity fails the whole push. As no port has been moved by then, the vector
    // isn't handed on.
    if (const auto bad = std::ranges::find_if(result, [](float x) { return !std::isfinite(x); }); bad != result.end()) {
      return fail(DataFlowRC::Failed, "Output %td of the model is %s.", bad - result.begin(),
                  std::isnan(*bad) ? "not a number" : "infinite");
    }
    inputs[0].moved = outputs[0].moved = 1;
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    // From here on the setters try new values on the model. Earlier, settings may still be
    // arriving one by one, and the model or other options may not be final.
    if (event == DataFlowEvent::LoadComplete) isLoaded_ = true;
    return DataFlowRC::Ok;
  }

  RecordRef<KeyedStream> model_;
  RecordRef<KeyedStringArray> inputNames_;
  RecordRef<KeyedStringArray> outputNames_;
  RecordRef<KeyedS64> inputShape_;
  RecordRef<KeyedS64> outputShape_;
  OnnxOptions options_;
  float filler_ = -1;
  bool transposes_ = false;
  bool isDynamic_ = false;
  bool isLoaded_ = false;

  RcPtr<OnnxSession> session_;      // Of the present model. The runner holds the one that it was made with.
  int64_t inputFrames_ = kDynamic;  // The frames of a window, as the model has them.
  Owned<OnnxWindowModel> runner_;
};

}  // namespace
}  // namespace vrn

VRN_ELEMENT(dataFlow_register_transformOnnx, vrn::OnnxTransform)

#endif  // ORRIVOX_WITH_ONNX
