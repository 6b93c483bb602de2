// Reading and writing settings. Unless it says otherwise, an operation here follows the entry rule of error.h.
//
// Touching a runtime, live or merge setting initialises the tree first, unless it is loading or in use. A failed read
// leaves its out argument as it was.
#pragma once

#include <optional>

#include "dataflow/element/instance.h"

namespace vrn {

DataFlowRC dataFlowGetSettingType(Element& element, SettingName name, SettingCategory* category, SettingType* type);

// Whether the setting exists. Touches no error state, and so is cheap when it does not.
bool dataFlowHasSetting(Element& element, SettingName name);

// A setting that was cleared by writing null reads as null; one that never had a value answers NoValue.
DataFlowRC dataFlowGetDouble(Element& element, SettingName name, double& value);
DataFlowRC dataFlowGetInt(Element& element, SettingName name, int32_t& value);
DataFlowRC dataFlowGetObject(Element& element, SettingName name, RcPtr<CntrObj>& object);
DataFlowRC dataFlowGetRef(Element& element, SettingName name, RcPtr<void>& reference);
DataFlowRC dataFlowGetValue(Element& element, SettingName name, SettingType type, SettingValue& value);

// The text that dataFlowSetString wrote; empty for null. Anything but a text answers WrongSettingType.
DataFlowRC dataFlowGetString(Element& element, SettingName name, String& text);

// Reads that may miss, for settings that a model need not have. A miss of any kind leaves no error behind: neither a
// kept code nor a detail text, in the element or inside it.
std::optional<double> tryGetDouble(Element& element, SettingName name);
std::optional<int32_t> tryGetInt(Element& element, SettingName name);
std::optional<String> tryGetString(Element& element, SettingName name);

// A write that the owning element refuses leaves the old value.
DataFlowRC dataFlowSetDouble(Element& element, SettingName name, double value);
DataFlowRC dataFlowSetInt(Element& element, SettingName name, int32_t value);
DataFlowRC dataFlowSetObject(Element& element, SettingName name, RcPtr<CntrObj> object);
DataFlowRC dataFlowSetRef(Element& element, SettingName name, RcPtr<void> reference);
DataFlowRC dataFlowSetValue(Element& element, SettingName name, SettingType type, SettingValue value);

// An object setting gets a "keyed/string" and a reference setting an rcText. `text` may be null.
DataFlowRC dataFlowSetString(Element& element, SettingName name, const char* text);

// Leaves the setting under a store key without a value. Its element is not told.
DataFlowRC dataFlowClearSetting(Element& element, std::string_view storeKey);

// Like dataFlowSetObject, but results are not refused, and the object stays even if the element refuses it.
DataFlowRC dataFlowStoreObject(Element& element, SettingName name, RcPtr<CntrObj> object);

// Makes a plain record of a kind (a Key, or the name of one), unless the setting exists.
DataFlowRC dataFlowEnsureSetting(Element& element, SettingName name, SettingName kind);

// Declares a setting of a bin, of a kind, and adds a target (a setting name relative to the bin, or null) to it. A
// write goes to every target in turn, and a read is answered by the first that can.
DataFlowRC dataFlowMapSetting(Element& bin, SettingName name, SettingName kind, SettingName target);

// From now on the element's setting operation gets the writes and computed reads of a store key, and at once its
// present value. A key that is missing is created of that kind. Subscriptions are counted, and end with the element.
DataFlowRC dataFlowSubscribe(Element& element, std::string_view storeKey, SettingName kind);
DataFlowRC dataFlowUnsubscribe(Element& element, std::string_view storeKey);

// ---- Outside the entry rule.

// Whether the setting holds a value other than null. If not, and `rc` is given, that becomes ConfigMissing and the
// detail text says so.
bool dataFlowCheckConfig(Element& element, SettingName name, DataFlowRC* rc = nullptr);

// dataFlowCheckConfig as a code.
inline DataFlowRC dataFlowRequireConfig(Element& element, SettingName name) {
  DataFlowRC rc = DataFlowRC::Ok;
  dataFlowCheckConfig(element, name, &rc);
  return rc;
}

// Describes an error of a setting under the name that the model's user knows it by, which the message follows.
[[gnu::format(printf, 3, 4)]] void dataFlowDescribeSettingError(Element& element, SettingName name, const char* pattern,
                                                                ...);

// Writes "Setting ... not found", with suggestions, and returns SettingNotFound.
DataFlowRC dataFlowReportUnknownSetting(Element& element, std::string_view name);

// An unknown name is reported as an unknown setting.
DataFlowRC dataFlowFindKey(Element& element, SettingName name, Key& key);

// InvalidArgument for a key that is too long, SettingNotFound for a step above the root. Writes no message.
DataFlowRC dataFlowResolveSettingName(const Element& element, std::string_view name, StoreKey& key);

// "prefix.name".
String dataFlowJoinKey(std::string_view prefix, SettingName name);

inline constexpr const char* kMinSdkVersionSetting = "min-sdk-version";

// Raises the element's "min-sdk-version" if it has one, and that is older.
void dataFlowRaiseMinVersion(Element& element, const char* version);

}  // namespace vrn
