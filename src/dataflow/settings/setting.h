// The record of one setting, and the names by which settings are reached.
#pragma once

#include "core/container/object.h"
#include "dataflow/settings/keys.h"

namespace vrn {

// Only the member of the key's value type is in use.
struct SettingValue {
  double real = 0;
  int32_t integer = 0;
  RcPtr<void> reference;  // Object and Ref keys. Null is how an element sees a setting cleared.

  CntrObj* object() const { return rcCast<CntrObj>(reference.get()); }
};

// An element's setting operation is given one of these: on a write it holds the new value, and on a read request the
// element puts the current value into it.
struct DataFlowSetting {
  static constexpr const char* kRcName = "DataFlowSetting";

  explicit DataFlowSetting(Key index) : key(&keyRecord(index)) {}

  // A null object or reference counts as nothing.
  bool holdsSomething() const {
    return hasValue && (key->type == SettingType::Double || key->type == SettingType::Int || value.reference);
  }

  const DataFlowSettingKey* key;
  SettingValue value;
  bool mapped = false;       // A config setting of a bin: without a value of its own, it reads as its targets do.
  bool readRequest = false;  // Set for every read that reaches an element, those of results included.
  bool hasValue = false;
  bool removed = false;  // From the store, with its element.
};

// Names a setting relative to an element: "threshold" is its own, "vad.threshold" that of its child, ".threshold" that
// of its parent. A Key names one of its own and is the form for the per-frame path: no name is composed or looked up.
// A null text is refused with InvalidArgument. The text is borrowed.
class SettingName {
 public:
  constexpr SettingName(Key key) : key_(key) {}
  constexpr SettingName(const char* text) : text_(text ? std::string_view(text) : std::string_view()), null_(!text) {}
  constexpr SettingName(std::string_view text) : text_(text) {}
  SettingName(const String& text) : text_(text) {}

  constexpr std::string_view text() const { return key_ ? keyName(*key_) : text_; }
  constexpr std::optional<Key> key() const { return key_; }
  constexpr bool isNull() const { return null_; }

 private:
  std::string_view text_;
  std::optional<Key> key_;
  bool null_ = false;
};

// The name of a setting or an element relative to the root, which is its key in the store of the tree.
class StoreKey {
 public:
  static constexpr size_t kMaxLength = 127;

  StoreKey() { text_[0] = '\0'; }

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

  bool push(std::string_view segment);  // False if it does not fit.
  bool pop();                           // False at the root.

 private:
  char text_[kMaxLength + 1];
  size_t length_ = 0;
};

}  // namespace vrn
