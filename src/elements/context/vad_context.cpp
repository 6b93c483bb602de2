// "featfiltervad-context": applies a feature context to whole windows, and passes every n-th result on.
//
// It also follows the markers of a voice-activity detector. When as many windows have passed as the region has frames,
// or at a flush, it sends one final vector, which is shifted to make up for the windows that the stride has not
// reached.
#include <cmath>

#include "core/base/units.h"
#include "elements/context/context_element.h"
#include "speech/vad_marker.h"

namespace vrn {
namespace {

class VadContext final : public ContextElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::FeatureFilterVad, "featfiltervad-context",
                                     "feature context sliding window with VAD and flush support"};

  static constexpr auto settings() {
    using Self = VadContext;
    // clang-format off
    return settingTable(
        ContextElement::settings(),
        setting<&Self::frameMs_>(Key::FrameSize).required().within(kPositive.saying("%s value must be > 0, not %g.")),
        setting<&Self::allowsFlushing_>(Key::AllowFlushing).within(kZeroOrOne.answering(DataFlowRC::InvalidArgument)),
        setting<&Self::holdOverMs_>(Key::HoldOverPad).within(kNotNegative.saying("%s value must be >=0, not %i.")),
        setting<&Self::setFloatFill>(Key::FillFloat).within(kFitsFloat),
        setting<&Self::setShortFill>(Key::FillShort).within(kFitsInt16));
    // clang-format on
  }

 private:
  enum class Ending { Unknown, Known, Sent, Confirmed };  // Once it is confirmed, nothing more is passed on.

  void setFloatFill(float value) { fill_ = {.real = value}; }
  void setShortFill(int16_t value) { fill_ = {.fixed = value}; }

  Status init() override {
    reset();
    VRN_TRY(createContext(true));
    return declare({input("marker", sizeof(void*)).objects().optional()});
  }

  void reset() {
    countdown_ = stride_;
    windows_ = 0;
    endFrame_ = 0;
    ending_ = Ending::Unknown;
    flushing_ = false;
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& window = inputs[0];
    DataFlowPort& markers = inputs[1];
    DataFlowPort& out = outputs[0];
    if (window.available != 0) VRN_TRY(take(window));
    if (markers.available != 0) {
      if (const auto* marker = rcCast<VadMarker>(markers.as<void*>()[0])) follow(*marker);
      markers.moved = 1;
    }
    if (ending_ == Ending::Confirmed) return DataFlowRC::Ok;

    const bool regionIsOver =
        ending_ == Ending::Known && windows_ > 0 && static_cast<double>(windows_) >= endFrame_ - beginFrame_;
    if (regionIsOver || flushing_) {
      send(out, countdown_ - skipFirst_);
      flushing_ = false;
      ending_ = Ending::Sent;
      if (std::exchange(window.moved, 0) != 0) {  // It comes again.
        --windows_;
        ++countdown_;
      }
    } else if (window.moved != 0 && (stride_ == 1 || countdown_ == skipFirst_)) {
      send(out, 0);
      countdown_ = stride_;
    }
    return DataFlowRC::Ok;
  }

  Status take(DataFlowPort& window) {
    VRN_TRY(apply(window));
    window.moved = 1;
    ++windows_;
    --countdown_;
    return DataFlowRC::Ok;
  }

  void follow(const VadMarker& marker) {
    const double frame = std::trunc(static_cast<double>(marker.sample) / marker.sampleRate * kMsPerSecond / frameMs_);
    if (marker.kind == VadMarker::Kind::Begin) {
      beginFrame_ = frame;
      ending_ = Ending::Unknown;
      return;
    }
    const double end = frame - std::trunc(holdOverMs_ / frameMs_);
    const bool confirms =
        marker.kind != VadMarker::Kind::HoldOverReached && ending_ == Ending::Sent && end == endFrame_;
    ending_ = confirms ? Ending::Confirmed : Ending::Known;
    endFrame_ = end;
  }

  // Sends the latest vector without its first `shift` frames, and fills it up at the end.
  void send(DataFlowPort& out, int64_t shift) {
    const auto frames = static_cast<int64_t>(fcontextGetOutputFrames(context()));
    const size_t skipped = std::clamp<int64_t>(shift, 0, frames) * fcontextGetOutputFrameDim(context());
    const auto write = [&]<typename T>(T fill) {
      const std::span<T> vector = out.front<T>();
      const std::span<T> kept = fcontextGetBuffer<T>(context()).first(vector.size()).subspan(skipped);
      std::fill(std::ranges::copy(kept, vector.begin()).out, vector.end(), fill);
    };
    fcontextIsFloat(context()) ? write(fill_.real) : write(fill_.fixed);
    out.moved = 1;
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::FlushStart && allowsFlushing_) {
      flushing_ |= ending_ == Ending::Unknown || ending_ == Ending::Sent;
    }
    if (event == DataFlowEvent::FlushStop) flushing_ = false;
    if (isReset(event)) reset();
    return DataFlowRC::Ok;
  }

  double frameMs_ = 0;
  bool allowsFlushing_ = false;
  int32_t holdOverMs_ = 0;
  struct {
    float real = 0;
    int16_t fixed = 0;
  } fill_;

  int64_t countdown_ = 0;  // A window is passed on when this has come down to "skip-first".
  uint64_t windows_ = 0;
  double beginFrame_ = 0;  // Whole numbers.
  double endFrame_ = 0;
  Ending ending_ = Ending::Unknown;
  bool flushing_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_featfiltervadContext, VadContext)

}  // namespace vrn
