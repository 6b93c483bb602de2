// "pointwise1-lpf": a one-pole low-pass filter for each value of a vector, or for the exponential of each.
//
// It tracks the background, and a partial reset follows something that was not background. It therefore keeps two
// snapshots of its state, and a partial reset goes back to the older, which is one to two intervals old.
#include <cmath>

#include "core/util/rounding.h"
#include "dataflow/element/shared_floats.h"
#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

class LowPass final : public VectorElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-lpf", "element-wise vector low-pass filter"};

  static constexpr auto settings() {
    return settingTable(setting<&LowPass::feedback_>(Key::Coeff0).required(), setting<&LowPass::gain_>(Key::Coeff1),
                        setting<&LowPass::exponential_>(Key::Exp0).within(kZeroOrOne),
                        setting<&LowPass::scale_>(Key::Scale), setting<&LowPass::outMinChunk_>(Key::OutMinChunk),
                        setting<&LowPass::rollbackInterval_>(Key::RollbackInterval).then<&LowPass::restart>(),
                        VectorElement::settings(), result<&LowPass::readState>(Key::DataPtr));
  }

 private:
  struct Coefficients {
    float feedback;
    float gain;
    float scale;  // The input that stands for 1.
    bool exponential;
  };

  Status init() override {
    if (scale_ == 0) {
      return fail(DataFlowRC::InvalidArgument, "%s == %i is not supported for %s == 0", keyName(Key::Exp0),
                  exponential_, keyName(Key::Scale));
    }
    VRN_TRY(check(Key::OutMinChunk, outMinChunk_, kNotNegative));
    VRN_TRY(checkAllocation(vectorSize_, 3 * sizeof(float)));  // The state and its snapshots.
    VRN_TRY(declare({vectorIn("in:0", sizeof(int16_t)), vectorOut(sizeof(int16_t)).chunks(outMinChunk_, 2)}));
    active_ = {feedback_, gain_, scale_, exponential_};
    state_->values.resize(vectorSize_);
    restart();
    return DataFlowRC::Ok;
  }

  void restart() {
    std::ranges::fill(state_->values, 0.0F);
    newer_.assign(rollbackInterval_ != 0 ? state_->values.size() : 0, 0);
    older_ = newer_;
    sinceSnapshot_ = 0;
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    filter(inputs[0].front<int16_t>());
    if (!newer_.empty() && sinceSnapshot_++ >= rollbackInterval_) {
      older_.swap(newer_);
      newer_ = state_->values;
      sinceSnapshot_ = 0;
    }
    if (outputs[0].minCount != 0) {
      std::ranges::transform(state_->values, outputs[0].front<int16_t>().begin(),
                             [&](float y) { return saturate16(roundHalfUp(y * active_.scale)); });
    }
    return DataFlowRC::Ok;
  }

  void filter(std::span<const int16_t> input) {
    const auto [feedback, gain, scale, exponential] = active_;
    const std::span<float> y = state_->values;
    for (size_t i = 0; i < y.size(); ++i) {
      const float x = input[i];
      const float fresh = exponential ? gain * static_cast<float>(std::exp(double{x / scale})) : gain * x / scale;
      y[i] = fresh + feedback * y[i];
    }
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::ResetFull) restart();
    if (event == DataFlowEvent::ResetPartial) {
      std::ranges::copy(older_, state_->values.begin());
      sinceSnapshot_ = 0;
    }
    return DataFlowRC::Ok;
  }

  Status readState(RcPtr<SharedFloats>& state) const {
    if (state_->values.empty()) return DataFlowRC::SettingNotAvailable;
    state = state_;
    return DataFlowRC::Ok;
  }

  float feedback_ = 0;
  float gain_ = 1;
  float scale_ = 1024;
  bool exponential_ = true;
  int32_t outMinChunk_ = 0;        // 0: the filter has no output but its state.
  int32_t rollbackInterval_ = 67;  // Frames between snapshots; 0 for none.

  Coefficients active_{};  // As of the last initialisation.
  RcPtr<SharedFloats> state_ = makeRc<SharedFloats>();
  Vector<float> newer_;
  Vector<float> older_;
  int64_t sinceSnapshot_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_pointwise1Lpf, LowPass)

}  // namespace vrn
