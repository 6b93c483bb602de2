// One element, "e", in a root bin that has a channel for each of its ports: "i0", "i1"... and "o0", "o1"..., in the
// order of its class.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "session/builtin_elements.h"
#include "support/bytes.h"
#include "support/probe_element.h"
#include "support/streams.h"

namespace vrn::test {

// The code and the text, without the element's name, of what `action` throws; or "ok".
inline std::string refusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ModelError& error) {
    const std::string text = error.what();
    return std::to_string(toInt(error.rc)) + " " + text.substr(text.starts_with("task") ? text.find(": ") + 2 : 0);
  }
  return "ok";
}

inline RcPtr<DataFlowCallback> callbackOf(std::function<DataFlowRC()> function) {
  return makeHandler([function = std::move(function)](Element&, const char*) { return function(); });
}

// A model with every built-in type at hand, whose outputs are collected.
class ModelRig : public ModelBuilder {
 public:
  ModelRig() : ModelBuilder("test") {
    dataFlowRegisterAll();
    flow().tree->channelsCarryObjects = true;
  }

  void load(const std::string& file) { check(dataFlowLoad(flow(), streamFromString(file))); }
  void init() { check(dataFlowInit(flow())); }
  void send(DataFlowEvent event) { check(dataFlowSendEvent(flow(), event)); }

  void on(const char* key, const std::function<void()>& handler) {
    check(dataFlowSetHandler(flow(), key, callbackOf([handler] { return handler(), DataFlowRC::Ok; })));
  }

  // Gives each input channel, in turn, a stream of these bytes, and runs to the end.
  void run(const std::vector<std::string>& inputs) {
    collectOutputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
      const RcPtr<ByteStream> source = newQueue();
      streamWriteAll(*source, inputs[i]);
      check(dataFlowSetChannelStream(flow(), Direction::In, flow().inputs[i].name(), source));
    }
    if (const DataFlowRC rc = dataFlowRun(flow()); rc != DataFlowRC::EndOfStream) check(rc);
    dataFlowClearError(flow());
  }

  template <typename T>
  ModelRig& push(const std::vector<T>& values, size_t channel = 0) {
    collectOutputs();
    for (size_t i = 0; i < flow().inputs.size() && !pushed_; ++i) {  // No input may be without a source.
      if (i != channel) check(dataFlowSetChannelStream(flow(), Direction::In, flow().inputs[i].name(), newQueue()));
    }
    pushed_ = true;
    check(dataFlowPush(flow(), flow().inputs[channel].name(), values.data(), values.size() * sizeof(T)));
    return *this;
  }

  void finish() { check(dataFlowFinishPush(flow())); }

  // What has come out since the last call.
  template <typename T>
  std::vector<T> take(size_t channel = 0) {
    return valuesIn<T>(readAll(*sinks_.at(channel)));
  }

  template <typename Number>
  Number get(const char* name) {
    SettingValue value;
    check(dataFlowGetValue(flow(), name, std::is_integral_v<Number> ? SettingType::Int : SettingType::Double, value));
    return static_cast<Number>(value.integer + value.real);
  }

 private:
  void collectOutputs() {
    for (size_t i = sinks_.size(); i < flow().outputs.size() && flow().outputs[i].name(); ++i) {
      sinks_.push_back(newQueue());
      check(dataFlowSetChannelStream(flow(), Direction::Out, flow().outputs[i].name(), sinks_.back()));
    }
  }

  std::vector<RcPtr<ByteStream>> sinks_;
  bool pushed_ = false;
};

class ElementRig : public ModelRig {
 public:
  using PortFilter = std::function<bool(const DataFlowPort&)>;

  ElementRig(const std::string& type, const Settings& settings, const PortFilter& wanted = nullptr) {
    add("e", type, settings);
    wire(wanted);
  }

 protected:
  ElementRig() = default;

  void wire(const PortFilter& wanted) {
    for (const Direction side : {Direction::In, Direction::Out}) {
      int count = 0;
      for (const DataFlowPort& port : element("e").ports(side)) {
        if (!port.name() || (wanted && !wanted(port))) continue;
        const std::string end = std::string("e.") + port.name();
        const std::string channel = (side == Direction::In ? "i" : "o") + std::to_string(count++);
        side == Direction::In ? input(channel).connect(channel, end) : output(channel).connect(end, channel);
      }
    }
  }
};

}  // namespace vrn::test
