// "window-sliding": overlapping windows over a stream of elements, which is extended by a fill value at its ends.
//
// As a rule nothing is copied. A push consumes the slide and lends out the elements right behind it, which stay in the
// input's ring, unread, until the reader of the window has finished.
//
// The fill at the end goes in when the flush starts, so whatever an element upstream gives out during the flush comes
// after it. Behind such an element, zeros from an "audiopad-flush" serve better than "allow-flushing".
#include <cstring>
#include <numeric>

#include "dataflow/element/element.h"

namespace vrn {
namespace {

// Room beside an incomplete window for the largest batch of a feature extractor, which waits until it has that.
constexpr size_t kSpareElements = 5;

class SlidingWindow final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Window, "window-sliding", "sliding context window"};

  static constexpr auto settings() {
    using Self = SlidingWindow;
    constexpr Range kSwitch = kZeroOrOne.answering(DataFlowRC::InvalidArgument);
    return settingTable(setting<&Self::inSize_>(Key::ElementSizeIn0).invalidates(),
                        setting<&Self::allowFlushing_>(Key::AllowFlushing).within(kSwitch).invalidates(),
                        setting<&Self::outSize_>(Key::ElementSizeOut0).invalidates(),
                        setting<&Self::after_>(Key::ContextAfter).required().invalidates(),
                        setting<&Self::before_>(Key::ContextBefore).required().invalidates(),
                        setting<&Self::slide_>(Key::ContextSlide).required().invalidates(),
                        setting<&Self::width_>(Key::ContextWidth).within(kNotNegative).invalidates(),
                        setting<&Self::setFill<float>>(Key::FillFloat).within(kFitsFloat).invalidates(),
                        setting<&Self::setFill<int16_t>>(Key::FillShort).within(kFitsInt16).invalidates());
  }

 private:
  // All in elements.
  struct Plan {
    size_t slide = 0;
    size_t leadingFill = 0;
    size_t trailingFill = 0;
  };

  template <typename T>
  void setFill(T value) {
    const std::span bytes = std::as_bytes(std::span(&value, value != 0 ? 1 : 0));
    fillValue_.assign(bytes.begin(), bytes.end());
  }

  Status init() override {
    plan_ = {};
    VRN_TRY(checkShape());
    const size_t slide = slide_;
    const size_t span = slide + before_ + after_;
    const Plan plan{slide, width_ != 0 ? width_ : slide + before_, allowFlushing_ ? size_t(after_) : 0};
    VRN_TRY(declare({input("source", inSize_).chunks(span + 1, span + plan.trailingFill + kSpareElements),
                     output("context", outSize_)}));
    VRN_TRY(prepareFill());
    alignedCopy_.resize(inSize_ % alignof(float) != 0 ? outSize_ : 0);
    plan_ = plan;
    return dataFlowSetPortData(flow(), Direction::Out, "context", nullptr, 0);
  }

  Status checkShape() const {
    VRN_TRY(check(Key::ElementSizeIn0, inSize_, kNotNegative));
    VRN_TRY(check(Key::ElementSizeOut0, outSize_, kNotNegative));
    VRN_TRY(check(Key::ContextAfter, after_, kNotNegative));
    VRN_TRY(check(Key::ContextBefore, before_, kNotNegative));
    VRN_TRY(check(Key::ContextSlide, slide_, kPositive));
    const int64_t windowSize = (int64_t{before_} + 1 + after_) * inSize_;
    if (outSize_ <= windowSize) return DataFlowRC::Ok;
    return fail(DataFlowRC::ChannelsIncompatible, "%s (%i) is larger than the window (%" PRId64 " bytes).",
                keyName(Key::ElementSizeOut0), outSize_, windowSize);
  }

  Status prepareFill() {
    const size_t size = inSize_;
    const size_t unit = fillValue_.size();
    fillElement_.clear();
    if (unit == 0) return DataFlowRC::Ok;
    if (size % unit != 0) {
      return fail(DataFlowRC::InvalidArgument, "Channel element size %zu is not a multiple of the fill value size %zu.",
                  size, unit);
    }
    fillElement_.resize(size);
    for (size_t at = 0; at < size; at += unit) std::memcpy(&fillElement_[at], fillValue_.data(), unit);
    return DataFlowRC::Ok;
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    inputs[0].moved = plan_.slide;
    lendObject(flow(), outputs[0], aligned(inputs[0].next(), outputs[0].elementSize));
    return DataFlowRC::Ok;
  }

  // The reader may take the window for numbers that are wider than the elements it was cut from.
  std::byte* aligned(std::byte* window, size_t size) {
    if (alignedCopy_.empty() || reinterpret_cast<uintptr_t>(window) % std::gcd(size, alignof(float)) == 0)
      return window;
    std::copy_n(window, size, alignedCopy_.data());
    return alignedCopy_.data();
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::InitComplete || isReset(event)) return writeFill(plan_.leadingFill);
    return event == DataFlowEvent::FlushStart ? writeFill(plan_.trailingFill) : DataFlowRC::Ok;
  }

  Status writeFill(size_t count) const {
    const void* element = fillElement_.empty() ? nullptr : fillElement_.data();
    for (size_t i = 0; i < count; ++i) VRN_TRY(dataFlowWritePort(flow(), Direction::In, "source", element, 1));
    return DataFlowRC::Ok;
  }

  int32_t inSize_ = 0;
  int32_t outSize_ = 0;
  int32_t before_ = 0;
  int32_t after_ = 0;
  int32_t slide_ = 0;
  size_t width_ = 0;
  bool allowFlushing_ = false;
  Vector<std::byte> fillValue_;  // Empty for zero, as is the element.

  Plan plan_;  // As of the last initialisation.
  Vector<std::byte> fillElement_;
  Vector<std::byte> alignedCopy_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_windowSliding, SlidingWindow)

}  // namespace vrn
