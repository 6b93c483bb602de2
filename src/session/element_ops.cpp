/*
 * Lets a record of five plain functions act as an element class. Registration copies the record
 * and hands the copy to the type, whose factory builds elements with virtual methods that forward
 * to it. Each element also carries the private data, which the last two functions read and
 * replace.
 */
#include "session/element_ops.h"

namespace vrn {
namespace {

class CallbackElement final : public Element {
 public:
  explicit CallbackElement(const ElementOps& ops) : ops_(ops) {}

  RcPtr<void> privateData;

 private:
  Status create() override { return ops_.vmtCreate(*this); }
  Status init() override { return ops_.vmtInit(*this); }
  Status push(PortSpan inputs, PortSpan outputs) override { return ops_.vmtPush(*this, inputs, outputs); }
  Status onEvent(DataFlowEvent event) override { return ops_.vmtEvent(*this, event); }
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override {
    return ops_.vmtSetting(*this, name, setting);
  }

  const ElementOps& ops_;  // Held by the type, which the element holds.
};

}  // namespace

int dataFlowRegisterElement(ElementClass elementClass, const char* name, const char* description, const char* linkName,
                            std::span<const SettingRow> settings, const ElementOps& ops) {
  // Raw memory is enough, since the record holds nothing but function pointers.
  RcPtr<void> copy(rcAlloc(sizeof(ElementOps)));
  *static_cast<ElementOps*>(copy.get()) = ops;
  // The record arrives as `context`, and the new element refers to it without copying, so it must
  // outlive the element.
  const ElementFactory make = [](const void* context) {
    return RcPtr<Element>(makeRc<CallbackElement>(*static_cast<const ElementOps*>(context)));
  };
  return registerElementType(elementClass, name, description, linkName, settings, make, {}, std::move(copy));
}

void* dataFlowGetPrivate(const Element& element) {
  const auto* own = dynamic_cast<const CallbackElement*>(&element);
  return own ? own->privateData.get() : nullptr;
}

void dataFlowSetPrivate(Element& element, RcPtr<void> data) {
  // For any other element the data is not stored, and the parameter gives up its reference on
  // return.
  if (auto* own = dynamic_cast<CallbackElement*>(&element)) own->privateData = std::move(data);
}

}  // namespace vrn
