// "switch-dmx", "switch-mux" and "switch-merge": one channel into two, and two into one.
#include "dataflow/element/element.h"

namespace vrn {
namespace {

constexpr PortDeclaration unused(PortDeclaration port) { return port.chunks(0); }

// One channel carries whole frames. Each is made of two parts, which have a channel each.
class FrameSwitch : public Element {
 protected:
  struct Keys {
    Key wholeSize;
    Key firstPartSize;
    Key firstStride;
  };

  // The elements of each channel that make one frame.
  struct Frame {
    size_t whole = 0;
    std::array<size_t, 2> parts{};
  };

  Status measure(const Keys& keys, Frame& frame) const {
    const uint64_t bytes = uint64_t{partSizes_[0]} * strides_[0] + uint64_t{partSizes_[1]} * strides_[1];
    if (bytes % wholeSize_ != 0) {
      return fail(DataFlowRC::OutOfRange, "%s (%zu) does not evenly divide into %s * %s + %s * %s.",
                  keyName(keys.wholeSize), wholeSize_, keyName(keys.firstPartSize), keyName(keys.firstStride),
                  keyName(keyAt(keys.firstPartSize, 1)), keyName(keyAt(keys.firstStride, 1)));
    }
    frame = {saturate<size_t>(bytes / wholeSize_), strides_};
    return DataFlowRC::Ok;
  }

  bool keepsElementsWhole() const { return partSizes_[0] == wholeSize_ && partSizes_[1] == wholeSize_; }

  template <size_t kPart>
  void setPartSize(size_t size) {
    partSizes_[kPart] = size;
  }

  size_t wholeSize_ = 0;
  std::array<size_t, 2> partSizes_{};
  std::array<size_t, 2> strides_{};
  Frame frame_;  // As the ports were last declared.
};

// Models switch from one output to the other by changing the strides while they run.
class Demultiplexer final : public FrameSwitch {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Switch, "switch-dmx", "channel demultiplexer"};

  static constexpr auto settings() {
    using Self = Demultiplexer;
    const auto live = [](Setting row) { return row.then<&Self::redeclare>(); };
    return settingTable(live(setting<&Self::wholeSize_>(Key::ElementSizeIn0).within(kPositive).required()),
                        live(setting<&Self::setPartSize<1>>(Key::ElementSizeOut1).within(kPositive).required()),
                        live(setting<&Self::setPartSize<0>>(Key::ElementSizeOut0).within(kPositive).required()),
                        setting<&Self::maxChunk_>(Key::MaxChunk).within(kAtLeastOne),
                        live(setting<&Self::strides_>(Key::StrideOut0).within(kNotNegative).required()));
  }

 private:
  Status init() override {
    Frame frame;
    VRN_TRY(measure({Key::ElementSizeIn0, Key::ElementSizeOut0, Key::StrideOut0}, frame));
    const auto inFrames = [&](PortDeclaration port, size_t count) {
      return port.chunks(count, count * maxChunk_).relays(keepsElementsWhole());
    };
    VRN_TRY(declare({inFrames(input("in:0", wholeSize_), frame.whole), unused(input("in:1", 1)),
                     inFrames(output("out:0", partSizes_[0]), frame.parts[0]),
                     inFrames(output("out:1", partSizes_[1]), frame.parts[1])}));
    frame_ = frame;
    return DataFlowRC::Ok;
  }

  // Settings arrive one at a time, so they need not make sense yet.
  void redeclare() { static_cast<void>(runInit()); }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& in = inputs[0];
    const auto [first, second] = frame_.parts;
    if (frame_.whole == 0) return DataFlowRC::Ok;
    while (in.left() >= frame_.whole && outputs[0].left() >= first && outputs[1].left() >= second) {
      outputs[0].append(in.next(), first);
      outputs[1].append(in.next() + first * outputs[0].elementSize, second);
      in.moved += frame_.whole;
    }
    return DataFlowRC::Ok;
  }

  size_t maxChunk_ = 1;  // In frames.
};

class Multiplexer final : public FrameSwitch {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Switch, "switch-mux", "channel multiplexer"};

  static constexpr auto settings() {
    return settingTable(
        setting<&Multiplexer::wholeSize_>(Key::ElementSizeOut0).within(kPositive).required().invalidates(),
        setting<&Multiplexer::partSizes_>(Key::ElementSizeIn0).within(kPositive).required().invalidates(),
        setting<&Multiplexer::strides_>(Key::StrideIn0).within(kNotNegative).required().invalidates());
  }

 private:
  Status init() override {
    VRN_TRY(measure({Key::ElementSizeOut0, Key::ElementSizeIn0, Key::StrideIn0}, frame_));
    const bool whole = keepsElementsWhole();
    return declare({input("in:0", partSizes_[0]).chunks(frame_.parts[0]).relays(whole),
                    input("in:1", partSizes_[1]).chunks(frame_.parts[1]).relays(whole),
                    output("out:0", wholeSize_).chunks(frame_.whole).relays(whole), unused(output("out:1", 1))});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    std::byte* to = outputs[0].next();
    for (size_t part = 0; part < frame_.parts.size(); ++part) {
      DataFlowPort& in = inputs[part];
      to = std::copy_n(in.next(), frame_.parts[part] * in.elementSize, to);
      in.moved = frame_.parts[part];
    }
    outputs[0].moved = frame_.whole;
    return DataFlowRC::Ok;
  }
};

class Merger final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Switch, "switch-merge", "channel merge"};

  static constexpr auto settings() {
    return settingTable(
        setting<&Merger::elementSize_>(Key::ElementSize).required().within(kNotNegative).then<&Merger::redeclare>(),
        setting<&Merger::maxChunk_>(Key::MaxChunk).within(kAtLeastOne).then<&Merger::redeclare>());
  }

 private:
  Status init() override {
    const size_t size = elementSize_ != 0 ? elementSize_ : sizeof(void*);
    return declare({input("in:0", size).chunks(0, maxChunk_).optional().relays(),
                    input("in:1", size).chunks(0, maxChunk_).optional().relays(),
                    output("out:0", size).chunks(1, maxChunk_).relays(), unused(output("out:1", 1))});
  }

  void redeclare() {
    if (isSet(Key::ElementSize)) static_cast<void>(init());
  }

  // The inputs take turns at being served first, so that neither starves the other.
  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& out = outputs[0];
    double taken = 0;
    VRN_TRY(dataFlowGetPortReadCount(flow(), Direction::Out, out.name(), taken));
    const size_t last = static_cast<uint64_t>(taken) % 2;
    for (DataFlowPort* in : {&inputs[1 - last], &inputs[last]}) {
      in->moved = std::min(in->available, out.left());
      out.append(in->data, in->moved);
    }
    return DataFlowRC::Ok;
  }

  size_t elementSize_ = 0;  // 0 for that of a handle.
  size_t maxChunk_ = 1;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_switchDmx, Demultiplexer)
VRN_ELEMENT(dataFlow_register_switchMux, Multiplexer)
VRN_ELEMENT(dataFlow_register_switchMerge, Merger)

}  // namespace vrn
