// The C++ types in which an element holds the values of its settings:
//
//   a number, a bool or an enumeration   int and double keys; a double that goes to an integer saturates
//   RecordRef<Record>                    an object key that takes one type of record
//   RcPtr<CntrObj>                       an object key that takes several
//   RcPtr<T>                             a reference key; anything but a T is refused
//   String                               a "keyed/string" object, or a text reference
//   std::optional<any of these>          the same, where it matters whether there is a value
//
// A cleared setting arrives as null, or empty. Results can also be given as std::string_view.
#pragma once

#include <optional>

#include "core/base/arithmetic.h"
#include "dataflow/element/codes.h"
#include "dataflow/settings/setting.h"

namespace vrn {

class Element;

// A stored record, and the object that keeps it alive. The record has not been validated.
template <typename R>
class RecordRef {
 public:
  using Record = R;

  RecordRef() = default;
  // Null unless the object holds a `Record`.
  explicit RecordRef(RcPtr<CntrObj> object) : record_(object ? object->as<Record>() : nullptr) {
    if (record_) object_ = std::move(object);
  }

  const Record* get() const { return record_; }
  const Record* operator->() const { return record_; }
  const Record& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }
  const RcPtr<CntrObj>& object() const { return object_; }

 private:
  const Record* record_ = nullptr;
  RcPtr<CntrObj> object_;
};

template <typename T>
concept SettingNumber = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <typename T>
constexpr bool fitsType(SettingType type) {
  if constexpr (requires(T value) { value.has_value(); }) {
    return fitsType<typename T::value_type>(type);
  } else {
    return SettingNumber<T> == (type == SettingType::Int || type == SettingType::Double);
  }
}

// ---- From a written setting. False if it holds an object of another type.

template <SettingNumber T>
bool takeValue(const DataFlowSetting& setting, T& number) {
  if (setting.key->type == SettingType::Int) {
    number = static_cast<T>(setting.value.integer);
  } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, bool>) {  // NOLINT(bugprone-branch-clone)
    number = static_cast<T>(setting.value.real);
  } else if constexpr (std::is_integral_v<T>) {
    number = saturate<T>(setting.value.real);
  }
  return true;
}

template <typename T>
bool takeValue(const DataFlowSetting& setting, RcPtr<T>& object) {
  if constexpr (std::is_void_v<T>) {
    object = setting.value.reference;
  } else {
    object = rcCast<T>(setting.value.reference.get());
  }
  return object || !setting.value.reference;
}

template <typename Record>
bool takeValue(const DataFlowSetting& setting, RecordRef<Record>& record) {
  record = RecordRef<Record>(setting.value.object());
  return record || !setting.value.reference;
}

bool takeValue(const DataFlowSetting& setting, String& text);

template <typename T>
bool takeValue(const DataFlowSetting& setting, std::optional<T>& value) {
  return !setting.holdsSomething() || takeValue(setting, value.emplace());
}

// Describes a value that takeValue could not take, and returns WrongSettingType.
DataFlowRC refuseValue(Element& element, const DataFlowSetting& setting);

// ---- Into a setting that is being read.

template <SettingNumber T>
void giveValue(T number, DataFlowSetting& setting) {
  if (setting.key->type == SettingType::Double) {
    setting.value.real = static_cast<double>(number);
  } else if constexpr (std::is_floating_point_v<T>) {
    setting.value.integer = saturate32(number);
  } else {
    setting.value.integer = static_cast<int32_t>(number);
  }
}

template <typename T>
void giveValue(const RcPtr<T>& object, DataFlowSetting& setting) {
  setting.value.reference = const_cast<std::remove_const_t<T>*>(object.get());
}

void giveValue(std::string_view text, DataFlowSetting& setting);

}  // namespace vrn
