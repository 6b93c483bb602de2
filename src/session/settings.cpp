// Numbers and texts by key.
#include "core/container/keyed_values.h"
#include "session/library.h"
#include "session/session.h"

using namespace vrn;

namespace {

constexpr std::string_view kLibraryInfoSetting = "library-info";
constexpr std::string_view kOssComponentsSetting = "oss-components";

// These two settings get their texts when they are first asked for. A model that was saved or copied after that brings
// their names with it, but no values.
DataFlowRC provideLibraryText(Element& root, std::string_view key) {
  if (key != kLibraryInfoSetting && key != kOssComponentsSetting) return DataFlowRC::Ok;
  if (!optionalText(root, key).empty()) return DataFlowRC::Ok;
  const String text = key == kLibraryInfoSetting ? libraryInfoText(WithNotices::Yes) : sessionOssComponents();
  return setSessionText(root, key, text.empty() ? nullptr : text.c_str());
}

VrnRC readReferenceText(Session& session, const char* key, const char*& text) {
  RcPtr<void> reference;
  VRN_CHECK(session.take(dataFlowGetRef(session.root(), key, reference)));
  if (!reference) return VRN_RC_OK;
  if (!rcAsText(reference.get())) {
    return session.fail(VRN_RC_WRONG_SETTING_TYPE, "Setting \"%s\" does not hold a string.", key);
  }
  text = session.lendText(key, std::move(reference));
  return VRN_RC_OK;
}

// The text of a record need not be terminated, so the caller gets a copy, which the root shows as "copy:" and the key.
VrnRC readObjectText(Session& session, const char* key, const char*& text) {
  Element& root = session.root();
  RcPtr<CntrObj> object;
  const DataFlowRC rc = dataFlowGetObject(root, key, object);
  if (rc != DataFlowRC::NoValue) VRN_CHECK(session.take(rc));
  if (!object) return session.fail(VRN_RC_NO_VALUE, "Setting \"%s\" has no configured value.", key);
  const KeyedString* record = object->as<KeyedString>();
  if (!record) return VRN_RC_WRONG_SETTING_TYPE;
  if (!record->values) return VRN_RC_OK;

  const char* copy = session.lendText(key, rcText(textOf(*record)));
  String copyKey = format("copy:%s", key);
  std::ranges::replace(copyKey, '.', ':');
  if (copyKey.size() <= StoreKey::kMaxLength) VRN_CHECK(session.take(setSessionText(root, copyKey, copy)));
  text = copy;
  return VRN_RC_OK;
}

}  // namespace

VrnRC vrnSet(VrnSession handle, const char* text) {
  return sessionCall(handle, "Set", Needs::Model, [&](Session& session) -> VrnRC {
    if (!text) return VRN_RC_INVALID_ARGUMENT;
    return session.take(dataFlowSetText(session.root(), text));
  });
}

VrnRC vrnSetInt(VrnSession handle, const char* key, int value) {
  return sessionCall(handle, "SetInt", Needs::Model, key,
                     [&](Session& session) { return session.take(dataFlowSetInt(session.root(), key, value)); });
}

VrnRC vrnSetDouble(VrnSession handle, const char* key, double value) {
  return sessionCall(handle, "SetDouble", Needs::Root, key,
                     [&](Session& session) { return session.take(dataFlowSetDouble(session.root(), key, value)); });
}

VrnRC vrnSetString(VrnSession handle, const char* key, const char* value) {
  return sessionCall(handle, "SetString", Needs::Root, key,
                     [&](Session& session) { return session.take(dataFlowSetString(session.root(), key, value)); });
}

VrnRC vrnGetInt(VrnSession handle, const char* key, int* value) {
  return sessionCall(handle, "GetInt", Needs::Root, key, [&](Session& session) -> VrnRC {
    if (!value) return VRN_RC_INVALID_ARGUMENT;
    return session.take(dataFlowGetInt(session.root(), key, *value));
  });
}

VrnRC vrnGetDouble(VrnSession handle, const char* key, double* value) {
  return sessionCall(handle, "GetDouble", Needs::Root, key, [&](Session& session) -> VrnRC {
    if (!value) return VRN_RC_INVALID_ARGUMENT;
    return session.take(dataFlowGetDouble(session.root(), key, *value));
  });
}

VrnRC vrnGetString(VrnSession handle, const char* key, const char** value) {
  if (!handle && key && value && key == kLibraryInfoSetting) {
    *value = rcText(libraryInfoText(WithNotices::No)).disown();
    return VRN_RC_OK;
  }
  return sessionCall(handle, "GetString", Needs::Root, key, [&](Session& session) -> VrnRC {
    if (!value) return VRN_RC_INVALID_ARGUMENT;
    *value = nullptr;
    SettingType type{};
    VRN_CHECK(session.take(provideLibraryText(session.root(), key)));
    VRN_CHECK(session.take(dataFlowGetSettingType(session.root(), key, nullptr, &type)));
    return type == SettingType::Object ? readObjectText(session, key, *value) : readReferenceText(session, key, *value);
  });
}
