// "chan-dup" and "chancopy-test": copies of a channel, whatever it carries.
#include <cstring>

#include "dataflow/element/element.h"
#include "elements/messages.h"

namespace vrn {
namespace {

class Duplicator final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Channel, "chan-dup", "channel duplicator"};

  static constexpr auto settings() {
    return settingTable(
        setting<&Duplicator::elementSize_>(Key::ElementSize).within(kNotNegative).required().invalidates(),
        setting<&Duplicator::isObject_>(Key::IsObject).invalidates(),
        setting<&Duplicator::isOptional_>(Key::IsOptional).invalidates(),
        setting<&Duplicator::maxChunk_>(Key::MaxChunk).within(kNotNegative).required().invalidates());
  }

 private:
  Status init() override {
    const size_t size = elementSize_ != 0 ? elementSize_ : sizeof(void*);
    if (isObject_ && size != sizeof(void*)) {
      return fail(DataFlowRC::InconsistentSettings, "ref-counted channel element size (%zu) != sizeof(void *) (%zu)",
                  size, sizeof(void*));
    }
    const auto shaped = [&](PortDeclaration port) { return port.chunks(1, maxChunk_).objects(isObject_); };
    return declare({shaped(input("source:0", size)).optional(isOptional_), shaped(output("sink:0", size)),
                    shaped(output("sink:1", size))});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& source = inputs[0];
    if (source.available == 0) {
      element_messages::duplicatorSkipsEmptyInput();
      return DataFlowRC::Ok;
    }
    source.moved = std::min({source.available, outputs[0].available, outputs[1].available});
    for (DataFlowPort& sink : outputs) sink.append(source.data, source.moved);
    return DataFlowRC::Ok;
  }

  size_t elementSize_ = 0;  // 0 for that of a handle.
  size_t maxChunk_ = 0;
  bool isObject_ = false;
  bool isOptional_ = false;
};

// Cuts each element short, or repeats it, to the size of the output's.
class ResizingCopy final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::ChannelCopy, "chancopy-test",
                                     "channel unit test, copies input to output"};

  static constexpr auto settings() {
    const auto count = [](Setting row) { return row.within(kNotNegative).invalidates(); };
    return settingTable(count(setting<&ResizingCopy::inSize_>(Key::InElement)),
                        count(setting<&ResizingCopy::inMin_>(Key::InMinChunk)),
                        count(setting<&ResizingCopy::inMax_>(Key::InMaxChunk)),
                        count(setting<&ResizingCopy::outSize_>(Key::OutElement)),
                        count(setting<&ResizingCopy::outMin_>(Key::OutMinChunk)),
                        count(setting<&ResizingCopy::outMax_>(Key::OutMaxChunk)));
  }

 private:
  // The engine takes a port of size 0 as undeclared, and stops there.
  Status init() override {
    return declare(
        {input("chan:0", inSize_).chunks(inMin_, inMax_), output("chan:1", outSize_).chunks(outMin_, outMax_)});
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& in = inputs[0];
    DataFlowPort& out = outputs[0];
    const auto [piece, whole] = std::minmax(in.elementSize, out.elementSize);
    if (whole % piece != 0) {
      const bool shrinks = out.elementSize < in.elementSize;
      return fail(DataFlowRC::PushFailed, "%s must be an integer multiple of %s.",
                  keyName(shrinks ? Key::InElement : Key::OutElement),
                  keyName(shrinks ? Key::OutElement : Key::InElement));
    }
    for (; in.left() != 0 && out.left() != 0; ++in.moved, ++out.moved) {
      for (size_t at = 0; at < out.elementSize; at += piece) std::memcpy(out.next() + at, in.next(), piece);
    }
    return DataFlowRC::Ok;
  }

  size_t inSize_ = 0;
  size_t inMin_ = 0;
  size_t inMax_ = 0;
  size_t outSize_ = 0;
  size_t outMin_ = 0;
  size_t outMax_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_chanDup, Duplicator)
VRN_ELEMENT(dataFlow_register_chancopyTest, ResizingCopy)

}  // namespace vrn
