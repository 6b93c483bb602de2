// The settings of an element type, as a table that is checked at compile time. A row says where a value goes, what it
// may be and what follows from a change:
//
//   static constexpr auto settings() {
//     return settingTable(
//         setting<&Gain::size_>(Key::VectorSize).required().within(kPositive).invalidates(),
//         setting<&Gain::setScale>(Key::Scale),
//         result<&Gain::frames_>(Key::FrameCount),
//         Setting(Key::Callback));
//   }
//
// Rows are in the order in which a model saves and loads them, and in which missing ones are reported.
#pragma once

#include <array>
#include <limits>

#include "dataflow/element/setting_values.h"

namespace vrn {

class Element;

// The numbers that a setting takes; NaN is never among them. The message is a format that is given the key's name, if
// it has a "%s", and then the value, through "%i", "%d" or a floating conversion. One without "%s" follows the name
// under which the model's user knows the setting.
struct Range {
  static constexpr double kNoLimit = std::numeric_limits<double>::infinity();

  double min = -kNoLimit;
  double max = kNoLimit;
  const char* message = nullptr;
  DataFlowRC rc = DataFlowRC::OutOfRange;
  bool (*allows)(double value) = nullptr;  // What the limits cannot say.

  constexpr Range saying(const char* text) const { return {min, max, text, rc, allows}; }
  constexpr Range answering(DataFlowRC code) const { return {min, max, message, code, allows}; }
};

inline constexpr Range kZeroOrOne{0, 1, "%s must be 0 or 1, not %i."};
inline constexpr Range kZeroOrOneValue = kZeroOrOne.saying("%s value must be 0 or 1, not %i.");
inline constexpr Range kNotNegative{0, Range::kNoLimit, "%s must be >= 0, not %i."};
inline constexpr Range kPositive{std::numeric_limits<double>::denorm_min(), Range::kNoLimit, "%s must be > 0, not %i."};
inline constexpr Range kAtLeastOne{1, Range::kNoLimit, "%s must be >= 1, not %i."};
inline constexpr Range kFitsInt16{INT16_MIN, INT16_MAX, "%s must be an int16_t value, not %i."};
inline constexpr Range kFitsFloat{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max(),
                                  "%s must be a float value, not %d."};

namespace detail {

// Splits a pointer to a member into its class and the value that it carries.
template <typename>
struct Member;

template <typename C, typename V>
struct Carries {
  using Class = C;
  using Value = std::remove_cvref_t<V>;
};

template <typename C, typename V>
struct Member<V C::*> : Carries<C, V> {};
template <typename C, typename R>
struct Member<R (C::*)()> : Carries<C, R> {};
template <typename C, typename R, typename V>
struct Member<R (C::*)(V)> : Carries<C, V> {};
template <typename C, typename R, typename V>
struct Member<R (C::*)(size_t, V)> : Carries<C, V> {};
template <typename C, typename R, typename... Args>
struct Member<R (C::*)(Args...) const> : Member<R (C::*)(Args...)> {};

template <typename C, typename V, size_t N>
struct Member<std::array<V, N> C::*> : Carries<C, V> {
  static constexpr size_t kFamilySize = N;
};

template <auto kMember>
using ValueOf = typename Member<decltype(kMember)>::Value;

template <auto kMember>
auto& ownerOf(Element& element) {
  return static_cast<typename Member<decltype(kMember)>::Class&>(element);
}

// Calls a member function that returns a code, or nothing.
template <auto kMember, typename... Args>
Status call(Element& element, Args&&... args) {
  auto& owner = ownerOf<kMember>(element);
  if constexpr (std::is_void_v<decltype((owner.*kMember)(std::forward<Args>(args)...))>) {
    (owner.*kMember)(std::forward<Args>(args)...);
    return {};
  } else {
    return (owner.*kMember)(std::forward<Args>(args)...);
  }
}

template <auto kMember>
Status write(Element& element, size_t index, const DataFlowSetting& setting) {
  using Value = ValueOf<kMember>;
  Value value{};
  if (!takeValue(setting, value)) return refuseValue(element, setting);
  auto& owner = ownerOf<kMember>(element);
  if constexpr (std::is_invocable_v<decltype(kMember), decltype(owner), size_t, Value>) {
    return call<kMember>(element, index, std::move(value));
  } else if constexpr (std::is_member_function_pointer_v<decltype(kMember)>) {
    return call<kMember>(element, std::move(value));
  } else if constexpr (requires { Member<decltype(kMember)>::kFamilySize; }) {
    (owner.*kMember)[index] = std::move(value);
  } else {
    owner.*kMember = std::move(value);
  }
  return {};
}

template <auto kMember>
Status read(Element& element, DataFlowSetting& setting) {
  auto& owner = ownerOf<kMember>(element);
  if constexpr (std::is_member_object_pointer_v<decltype(kMember)>) {
    giveValue(owner.*kMember, setting);
  } else if constexpr (std::is_invocable_v<decltype(kMember), decltype(owner)>) {
    giveValue((owner.*kMember)(), setting);
  } else {
    ValueOf<kMember> value{};
    VRN_TRY((owner.*kMember)(value));
    giveValue(value, setting);
  }
  return {};
}

// A value as a read hands it out, a record as its object; an empty optional, record or pointer as nothing.
template <typename T>
void giveHeld(const T& value, DataFlowSetting& setting) {
  if constexpr (requires { value.has_value(); }) {
    if (value) giveHeld(*value, setting);
    return;
  } else if constexpr (requires { typename T::Record; }) {
    if (!value) return;
    giveValue(value.object(), setting);
  } else if constexpr (requires { value.get(); }) {
    if (!value) return;
    giveValue(value, setting);
  } else {
    giveValue(value, setting);
  }
  setting.hasValue = true;
}

// A data member, a std::array of them for a family, or `V f() const`.
template <auto kMember>
void held(Element& element, size_t index, DataFlowSetting& setting) {
  auto& owner = ownerOf<kMember>(element);
  if constexpr (std::is_member_function_pointer_v<decltype(kMember)>) {
    giveHeld((owner.*kMember)(), setting);
  } else if constexpr (requires { Member<decltype(kMember)>::kFamilySize; }) {
    giveHeld((owner.*kMember)[index], setting);
  } else {
    giveHeld(owner.*kMember, setting);
  }
}

template <typename... Records>
inline constexpr const char* kTypeNames[] = {containerType<Records>().name...};

// Never defined: reaching it while a table is compiled makes its name the compiler's complaint.
void theMemberDoesNotFitTheKeysValueType();

}  // namespace detail

// One row. By itself it only keeps its value in the store, which is all that a handler needs.
struct Setting {
  constexpr Setting() = default;
  constexpr explicit Setting(Key first) : key(first) {}

  // Initialisation fails with ConfigMissing while it has no value.
  constexpr Setting required() const { return with(&Setting::isRequired, true); }

  // Another value is refused, and the old one stays.
  constexpr Setting within(Range allowed) const { return with(&Setting::range, allowed); }

  // A change has the bin initialised again.
  constexpr Setting invalidates() const { return with(&Setting::isInvalidating, true); }

  // The row stands for `size` consecutive keys, as "config:0" to "config:21".
  constexpr Setting family(size_t size) const { return with(&Setting::familySize, size); }

  // The records that an object setting takes, where its member does not say so.
  template <typename... Records>
  constexpr Setting accepts() const {
    return with(&Setting::acceptedTypes, detail::kTypeNames<Records...>);
  }

  // A member function without arguments to call after a change. It may return a code, but the member stays changed:
  // to refuse a value, take it through a function.
  template <auto kFunction>
  constexpr Setting then() const {
    return with(&Setting::changed, [](Element& element) { return detail::call<kFunction>(element); });
  }

  // For a row taken through a function: the data member in which the element holds what it sets, or `V f() const`
  // that gives it.
  template <auto kMember>
  constexpr Setting heldIn() const {
    if (!fitsType<detail::ValueOf<kMember>>(keyRecord(key).type)) detail::theMemberDoesNotFitTheKeysValueType();
    return with(&Setting::held, &detail::held<kMember>);
  }

  // What answers a read of a computed key: a data member, `V f()`, or `Status f(V&)` if it can fail.
  template <auto kSource>
  constexpr Setting readBy() const {
    if (!fitsType<detail::ValueOf<kSource>>(keyRecord(key).type)) detail::theMemberDoesNotFitTheKeysValueType();
    return with(&Setting::read, &detail::read<kSource>);
  }

  Key key{};
  size_t familySize = 1;
  bool isRequired = false;
  bool isInvalidating = false;
  Range range;
  std::span<const char* const> acceptedTypes;
  Status (*write)(Element& element, size_t index, const DataFlowSetting& setting) = nullptr;
  Status (*changed)(Element& element) = nullptr;
  Status (*read)(Element& element, DataFlowSetting& setting) = nullptr;
  // For a row that writes to a data member, or names where it holds the value: what the member holds now, which
  // until the first write is the default. Nothing is given for an empty optional, record or pointer.
  void (*held)(Element& element, size_t index, DataFlowSetting& setting) = nullptr;

 private:
  template <typename T>
  constexpr Setting with(T Setting::*member, std::type_identity_t<T> value) const {
    Setting row = *this;
    row.*member = value;
    return row;
  }
};

// A row whose written values go to a data member, or to a member function that takes the value and may return a Status.
// For a family, that is a std::array or a function of the index and the value. setting_values.h lists the value types.
template <auto kTarget>
constexpr Setting setting(Key key) {
  using Value = detail::ValueOf<kTarget>;
  if (!fitsType<Value>(keyRecord(key).type)) detail::theMemberDoesNotFitTheKeysValueType();
  Setting row(key);
  row.write = &detail::write<kTarget>;
  if constexpr (requires { typename Value::Record; }) row = row.accepts<typename Value::Record>();
  if constexpr (requires { detail::Member<decltype(kTarget)>::kFamilySize; }) {
    row.familySize = detail::Member<decltype(kTarget)>::kFamilySize;
  }
  if constexpr (std::is_member_object_pointer_v<decltype(kTarget)>) row.held = &detail::held<kTarget>;
  return row;
}

template <auto kSource>
constexpr Setting result(Key key) {
  return Setting(key).readBy<kSource>();
}

// Joins rows, and whole tables such as that of a base class.
template <typename... Parts>
constexpr auto settingTable(const Parts&... parts) {
  std::array<Setting, (0 + ... + (sizeof(Parts) / sizeof(Setting)))> table;  // NOLINT(bugprone-sizeof-expression)
  [[maybe_unused]] auto append = [next = table.begin()]<typename Part>(const Part& part) mutable {
    if constexpr (std::is_same_v<Part, Setting>) {
      *next++ = part;
    } else {
      for (const Setting& row : part) *next++ = row;
    }
  };
  (append(parts), ...);
  return table;
}

}  // namespace vrn
