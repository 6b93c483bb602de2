// "transform-znorm": gives each component of a window of frames zero mean and unit deviation, as floats.
#include <cmath>

#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

// Added to each deviation, so a component that is zero throughout comes out as 0 / 0.00001 = 0
// rather than NaN.
constexpr float kDeviationFloor = 0.00001F;
constexpr Range kSize = kPositive.saying("%s must be > 0, not %i");
constexpr Range kSwitch = kZeroOrOne.saying("%s must be 0 or 1, not %i");

struct FrameRange {
  size_t begin;
  size_t end;
};

// Zeroes the frames at both ends that hold only zeros and filler, and returns those between. A last frame whose only
// other value is its first counts as padding too; trained models have seen it so.
FrameRange trimPadding(std::span<int16_t> window, size_t dimension, int16_t filler) {
  const auto isSignal = [&](int16_t value) { return value != 0 && value != filler; };
  const size_t frames = window.size() / dimension;
  // The division rounds down to the frame that holds the first signal. With 4 components, a first
  // signal at index 9 gives frame 2, and indexes 0 to 7 are zeroed in the caller's window itself.
  const size_t begin = (std::ranges::find_if(window, isSignal) - window.begin()) / dimension;
  std::ranges::fill(window.first(begin * dimension), 0);
  // Nothing but padding: the whole window is zero by now. Returning its last frame keeps the range
  // from being empty, and that frame normalizes to zeros.
  if (begin == frames) return {frames - 1, frames};

  const size_t last = window.rend() - std::find_if(window.rbegin(), window.rend(), isSignal) - 1;
  // Rounding up an index, not a count, is what drops such a last frame. With 4 components, a last
  // signal at index 8 gives end 2 and drops frame 2, while one at 9 gives 3 and keeps it.
  const size_t end = divideRoundingUp(last, dimension);
  std::ranges::fill(window.subspan(end * dimension), 0);
  return {begin, end};
}

class ZNorm final : public LockstepElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Transform, "transform-znorm", "vector array z-normalization"};

  static constexpr auto settings() {
    return settingTable(
        setting<&ZNorm::contextWidth_>(Key::ContextWidth).required().within(kSize),
        setting<&ZNorm::transpose_>(Key::Transpose).required().within(kSwitch),
        setting<&ZNorm::vectorSize_>(Key::VectorSize).required().within(kSize),
        setting<&ZNorm::skipsPadding_>(Key::SkipEdgeZeros).within(kSwitch),
        setting<&ZNorm::filler_>(Key::ZeroValue).within(kFitsInt16.saying("%s must fit in int16_t, %i does not")));
  }

 private:
  Status init() override {
    const size_t count = contextWidth_ * vectorSize_;
    VRN_TRY(declare({input("source", count * sizeof(int16_t)), output("transform", count * sizeof(float))}));
    means_.resize(vectorSize_);
    deviations_.resize(vectorSize_);
    return DataFlowRC::Ok;
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    const std::span<int16_t> window = inputs[0].front<int16_t>();
    const std::span<float> out = outputs[0].front<float>();
    // Taken from the vectors that `init` sized, so the loops here and in `measure` stay within
    // them.
    const size_t dimension = means_.size();
    const size_t frames = window.size() / dimension;
    const auto [begin, end] = skipsPadding_ ? trimPadding(window, dimension, filler_) : FrameRange{0, frames};
    std::ranges::fill(out, 0.0F);
    // Happens when the window's one signal is the first value of its frame: at index 8 of 4
    // components, begin and end are both 2. `measure` would then divide by a count of 0.
    if (begin == end) return DataFlowRC::Ok;

    measure(window.subspan(begin * dimension, (end - begin) * dimension));
    const size_t frameStride = transpose_ ? 1 : dimension;
    // `frames` counts the trimmed ones too, so the kept values hold their places. With 3 frames of
    // 2 components, component 0 of frame 2 goes to index 4, or to index 2 when transposed.
    const size_t componentStride = transpose_ ? frames : 1;
    for (size_t t = begin; t < end; ++t) {
      for (size_t i = 0; i < dimension; ++i) {
        out[t * frameStride + i * componentStride] = (window[t * dimension + i] - means_[i]) / deviations_[i];
      }
    }
    return DataFlowRC::Ok;
  }

  // All components advance together, which reads memory in order and vectorises without reordering any sum.
  void measure(std::span<const int16_t> frames) {
    const size_t dimension = means_.size();
    const size_t count = frames.size() / dimension;
    const auto average = [&](std::span<float> sums, auto term) {
      std::ranges::fill(sums, 0.0F);
      for (size_t start = 0; start < frames.size(); start += dimension) {
        for (size_t i = 0; i < dimension; ++i) sums[i] += term(frames[start + i], i);
      }
      for (float& sum : sums) sum /= static_cast<float>(count);
    };
    average(means_, [](float x, size_t) { return x; });
    // Needs the finished means from the pass before. The squares are divided by the full count, so
    // 2 and 4 give mean 3 and deviation 1, before the floor.
    average(deviations_, [&](float x, size_t i) { return (x - means_[i]) * (x - means_[i]); });
    for (float& deviation : deviations_) deviation = std::sqrt(deviation) + kDeviationFloor;
  }

  size_t contextWidth_ = 0;
  size_t vectorSize_ = 0;
  bool transpose_ = false;  // The output is component after component.
  bool skipsPadding_ = true;
  int16_t filler_ = 1419;

  Vector<float> means_;
  Vector<float> deviations_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_transformZnorm, ZNorm)

}  // namespace vrn
