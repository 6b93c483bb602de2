#include "session/task_slots.h"

#include "dataflow/settings/store.h"
#include "session/requirements.h"

namespace vrn {
namespace {

VrnRC checkTypeAndVersion(Session& session, const TaskSlot& slot) {
  const bool hasType = !slot.type.empty();
  const bool hasVersion = !slot.version.empty();
  if (hasType) VRN_CHECK(sessionRequireValue(session, *slot.bin, kTaskTypeSetting, slot.type));
  if (hasVersion) VRN_CHECK(sessionRequireValue(session, *slot.bin, kTaskVersionSetting, slot.version));
  if (hasType && hasVersion) return VRN_RC_OK;
  return sessionRequireListed(session, *slot.bin, slot.list);
}

VrnRC sessionCheckSlotChannels(Session& session, const TaskSlot& slot, Direction direction) {
  const bool isInput = direction == Direction::In;
  const char* side = isInput ? "in" : "out";
  Vector<String> channels;
  const InfoQuery query = isInput ? InfoQuery::InputPorts : InfoQuery::OutputPorts;
  VRN_CHECK(session.take(*slot.bin, dataFlowGetInfo(*slot.bin, query, channels)));

  for (size_t i = 0; i <= channels.size(); ++i) {
    const String required = optionalText(session.root(), format("%s:task-chan-%s:%zu", slot.name.c_str(), side, i));
    if (required.empty() || (i < channels.size() && channels[i] == required)) continue;
    return session.fail(VRN_RC_VALUE_MISMATCH, "Required %sput channel \"%s\" not found in slot \"%s\".", side,
                        required.c_str(), slot.name.c_str());
  }
  return VRN_RC_OK;
}

VrnRC sessionCheckSlotValues(Session& session, const TaskSlot& slot) {
  Element& root = session.root();
  const auto read = [&](const String& key, String& text) { return session.take(dataFlowGetString(root, key, text)); };
  for (size_t i = 0;; ++i) {
    const String valueKey = format("%s:task-value:%zu", slot.name.c_str(), i);
    if (!dataFlowHasSetting(root, valueKey)) return VRN_RC_OK;
    String required;
    String key;
    String found;
    VRN_CHECK(read(valueKey, required));
    VRN_CHECK(read(format("%s:task-key:%zu", slot.name.c_str(), i), key));
    VRN_CHECK(read(dataFlowJoinKey(slot.name, key), found));
    if (required.empty() || found == required) continue;
    return session.fail(VRN_RC_VALUE_MISMATCH, "Key \"%s\" with value \"%s\" in slot \"%s\" does not match \"%s\".",
                        key.c_str(), found.c_str(), slot.name.c_str(), required.c_str());
  }
}

// Writing a bin's own values again sends them through its maps, into the elements that have just been made.
DataFlowRC rewriteSettings(Element& bin) {
  for (size_t i = 0; i < dataFlowGetSettingCount(bin); ++i) {
    const SettingEntry entry = dataFlowGetSettingByIndex(bin, i);
    const String name = entry.name;
    if (entry.key->category == SettingCategory::Result || name == keyName(Key::Config)) continue;
    SettingValue value;
    if (failed(dataFlowGetValue(bin, name, entry.key->type, value))) {
      dataFlowClearError(dataFlowGetRoot(bin));
    } else {
      VRN_TRY(dataFlowSetValue(bin, name, entry.key->type, std::move(value)));
    }
  }
  return DataFlowRC::Ok;
}

VrnRC sessionReapplyBinSettings(Session& session, const TaskSlot& slot) {
  for (RcPtr<Element> bin = slot.bin->parent; bin; bin = bin->parent) {
    VRN_CHECK(session.take(*bin, rewriteSettings(*bin)));
  }
  return VRN_RC_OK;
}

}  // namespace

String sessionMapTaskSlot(Session& session, std::string_view key) {
  String name = optionalText(session.root(), String(key) + ":task-map");
  if (name.empty()) name = key;
  if (name.ends_with('.')) name.pop_back();
  return name;
}

Element* sessionFindElement(Session& session, std::string_view name) {
  Element* element = nullptr;
  if (failed(dataFlowFindElement(session.root(), name, element))) session.clearError();
  return element;
}

std::optional<TaskSlot> sessionFindTaskSlot(Session& session, const String& name) {
  Element* element = sessionFindElement(session, name);
  if (!element) return std::nullopt;
  const auto asked = [&](const char* what) { return optionalText(session.root(), name + ':' + what); };
  TaskSlot slot{element, name, asked(kTaskTypeSetting), asked(kTaskVersionSetting), asked(kTaskListKey)};
  if (slot.list.empty() && (slot.type.empty() || slot.version.empty())) return std::nullopt;
  return slot;
}

VrnRC sessionLoadTaskSlot(Session& session, const TaskSlot& slot, RcPtr<ByteStream> model) {
  VRN_CHECK(session.take(*slot.bin, dataFlowLoad(*slot.bin, std::move(model))));
  VRN_CHECK(checkTypeAndVersion(session, slot));
  VRN_CHECK(sessionCheckSlotChannels(session, slot, Direction::In));
  VRN_CHECK(sessionCheckSlotChannels(session, slot, Direction::Out));
  VRN_CHECK(sessionCheckSlotValues(session, slot));
  return sessionReapplyBinSettings(session, slot);
}

}  // namespace vrn
