// An element type for tests of the engine, "probe". It adds its "padding" to each byte that passes, and holds the last
// "delay" bytes back until the flush. A test can watch it or take over from it through its hooks.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>

#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/element.h"
#include "model_builder/model_builder.h"

namespace vrn {

inline std::ostream& operator<<(std::ostream& out, DataFlowRC rc) {
  return out << static_cast<int>(rc) << " " << dataFlowRCMessage(rc);
}

namespace test {

class Probe final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::ChannelCopy, "probe", "test element"};

  static constexpr auto settings() {
    return settingTable(setting<&Probe::elementSize_>(Key::ElementSize).within(kPositive).invalidates(),
                        setting<&Probe::minChunk_>(Key::MinChunk).within(kNotNegative).invalidates(),
                        setting<&Probe::maxChunk_>(Key::MaxChunk).within(kNotNegative).invalidates(),
                        setting<&Probe::padding_>(Key::Padding), setting<&Probe::delay_>(Key::Delay),
                        Setting(Key::Threshold), Setting(Key::Label), Setting(Key::Config), Setting(Key::Callback),
                        setting<&Probe::readList>(Key::TokenListStream).readBy<&Probe::listStream>());
  }

  static Probe& of(Element& element) { return dynamic_cast<Probe&>(element); }

  std::function<DataFlowRC(DataFlowPort& in, DataFlowPort& out)> afterPush;
  std::function<DataFlowRC(DataFlowEvent event)> afterEvent;
  bool takesObjects = false;
  bool makesObjects = false;
  std::string list;  // The first bytes of its stream-valued setting.

 private:
  Status init() override {
    return declare({input("chan:0", elementSize_).chunks(minChunk_, maxChunk_).objects(takesObjects),
                    output("chan:1", elementSize_).chunks(minChunk_, maxChunk_).objects(makesObjects)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& in = inputs[0];
    DataFlowPort& out = outputs[0];
    in.moved = std::min(in.available, out.available);
    const auto* from = static_cast<const char*>(in.data);
    auto* to = static_cast<char*>(out.data);
    for (size_t i = 0; i < in.moved * elementSize_; ++i) {
      char byte = static_cast<char>(from[i] + padding_);
      if (delay_ != 0) {
        held_.push_back(byte);
        if (std::ssize(held_) <= delay_) continue;
        byte = held_.front();
        held_.pop_front();
      }
      *to++ = byte;
    }
    out.moved = (to - static_cast<char*>(out.data)) / elementSize_;
    VRN_TRY(raise(Key::Callback));
    return afterPush ? afterPush(in, out) : DataFlowRC::Ok;
  }

  // Zeros in its own input push out what it holds.
  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::FlushStart && delay_ != 0) {
      VRN_TRY(dataFlowWritePort(flow(), Direction::In, "chan:0", nullptr, delay_));
    }
    return afterEvent ? afterEvent(event) : DataFlowRC::Ok;
  }

  void readList(RcPtr<ByteStream> stream) {
    list.resize(8);
    list.resize(stream ? streamRead(*stream, list.data(), 1, list.size()) : 0);
  }

  RcPtr<ByteStream> listStream() const {
    if (list.empty()) return nullptr;
    RcPtr<ByteStream> stream = streamFromCircularBuffer(list.size(), list.size());
    streamWriteAll(*stream, list);
    return stream;
  }

  size_t elementSize_ = 1;
  size_t minChunk_ = 1;
  size_t maxChunk_ = 16;
  int32_t padding_ = 0;
  int32_t delay_ = 0;
  std::deque<char> held_;
};

// An empty root, "task", with the channels "in" and "out".
inline BinBuilder probeRoot() {
  dataFlow_register_dataflowBin();
  registerElement<Probe>("registerProbe");
  RcPtr<Element> root;
  dataFlowNew(nullptr, kBinTypeName, "task", root);
  return BinBuilder(root).input("in").output("out");
}

inline RcPtr<ByteStream> newQueue() { return streamFromCircularBuffer(1024, 1 << 24); }

}  // namespace test
}  // namespace vrn
