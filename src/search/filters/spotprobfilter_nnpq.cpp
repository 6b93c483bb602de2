// "spotprobfilter-nnpq": feeds the acoustic model's state probabilities to an nnPQ qualifier, and lets that judge each
// spotted phrase. A model in an older layout is upgraded, in the setting itself, as it arrives.
#include <cmath>

#include "core/util/rounding.h"
#include "dsp/fixed/fixed_math.h"
#include "nn/qualifier/nnpq.h"
#include "nn/qualifier/nnpq_convert.h"
#include "search/common/names_source.h"
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

// Keeps running statistics of the state probabilities in a qualifier and asks it for a verdict
// whenever a result arrives. push() adds a waiting frame first and then lets process() judge, so
// the statistics include that frame. The qualifier borrows the model and the names, so these have
// to outlive it, and it exists only once both are known. Model, names and threshold can arrive in
// any order: setModel() and init() each build the qualifier when they can, and the threshold is
// checked against the model from both sides.
enum class ResetPolicy { Never, AfterPassed, AfterEach };
constexpr Range kResetPolicies{0, 2, "%s must be 0, 1, or 2, not %i."};

// A tool that writes models for an older release sets this on the root, to keep them in that release's layout.
constexpr const char* kTargetVersionSetting = "nnpq-target-version";
constexpr double kVersionC2 = 2;
constexpr double kVersionC3 = 3;
constexpr double kVersionC4 = 4;

// Any other "pq-threshold" leaves the decision to the model.
constexpr bool isThreshold(int32_t value) { return value >= 0 && value <= kOneQ15; }

// Wraps from 256 dB on, as it did when the nets were trained.
int16_t decibelsToQ7(float decibels) { return wrap16(saturate32(roundHalfUp(double{decibels} * kOneQ7))); }

class IntegerNetQualifier final : public ResultFilter {
  using Self = IntegerNetQualifier;

 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotProbFilter, "spotprobfilter-nnpq",
                                     "integer dnn-based post-spot qualification filter"};

  static constexpr auto settings() {
    return settingTable(setting<&Self::setModel>(Key::Config).accepts<NnpqC1, NnpqC2, NnpqC3, NnpqC4>().required(),
                        setting<&Self::setNamesKey>(Key::NamesKey).required().invalidates(),
                        setting<&Self::resetPolicy_>(Key::Reset).within(kResetPolicies),
                        setting<&Self::setThreshold>(Key::PqThreshold).heldIn<&Self::threshold_>());
  }

 private:
  // ---- Settings.

  Status setModel(const RcPtr<CntrObj>& object) {
    const double version = targetVersion();
    if (object) {
      // A static object in an older layout is refused instead of being upgraded.
      if (object->isStatic() && !object->as<NnpqC4>()) return DataFlowRC::CodeModelOutdated;
      // Each step raises the layout by one and writes the setting again. With the default target,
      // a first-layout model therefore passes through here four times, the last time as NnpqC4.
      // The return matters, as the nested call has already stored the model.
      if (const auto* old = object->as<NnpqC1>(); old && version >= kVersionC2) return upgrade(nnpqConvertC1toC2(old));
      if (const auto* old = object->as<NnpqC2>(); old && version >= kVersionC3) return upgrade(nnpqConvertC2toC3(old));
      if (const auto* old = object->as<NnpqC3>(); old && version >= kVersionC4) return upgrade(nnpqConvertC3toC4(old));
    }

    // With a lower target the model stays in the setting for its writer, but none is kept here, so
    // no qualifier is made.
    RecordRef<NnpqC4> model(version == kVersionC4 ? object : nullptr);
    // The threshold may have been set before the model, so it has to be checked from this side
    // too.
    VRN_TRY(checkThreshold(model, threshold_));
    // The names are found by init(). Until then a qualifier cannot be built, and the element is
    // marked for initialisation instead.
    if (model && names_) {
      VRN_TRY(makeQualifier(*model));
    } else {
      qualifier_.reset();
      invalidate();
    }
    // Comes last, so that a model that is refused leaves the old one in place, and the old one is
    // not released while a qualifier still borrows it.
    model_ = std::move(model);
    return DataFlowRC::Ok;
  }

  double targetVersion() const {
    Element& root = dataFlowGetRoot(flow());
    double version = kVersionC4;
    if (dataFlowCheckConfig(root, kTargetVersionSetting)) {
      // A setting that cannot be read as a number counts as the newest layout, just as a missing
      // one does.
      version = tryGetDouble(root, kTargetVersionSetting).value_or(version);
    }
    return version;
  }

  // The write comes back to setModel.
  template <typename Record>
  Status upgrade(RecordPtr<Record> converted) const {
    // A conversion that yields nothing is reported as a mismatch of sizes.
    if (!converted) return report(NnpqError::SizeMismatch);
    return dataFlowSetObject(flow(), Key::Config, makeObject(std::move(converted)));
  }

  void setNamesKey(String key) {
    namesKey_ = std::move(key);
    if (!namesKey_.empty()) return;
    // The qualifier goes before the names that it borrows.
    qualifier_.reset();
    names_ = {};
  }

  Status setThreshold(int32_t threshold) {
    // Checked before it is stored, so a refused threshold leaves the old one in force.
    VRN_TRY(checkThreshold(model_, threshold));
    threshold_ = threshold;
    return DataFlowRC::Ok;
  }

  Status checkThreshold(const RecordRef<NnpqC4>& model, int32_t threshold) const {
    // A threshold within the range needs a model with a single class. One outside it goes with any
    // model, since the model then decides.
    if (!isThreshold(threshold) || !model || model->classCount <= 1) return DataFlowRC::Ok;
    return fail(DataFlowRC::InvalidArgument, "Cannot use pq-threshold setting with multi-phrase PQ filters.");
  }

  Status report(NnpqError error) const { return fail(DataFlowRC::Failed, "nnPQ: %s", nnpqErrorText(error)); }

  // ---- Initialisation.

  size_t frameSize() const { return size_t{names_->stateCount} + names_->extraOutputCount; }

  Status init() override {
    // findNames() is about to replace the names, which the old qualifier still borrows.
    qualifier_.reset();
    VRN_TRY(findNames(flow(), namesKey_, names_));
    if (!model_) {
      return fail(DataFlowRC::ConfigMissing, "\"%s\" holds no usable \"%s\" model.", keyName(Key::Config),
                  containerType<NnpqC4>().name);
    }
    VRN_TRY(makeQualifier(*model_));
    return declare({resultPort(Direction::In).optional(),
                    input("state-log-prob", frameSize() * sizeof(int16_t)).chunks(0, 2).optional(),
                    resultPort(Direction::Out)});
  }

  // After a failure the old one is still in place.
  Status makeQualifier(const NnpqC4& model) {
    // push() takes this many values from the front of each frame, so a larger number would read
    // past its end.
    if (model.statsDimension > frameSize()) {
      return fail(DataFlowRC::InconsistentSettings, "The model averages %i values, but a frame has only %zu.",
                  model.statsDimension, frameSize());
    }
    StatusOr<Owned<nnpqOb>> qualifier = makeNnpq(model, names_.get());
    if (!qualifier.ok()) return report(nnpqErrorOf(qualifier.status()));
    qualifier_ = std::move(qualifier).value();
    probabilities_.resize(model.statsDimension);
    return DataFlowRC::Ok;
  }

  // ---- Running.

  Status onEvent(DataFlowEvent event) override {
    // A full reset always clears the statistics, while a partial one does so only if the policy is
    // not Never.
    const bool forgets = event == DataFlowEvent::ResetFull ||
                         (event == DataFlowEvent::ResetPartial && resetPolicy_ != ResetPolicy::Never);
    if (forgets && qualifier_) nnpqReset(*qualifier_);
    return DataFlowRC::Ok;
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    if (!qualifier_) return DataFlowRC::NotInitialized;
    if (DataFlowPort& frames = inputs[0]; frames.available != 0) {
      constexpr int kQ12ToQ15 = kOneQ15 / kOneQ12;
      // Only the front of the frame that the model averages is converted, from logarithms to
      // probabilities in Q15. Saturation catches a product beyond 16 bits.
      std::ranges::transform(frames.front<const int16_t>().first(probabilities_.size()), probabilities_.begin(),
                             [](int16_t logValue) { return saturate16(modFeatureLibExp(logValue) * kQ12ToQ15); });
      nnpqUpdateStats(*qualifier_, probabilities_);
      // One frame is consumed in each call, even if more are waiting.
      frames.moved = 1;
    }
    return filterNext(inputs[1], outputs[0]);
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = false;
    const SeglistScores scores = scoresOf(result.phrase);
    const NnpqResult judged = nnpqEvaluate(
        *qualifier_, {result.words.get(),
                      result.phones.get(),
                      result.models.get(),
                      {decibelsToQ7(scores.SNR), decibelsToQ7(scores.signalEnergy), decibelsToQ7(scores.noiseEnergy)}});
    if (judged.error != NnpqError::None) return report(judged.error);

    // A threshold in range decides by the score alone: at 16384, a score of 20000 passes whatever
    // the verdict. A negative one fails the first test and leaves the verdict to decide.
    passes = (threshold_ >= 0 && judged.score >= threshold_) ||
             (!isThreshold(threshold_) && judged.verdict == NnpqVerdict::Accepted);
    if (passes) {
      result.set(DataFlowDecoderResult::kHasConfidence, false);
      // The raw score stays in Q15, and the other is the same value divided by one in that format.
      // A rejected result gets neither.
      result.pqRawScore = judged.score;
      result.pqScore = result.pqRawScore / kOneQ15;
    }
    // Comes after the judgement, which needs the statistics. If the evaluation failed, the method
    // has already returned and they are kept.
    if (resetPolicy_ == ResetPolicy::AfterEach || (resetPolicy_ == ResetPolicy::AfterPassed && passes)) {
      nnpqReset(*qualifier_);
    }
    return DataFlowRC::Ok;
  }

  String namesKey_;
  // The initial value lies outside the threshold range, so without the setting the model decides.
  int32_t threshold_ = INT32_MIN;  // Q15.
  ResetPolicy resetPolicy_ = ResetPolicy::Never;

  // Model and names are declared ahead of the qualifier, so that they are destroyed after it.
  RecordRef<NnpqC4> model_;
  RecordRef<Names> names_;
  Owned<nnpqOb> qualifier_;        // Borrows those two.
  Vector<int16_t> probabilities_;  // Of one frame, Q15.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotprobfilterNnpq, IntegerNetQualifier)

}  // namespace vrn
