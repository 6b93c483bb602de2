// The base of every element type. A type is a class that holds only what is its own:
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
//     Status init() override { return declare({input("in:0", 2 * size_), output("out:0", 4 * size_)}); }
//     Status push(PortSpan inputs, PortSpan outputs) override;
//
//     size_t size_ = 0;
//   };
//
//   VRN_ELEMENT(dataFlow_register_pointwise1Square, Square)
#pragma once

#include "dataflow/dataflow.h"
#include "dataflow/element/setting_table.h"

namespace vrn {

inline bool Element::isSet(Key key) const { return dataFlowCheckConfig(flow(), key); }
inline DataFlowRC Element::raise(Key handler) const { return dataFlowInvokeHandler(flow(), handler); }
inline void Element::invalidate() const { dataFlowInvalidate(flow()); }

// The registry's rows for a table: one a key, a family spread out.
Vector<SettingRow> settingRowsOf(std::span<const Setting> table);

// Registers a type, and then the open-source notices that it comes with, if it names any. Answers as
// registerElementType does.
template <typename Type>
int registerElement(const char* linkName) {
  static constexpr auto kSettings = [] {
    if constexpr (requires { Type::settings(); }) {
      return Type::settings();
    } else {
      return std::array<Setting, 0>{};
    }
  }();
  const ElementInfo& info = Type::kInfo;
  const int code = registerElementType(
      info.elementClass, info.name, info.description, linkName, settingRowsOf(kSettings),
      [](const void*) { return RcPtr<Element>(makeRc<Type>()); }, kSettings);
  if constexpr (requires { Type::registerNotices(); }) {
    if (code == 0) return Type::registerNotices();
  }
  return code;
}

}  // namespace vrn

// Defines the registration function of a type. Generated C calls it by that name.
#define VRN_ELEMENT(linkName, Type) \
  extern "C" [[gnu::visibility("default")]] int linkName() { return ::vrn::registerElement<Type>(#linkName); }
