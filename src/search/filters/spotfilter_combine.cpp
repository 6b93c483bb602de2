// "spotfilter-combine": lets a small net weigh the score of "spotprobfilter-nnpq" against the whole-word scores of
// "spotfilter-matchboxnet", and passes, relabels or drops the result by the best of its outputs.
#include <numeric>

#include "dsp/fixed/fixed_math.h"
#include "nn/engine/dnn.h"
#include "search/filters/label_qualifier.h"

namespace vrn {
namespace {

class ScoreCombiner final : public LabelQualifier {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-combine",
                                     "phrase-spot post-qualifier, combines nnPQ and wwPQ scores"};

  static constexpr auto settings() {
    return settingTable(setting<&ScoreCombiner::setModel>(Key::Config).required(), operatingPointRow(),
                        outputNamesRow(), reclassifyRow(), thresholdRows());
  }

 private:
  Status setModel(RecordRef<DnnC> model) {
    Owned<DnnNet> net;
    if (model) {
      StatusOr<Owned<DnnNet>> made = makeDnnNet(*model);
      if (!made.ok()) return fail(DataFlowRC::SettingNotApplied, "Deep net model initialization failed.");
      net = *std::move(made);
    }
    net_ = std::move(net);
    model_ = std::move(model);
    if (!net_) invalidate();
    return DataFlowRC::Ok;
  }

  Status init() override {
    VRN_TRY(checkThresholds());
    return declareResultPorts();
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = false;
    VRN_TRY(think(result));
    const std::span<const float> scores = std::span(outputs_).first(result.wwScores.size());
    const auto best = std::ranges::max_element(scores);
    const float sum = std::accumulate(scores.begin(), scores.end(), 0.0F);
    const double score = sum != 0 ? *best / sum : 0;
    const String& label = outputNames_[best - scores.begin()];

    double threshold = 0;
    VRN_TRY(findThreshold(label, threshold));
    passes = threshold <= score && (reclassifies_ || phraseLabelOf(result) == label);
    if (passes) {
      result.pqScore = score;
      relabel(result, label);
    }
    return DataFlowRC::Ok;
  }

  // The two nnPQ probabilities, false and true, take the place of the first whole-word score.
  Status think(const DataFlowDecoderResult& result) {
    if (!net_) return DataFlowRC::NotInitialized;
    outputs_.resize(dnnGetNumOutputs(*net_));
    const size_t count = result.wwScores.size();
    if (count == 0 || count + 1 != net_->inputCount() || count > std::min(outputs_.size(), outputNames_.size())) {
      return fail(DataFlowRC::InconsistentSettings,
                  "%zu whole-word scores do not fit a net of %zu inputs and %zu outputs with %zu output names.", count,
                  net_->inputCount(), outputs_.size(), outputNames_.size());
    }
    const float probability = static_cast<float>(result.pqRawScore) / kOneQ15;
    inputs_ = {1 - probability, probability};
    for (size_t k = 1; k < count; ++k) inputs_.push_back(static_cast<float>(result.wwScores[k]));

    const Status thought =
        dnnThink(*net_, {DnnVectorType::Float, inputs_.data()}, {DnnVectorType::FloatProbability, outputs_.data()});
    return thought.ok() ? Status() : fail(DataFlowRC::PushFailed, "%s", dnnThinkFailure(thought).c_str());
  }

  RecordRef<DnnC> model_;
  Owned<DnnNet> net_;
  Vector<float> inputs_;
  Vector<float> outputs_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterCombine, ScoreCombiner)

}  // namespace vrn
