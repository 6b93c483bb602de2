// The bases of the element types that work on one vector at a time.
#pragma once

#include "dataflow/element/element.h"

namespace vrn {

// Each push takes one element from every input and gives one to every output that must have room.
class LockstepElement : public Element {
 protected:
  // Sizes are to be taken from the ports, since a setting may have changed since they were declared.
  virtual Status step(PortSpan inputs, PortSpan outputs) = 0;

 private:
  Status push(PortSpan inputs, PortSpan outputs) final {
    VRN_TRY(step(inputs, outputs));
    for (DataFlowPort& port : inputs) port.moved = 1;
    for (DataFlowPort& port : outputs) port.moved = port.minCount != 0;
    return DataFlowRC::Ok;
  }
};

class VectorElement : public LockstepElement {
 public:
  static constexpr auto settings() {
    return settingTable(setting<&VectorElement::vectorSize_>(Key::VectorSize).required().within(kPositive));
  }

 protected:
  // Ports of this family hold two elements. A vector has "vector-size" values of `width` bytes.
  static constexpr PortDeclaration scalarIn(const char* name) { return input(name, sizeof(int16_t)).chunks(1, 2); }
  static constexpr PortDeclaration scalarOut(size_t width) { return output("out:0", width).chunks(1, 2); }
  PortDeclaration vectorIn(const char* name, size_t width) const {
    return input(name, vectorSize_ * width).chunks(1, 2);
  }
  PortDeclaration vectorOut(size_t width) const { return scalarOut(vectorSize_ * width); }

  size_t vectorSize_ = 0;
};

}  // namespace vrn
