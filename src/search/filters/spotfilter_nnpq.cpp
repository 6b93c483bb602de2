// "spotfilter-nnpq": judges a spotted phrase with a floating-point net.
//
// The features are the moments of the phrase's phones; for each acoustic state, two running averages that other
// elements keep and the frames that the phrase spent there; and the phrase's three SNR measures.
#include <cmath>

#include "core/container/keyed_values.h"
#include "dataflow/element/shared_floats.h"
#include "nn/engine/dnn.h"
#include "nn/qualifier/float_moments.h"
#include "search/common/names_source.h"
#include "search/filters/result_filter.h"
#include "speech/names.h"

namespace vrn {
namespace {

// Turns each phrase into one feature vector, normalises it to fixed point and passes the result if
// the net's share for "true" reaches the threshold. The order of the features is fixed by
// gatherFeatures(): moments, averages, durations and SNR measures. The means, the deviations and
// the net's inputs have to follow that order. init() makes the net and counts the states, and
// process() checks all sizes again before it gathers and normalises. Gathering has a side effect,
// as each averager is reset once it has been read.
constexpr size_t kAverageCount = 2;
constexpr size_t kSnrMeasureCount = 3;
constexpr size_t kOutputCount = 2;     // False and true.
// A value one deviation above its mean becomes 2048, so 16 bits hold about 16 deviations on either
// side before normalise() saturates.
constexpr float kOneDeviation = 2048;  // 0.5 in Q12.

class FloatNetQualifier final : public ResultFilter {
  using Self = FloatNetQualifier;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-nnpq",
                                     "net-based post-spot qualification filter"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&Self::setModel>(Key::Config).required(),
        setting<&Self::averageKeys_>(Key::FilterKey0).required().invalidates(),
        setting<&Self::means_>(Key::Mu).required(),
        setting<&Self::namesKey_>(Key::NamesKey).required().invalidates(),
        setting<&Self::deviations_>(Key::Sigma).required(),
        setting<&Self::threshold_>(Key::Threshold).required());
    // clang-format on
  }

 private:
  Status setModel(RecordRef<DnnF> model) {
    Owned<DnnNet> net;
    // Without a net there is nothing to replace: the model is only stored, and init() builds the
    // net from it.
    if (!net_) {
      invalidate();
    } else if (model) {
      // Made before anything is changed, so that a bad model leaves the old net and model in use.
      StatusOr<Owned<DnnNet>> made = makeDnnNet(*model);
      if (!made.ok()) return fail(DataFlowRC::InitFailed, "Deep net model re-initialization failed.");
      net = *std::move(made);
    }
    // A null model leaves no net, and checkSizes() then refuses each result.
    net_ = std::move(net);
    model_ = std::move(model);
    return DataFlowRC::Ok;
  }

  Status init() override {
    StatusOr<Owned<DnnNet>> made = makeDnnNet(*model_);
    if (!made.ok()) return fail(DataFlowRC::InitFailed, "Deep net model initialization failed.");
    net_ = *std::move(made);
    VRN_TRY(findNames(flow(), namesKey_, names_));
    // The special outputs are not states: 50 names of which 3 are special leave 47.
    stateCount_ = saturate<size_t>(names_->stateNameCount - names_->extraOutputCount);

    for (const String& key : averageKeys_) {
      Element* averager = nullptr;
      VRN_TRY(findAverager(key, averager));
      // An averager that does not tell its size is checked only when its values are taken.
      if (!dataFlowCheckConfig(*averager, Key::VectorSize)) continue;
      int32_t size = 0;
      VRN_TRY(dataFlowGetInt(*averager, Key::VectorSize, size));
      VRN_TRY(checkAverageSize(key, saturate<size_t>(size)));
    }
    VRN_TRY(checkSizes());
    return declareResultPorts();
  }

  // The element whose setting `key` is.
  Status findAverager(std::string_view key, Element*& averager) const {
    // The element's path is all that stands before the last dot, so "a.b.c" gives "a.b". With its
    // only dot in front, a key would leave an empty path, so "." is used. A key without a dot is
    // taken whole.
    const size_t point = key.rfind('.');
    return dataFlowFindElement(flow(), point == 0 ? "." : key.substr(0, point), averager);
  }

  // An average may go on with the special outputs.
  Status checkAverageSize(const String& key, size_t size) const {
    if (size >= stateCount_) return DataFlowRC::Ok;
    return fail(DataFlowRC::InconsistentSettings, "\"%s\" has %zu values, but there are %zu states.", key.c_str(), size,
                stateCount_);
  }

  // Also for each result, as the net and the normalisation can be replaced at any time.
  Status checkSizes() const {
    if (!net_ || !means_ || !deviations_) return DataFlowRC::NotInitialized;
    // Two averages and the durations each have one value for a state, so 47 states give 3 * 47 + 3
    // = 144 features besides the moments.
    const size_t size = kFloatMomentCount + (kAverageCount + 1) * stateCount_ + kSnrMeasureCount;
    const size_t means = valuesOf(*means_).size();
    const size_t deviations = valuesOf(*deviations_).size();
    if (means != size || deviations != size || net_->inputCount() != size) {
      return fail(DataFlowRC::InconsistentSettings,
                  "There are %zu features, but mu has %zu values, sigma %zu and the net %zu inputs.", size, means,
                  deviations, net_->inputCount());
    }
    if (dnnGetNumOutputs(*net_) == kOutputCount) return DataFlowRC::Ok;
    return fail(DataFlowRC::InconsistentSettings, "The net must have %zu outputs, not %u.", kOutputCount,
                dnnGetNumOutputs(*net_));
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = false;
    // Must come before normalise(), which reads a mean and a deviation for each feature without
    // checking the index.
    VRN_TRY(checkSizes());
    VRN_TRY(gatherFeatures(result));
    normalise();

    std::array<float, kOutputCount> outputs{};
    if (const Status thought =
            dnnThink(*net_, {DnnVectorType::Fixed, inputs_.data()}, {DnnVectorType::FloatProbability, outputs.data()});
        !thought.ok()) {
      return fail(DataFlowRC::PushFailed, "%s", dnnThinkFailure(thought).c_str());
    }
    const float sum = outputs[0] + outputs[1];
    // Outputs of 0.2 and 0.6 give 0.6 / 0.8 = 0.75. If both are 0, the share counts as 0 instead
    // of dividing by zero.
    passes = threshold_ <= (sum != 0 ? outputs[1] / sum : 0);
    if (passes) result.set(DataFlowDecoderResult::kHasConfidence, false);
    return DataFlowRC::Ok;
  }

  Status gatherFeatures(const DataFlowDecoderResult& result) {
    const auto moments = nnpqFloatMoments(segmentsOf(result.phones));
    features_.assign(moments.begin(), moments.end());
    for (const String& key : averageKeys_) VRN_TRY(takeAverage(key));

    const size_t durations = features_.size();
    // Appends one zero for each state, so a state that the phrase does not visit has a duration of
    // 0.
    features_.resize(durations + stateCount_);
    for (const Segment& segment : segmentsOf(result.models)) {
      const std::optional<uint16_t> state = namesFindState(*names_, segment.label);
      // Labels that name no state, and the special outputs, are left out. Without the limit they
      // would write past the durations.
      if (!state || *state >= stateCount_) continue;
      // Adds up, as a state may come more than once: visits of 5 and 3 frames give 8.
      features_[durations + *state] += static_cast<float>(segment.end - segment.begin);
    }

    const SeglistScores scores = scoresOf(result.phrase);
    features_.insert(features_.end(), {scores.SNR, scores.signalEnergy, scores.noiseEnergy});
    return DataFlowRC::Ok;
  }

  // Afterwards the averager is reset, so that the phrase does not stay in its background.
  Status takeAverage(const String& key) {
    RcPtr<void> reference;
    VRN_TRY(dataFlowGetRef(flow(), key, reference));
    const SharedFloats* average = rcCast<SharedFloats>(reference.get());
    // A missing average counts as having 0 values, so it is an error as soon as there are states.
    VRN_TRY(checkAverageSize(key, average ? average->values.size() : 0));
    // Copies only the states and leaves out any special outputs after them. It has to come before
    // the reset below, which may change the averager's values.
    if (average) std::copy_n(average->values.begin(), stateCount_, std::back_inserter(features_));

    Element* averager = nullptr;
    VRN_TRY(findAverager(key, averager));
    return dataFlowSendEvent(*averager, DataFlowEvent::ResetPartial);
  }

  // A feature that is undefined counts as its mean.
  void normalise() {
    const std::span<const float> means = valuesOf(*means_);
    const std::span<const float> deviations = valuesOf(*deviations_);
    // Zero stands for the mean after normalisation, so the features skipped below need no further
    // step.
    inputs_.assign(features_.size(), 0);
    for (size_t i = 0; i < features_.size(); ++i) {
      // A deviation of 0 would divide by zero, and an infinite or undefined feature has no usable
      // distance from its mean.
      if (deviations[i] <= 0 || !std::isfinite(features_[i])) continue;
      // With a mean of 10 and a deviation of 4, a feature of 16 becomes 6 * 2048 / 4 = 3072.
      inputs_[i] = saturate16((features_[i] - means[i]) * kOneDeviation / deviations[i]);
    }
  }

  RecordRef<DnnF> model_;
  RecordRef<KeyedFloat> means_;
  RecordRef<KeyedFloat> deviations_;
  std::array<String, kAverageCount> averageKeys_;
  String namesKey_;
  double threshold_ = 0;

  // Null until init() has run, which is how setModel() tells a first model from a replacement.
  Owned<DnnNet> net_;
  RecordRef<Names> names_;
  size_t stateCount_ = 0;
  Vector<float> features_;
  Vector<int16_t> inputs_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterNnpq, FloatNetQualifier)

}  // namespace vrn
