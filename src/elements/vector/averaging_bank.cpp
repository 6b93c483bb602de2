// "pointwise1-ave": several averages of one stream of values. Each is the plain mean until its time constant has
// passed, so that it is useful from the first frame, and decays exponentially from then on.
#include <cmath>

#include "core/container/keyed_values.h"
#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

// Feeds each 16-bit input value to a bank of filters and puts out one 16-bit average per filter.
// The two settings supply parallel lists, and initialisation pairs them by index into filters, so
// it must come before the first step. All filters share one frame count, which decides for each
// whether it is still a plain mean or already decays. A reset clears the sums and that count but
// keeps the filters.
class AveragingBank final : public LockstepElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-ave",
                                     "fast-start low-pass filter averaging filter"};

  static constexpr auto settings() {
    return settingTable(setting<&AveragingBank::setScales>(Key::FilterScale).invalidates(),
                        setting<&AveragingBank::setTimeConstants>(Key::FilterTimeConstant).invalidates());
  }

 private:
  struct Filter {
    double timeConstant;  // Frames.
    // Applied only to the output, so the sum stays in units of the input.
    double scale;
    double sum = 0;
  };

  void setScales(RecordRef<KeyedDouble> scales) { scales_ = std::move(scales); }
  void setTimeConstants(RecordRef<KeyedS16> frames) { timeConstants_ = std::move(frames); }

  Status requireObject(Key key, const auto& written) const {
    // Written with null and never written are different states: the first is answered here, the
    // second is left to require.
    if (written && !*written) return fail(DataFlowRC::ConfigMissing, "%s must not be NULL", keyName(key));
    return require({key});
  }

  Status init() override {
    // Both checks must precede the double dereferences below, which need a setting that is written
    // and not null.
    VRN_TRY(requireObject(Key::FilterScale, scales_));
    VRN_TRY(requireObject(Key::FilterTimeConstant, timeConstants_));
    // NOLINTBEGIN(bugprone-unchecked-optional-access): a setting holds something only once it has been written here.
    const std::span<const double> scales = valuesOf(**scales_);
    const std::span<const int16_t> timeConstants = valuesOf(**timeConstants_);
    // NOLINTEND(bugprone-unchecked-optional-access)
    if (scales.size() != timeConstants.size()) {
      return fail(DataFlowRC::InvalidArgument, "%s length (%zu) != %s length (%zu)", keyName(Key::FilterTimeConstant),
                  timeConstants.size(), keyName(Key::Scale), scales.size());
    }

    // Initialisation can run again after a setting changes, so old filters must go before new ones
    // are appended.
    filters_.clear();
    frames_ = 0;
    for (size_t i = 0; i < scales.size(); ++i) {
      // The step divides by the time constant, so zero must not get through. With 1, the output is
      // just the current value times its scale.
      VRN_TRY(check(Key::FilterTimeConstant, timeConstants[i], kAtLeastOne.answering(DataFlowRC::InvalidArgument)));
      filters_.push_back({static_cast<double>(timeConstants[i]), scales[i]});
    }
    return declare(
        {input("in:0", sizeof(int16_t)).chunks(1, 2), output("out:0", filters_.size() * sizeof(int16_t)).chunks(1, 2)});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    const double value = inputs[0].front<int16_t>()[0];
    // Counts the current frame too, so the divisor below is at least 1.
    const auto frames = static_cast<double>(++frames_);
    auto out = outputs[0].front<int16_t>().begin();
    for (auto& [timeConstant, scale, sum] : filters_) {
      // Makes room for the new value. With a time constant of 4 and a steady input of 100, the sum
      // reaches 400 at frame 4; frame 5 takes it to 300 and adds 100, so the average stays 100.
      if (frames > timeConstant) sum = (timeConstant - 1) * sum / timeConstant;
      sum += value;
      *out++ = saturate16(std::round(sum * scale / std::min(frames, timeConstant)));
    }
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) {
      for (Filter& filter : filters_) filter.sum = 0;
      frames_ = 0;
    }
    return DataFlowRC::Ok;
  }

  std::optional<RecordRef<KeyedDouble>> scales_;  // Empty until written, which may be with null.
  std::optional<RecordRef<KeyedS16>> timeConstants_;
  Vector<Filter> filters_;
  uint64_t frames_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_pointwise1Ave, AveragingBank)

}  // namespace vrn
