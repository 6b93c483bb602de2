// The base of every element type but the bin. A type is a class that holds only what is its own:
//
//   class Square final : public Element {
//    public:
//     static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-square", "pointwise integer square"};
//
//     static constexpr auto settings() {
//       return settingTable(setting<&Square::size_>(Key::VectorSize).required().within(kPositive));
//     }
//
//    private:
//     DataFlowRC init() override { return declare({input("in:0", 2 * size_), output("out:0", 4 * size_)}); }
//     DataFlowRC push(PortSpan inputs, PortSpan outputs) override;
//
//     size_t size_ = 0;
//   };
//
//   VRN_ELEMENT(dataFlow_register_pointwise1Square, Square)
#pragma once

#include <initializer_list>

#include "dataflow/dataflow.h"
#include "dataflow/element/setting_table.h"

namespace vrn {

struct ElementInfo {
  ElementClass elementClass;
  const char* name;
  const char* description;
};

// What an element declares of one port. Unless it says more, a call gets one element at a time.
struct PortDeclaration {
  constexpr PortDeclaration chunks(size_t min, size_t max) const { return {direction, name, size, min, max, flags}; }
  constexpr PortDeclaration chunks(size_t count) const { return chunks(count, count); }

  constexpr PortDeclaration objects(bool on = true) const { return with(&PortFlags::objects, on); }
  constexpr PortDeclaration relays(bool on = true) const { return with(&PortFlags::relays, on); }

  // An optional port has a minimum count of 0.
  constexpr PortDeclaration optional(bool on = true) const {
    return chunks(on ? 0 : minCount, maxCount).with(&PortFlags::optional, on);
  }

  constexpr PortDeclaration with(bool PortFlags::*flag, bool on) const {
    PortDeclaration changed = *this;
    changed.flags.*flag = on;
    return changed;
  }

  Direction direction;
  const char* name;
  size_t size;  // Of one element, in bytes.
  size_t minCount = 1;
  size_t maxCount = 1;
  PortFlags flags = {};
};

class Element {
 public:
  static constexpr const char* kRcName = "element state";
  using RcFamily = Element;

  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element() = default;  // By then the element has left its tree.

  // A type hides these two with its own.
  static constexpr std::array<Setting, 0> settings() { return {}; }
  static int registerNotices() { return 0; }

  template <typename Type>
  static int registerType(const char* linkName) {
    static constexpr auto kSettings = Type::settings();
    const int code = registerType(Type::kInfo, linkName, kSettings,
                                  [](DataFlow& flow) { return attach(flow, makeRc<Type>(), kSettings); });
    return code != 0 ? code : Type::registerNotices();
  }

 protected:
  // Once, when flow() can first be used and before any setting arrives.
  virtual DataFlowRC create() { return DataFlowRC::Ok; }

  // Before the first run and after each invalidation, if all required settings have values. Declares every port.
  virtual DataFlowRC init() { return DataFlowRC::Ok; }

  // One call of the scheduler, with the ports in the order of the class. Sets `moved` on each port that it uses.
  virtual DataFlowRC push(PortSpan /*inputs*/, PortSpan /*outputs*/) { return DataFlowRC::Ok; }

  virtual DataFlowRC onEvent(DataFlowEvent /*event*/) { return DataFlowRC::Ok; }

  // A write or read of something that is not in the table: a key of the class, or a subscription by its store key.
  virtual DataFlowRC onOtherSetting(const char* /*name*/, DataFlowSetting& /*setting*/) {
    return DataFlowRC::SettingNotFound;
  }

  // The element as the engine knows it, for the dataFlow operations.
  DataFlow& flow() const { return *flow_; }

  static constexpr PortDeclaration input(const char* name, size_t size) { return {Direction::In, name, size}; }
  static constexpr PortDeclaration output(const char* name, size_t size) { return {Direction::Out, name, size}; }
  DataFlowRC declare(std::initializer_list<PortDeclaration> ports) const;

  // Sizes come from models, and running out of heap is fatal. This answers NoMemory for an array that is beyond
  // reason, and `declare` does the same for the element of a port.
  DataFlowRC checkAllocation(uint64_t count, size_t elementSize) const;

  // For settings that are required only at times. Reports the first without a value.
  DataFlowRC require(std::initializer_list<Key> keys) const;
  bool isSet(Key key) const { return dataFlowCheckConfig(flow(), key); }

  // The test behind Setting::within, for values that can be judged only at initialisation.
  DataFlowRC check(Key key, double value, const Range& range) const;

  // Describes a failure, and gives its code back.
  [[gnu::format(printf, 3, 4)]] DataFlowRC fail(DataFlowRC rc, const char* pattern, ...) const;

  // Calls the handler that one of the element's own settings holds, if it holds one.
  DataFlowRC raise(Key handler) const { return dataFlowInvokeHandler(flow(), handler); }

  void invalidate() const { dataFlowInvalidate(flow()); }

 private:
  using Table = std::span<const Setting>;

  static int registerType(const ElementInfo& info, const char* linkName, Table table, DataFlowRC (*create)(DataFlow&));
  static DataFlowRC attach(DataFlow& flow, const RcPtr<Element>& element, Table table);

  DataFlowRC checkAndInit();
  DataFlowRC onSetting(const char* name, DataFlowSetting& setting);
  DataFlowRC write(const Setting& row, size_t index, const DataFlowSetting& setting);

  DataFlow* flow_ = nullptr;
  Table table_;
};

constexpr bool isReset(DataFlowEvent event) {
  return event == DataFlowEvent::ResetPartial || event == DataFlowEvent::ResetFull;
}

}  // namespace vrn

// Defines the registration function of a type. Generated C calls it by that name.
#define VRN_ELEMENT(linkName, Type) \
  extern "C" [[gnu::visibility("default")]] int linkName() { return ::vrn::Element::registerType<Type>(#linkName); }
