// "pointwise1-meansub": takes a running mean off each value of a feature vector, in integer arithmetic.
#include <bit>

#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

constexpr int32_t kMaxMeanScale = 2048;
constexpr int32_t kWeightedSumRoom = 1 << 16;  // What 32 bits leave beside a 16-bit value.

// The first value is a log energy, with a range and a level of its own. Trained models expect these numbers.
constexpr int32_t kEnergyLevel = 11600;
constexpr int32_t kEnergyDivisor = 4;
constexpr int32_t kCentredEnergyOffset = 485;
constexpr int32_t kByteDivisor = 16;
constexpr int32_t kByteEnergyOffset = 30;

constexpr int16_t limited(int32_t value, int32_t limit) { return wrap16(std::clamp(value, -limit, limit)); }

class MeanSubtraction final : public VectorElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-meansub",
                                     "element-wise vector mean subtraction filter"};

  static constexpr auto settings() {
    return settingTable(setting<&MeanSubtraction::setMemory>(Key::Coeff0)
                            .within(kAtLeastOne.saying("%s must be >= 1, not %f."))
                            .heldIn<&MeanSubtraction::memory_>(),
                        setting<&MeanSubtraction::postMean_>(Key::PostMean).within(kZeroOrOne),
                        setting<&MeanSubtraction::keepsEnergy_>(Key::NoMeanSub0).within(kZeroOrOne),
                        setting<&MeanSubtraction::byteLimit_>(Key::ByteLimit).within(kZeroOrOne),
                        result<&MeanSubtraction::readFirstMean>(Key::Mean0), VectorElement::settings());
  }

 private:
  struct Options {
    int64_t memory;
    int32_t meanScale;
    bool postMean;
    bool keepsEnergy;
    bool byteLimit;
  };

  void setMemory(double frames) { memory_ = saturate32(frames + 0.5); }

  Status init() override {
    VRN_TRY(checkAllocation(vectorSize_, sizeof(int32_t)));
    VRN_TRY(declare({vectorIn("in:0", sizeof(int16_t)).chunks(1), vectorOut(sizeof(int16_t)).chunks(1)}));
    const auto room = static_cast<uint32_t>(std::clamp<int64_t>(kWeightedSumRoom / (memory_ + 1), 1, kMaxMeanScale));
    active_ = {memory_, static_cast<int32_t>(std::bit_floor(room)), postMean_, keepsEnergy_, byteLimit_};
    means_.assign(vectorSize_, 0);
    weight_ = 0;
    return DataFlowRC::Ok;
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    const std::span<const int16_t> in = inputs[0].front<int16_t>();
    const std::span<int16_t> out = outputs[0].front<int16_t>();
    const auto [memory, meanScale, postMean, keepsEnergy, byteLimit] = active_;
    for (size_t i = 0; i < means_.size(); ++i) {
      const int32_t centred = in[i] - means_[i] / meanScale;
      const int64_t observed = postMean ? centred : in[i];
      means_[i] = wrap32((means_[i] * weight_ + observed * meanScale) / (weight_ + 1));
      if (byteLimit && !postMean) {
        out[i] = limited((i == 0 ? centred / kEnergyDivisor - kCentredEnergyOffset : centred) / kByteDivisor, INT8_MAX);
      } else {
        out[i] = limited(centred, INT16_MAX);
      }
    }
    if (weight_ < memory) ++weight_;

    if (keepsEnergy) {
      const int32_t energy = in[0] - kEnergyLevel;
      out[0] =
          byteLimit ? limited(energy / (kEnergyDivisor * kByteDivisor) - kByteEnergyOffset, INT8_MAX) : wrap16(energy);
    }
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) weight_ = 0;
    if (event == DataFlowEvent::ResetFull) std::ranges::fill(means_, 0);
    return DataFlowRC::Ok;
  }

  Status readFirstMean(int32_t& mean) const {
    if (means_.empty()) return DataFlowRC::SettingNotAvailable;
    mean = means_[0] / active_.meanScale;
    return DataFlowRC::Ok;
  }

  int64_t memory_ = 33;    // The most frames that a mean counts for.
  bool postMean_ = false;  // The mean follows the output, not the input.
  bool keepsEnergy_ = false;
  bool byteLimit_ = false;

  Options active_{};       // As of the last initialisation.
  Vector<int32_t> means_;  // Times the mean scale.
  int64_t weight_ = 0;     // The frames that the means count for now.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_pointwise1Meansub, MeanSubtraction)

}  // namespace vrn
