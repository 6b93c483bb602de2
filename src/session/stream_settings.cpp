// Streams by key: the ends of channels, the contents of settings, and the models in task slots.
#include "core/container/keyed_values.h"
#include "core/stream/composite_streams.h"
#include "core/stream/memory_streams.h"
#include "session/session.h"
#include "session/task_slots.h"

using namespace vrn;

namespace {

// ---- Into the session.

VrnRC readToEnd(Session& session, ByteStream* stream, String& bytes) {
  constexpr size_t kFirstRead = 1024;
  if (!stream) return VRN_RC_INVALID_HANDLE;
  size_t size = 0;
  do {
    if (size >= kMaxPackedSize) return VRN_RC_NO_MEMORY;
    bytes.resize(std::min<size_t>(std::max(kFirstRead, 2 * size), kMaxPackedSize));
    size += streamRead(*stream, bytes.data() + size, 1, bytes.size() - size);
  } while (streamOk(*stream) && size == bytes.size());
  bytes.resize(size);
  if (streamOk(*stream) || streamAtEnd(*stream)) return VRN_RC_OK;
  return session.fail(static_cast<VrnRC>(stream->code()), "%s", streamErrorDetail(*stream));
}

// The bytes become a record of the kind that the setting holds; if it holds none, a text where that is taken.
VrnRC storeContents(Session& session, std::string_view key, ByteStream* stream) {
  Element& root = session.root();
  String bytes;
  VRN_CHECK(readToEnd(session, stream, bytes));

  RcPtr<CntrObj> present;
  if (failed(dataFlowGetObject(root, key, present))) session.clearError();
  const KeyedString* text = present ? present->as<KeyedString>() : nullptr;
  const KeyedStream* data = present ? present->as<KeyedStream>() : nullptr;
  if (present && !text && !data) {
    return session.fail(VRN_RC_WRONG_SETTING_TYPE, "Setting \"%.*s\" cannot be read from a stream.",
                        VRN_TEXT_ARGS(key));
  }

  const std::string_view recordKey = text ? keyOf(*text) : data ? keyOf(*data) : "key";
  if (!data) {
    const DataFlowRC rc = dataFlowSetObject(root, key, makeKeyedString(recordKey, bytes));
    if (rc != DataFlowRC::WrongSettingType) return session.take(rc);
    session.clearError();
  }
  const std::span raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return session.take(dataFlowSetObject(root, key, makeKeyedStream(recordKey, raw)));
}

DataFlowRC attachToChannel(Element& root, std::string_view key, const RcPtr<ByteStream>& stream) {
  Direction direction = stream && !stream->readable ? Direction::Out : Direction::In;
  if (key.starts_with(kSourceArrow) || key.starts_with(kDestinationArrow)) {
    direction = key.starts_with(kSourceArrow) ? Direction::In : Direction::Out;
    key.remove_prefix(kSourceArrow.size());
  }
  return dataFlowSetChannelStream(root, direction, key, stream);
}

VrnRC setStream(Session& session, std::string_view key, const RcPtr<ByteStream>& stream) {
  Element& root = session.root();
  if (key.starts_with('+')) {
    key.remove_prefix(1);
    if (!dataFlowHasSetting(root, key)) {
      VRN_CHECK(session.take(dataFlowMapSetting(root, key, Key::MetaInfo, nullptr)));
    }
  }
  if (dataFlowHasSetting(root, key)) {
    SettingCategory category{};
    SettingType type{};
    VRN_CHECK(session.take(dataFlowGetSettingType(root, key, &category, &type)));
    if (type == SettingType::Ref) return session.take(dataFlowSetRef(root, key, stream));
    if (type == SettingType::Object && category == SettingCategory::Config) {
      return storeContents(session, key, stream.get());
    }
  }
  return session.take(attachToChannel(root, key, stream));
}

// ---- Out of the session.

// Null unless the object holds a text or bytes. The empty stream at the end keeps the object alive.
RcPtr<ByteStream> streamOverContents(const CntrObj& object) {
  std::string_view bytes;
  if (const auto* text = object.as<KeyedString>()) {
    const std::span characters = valuesOf(*text);
    bytes = {characters.data(), characters.size()};
    if (bytes.ends_with('\0')) bytes.remove_suffix(1);
  } else if (const auto* data = object.as<KeyedStream>()) {
    bytes = {reinterpret_cast<const char*>(data->data), valuesOf(*data).size()};
  } else {
    return nullptr;
  }
  return streamConcat(streamFromString(bytes), streamFromRcMemory(&object, 0, StreamMode::Read));
}

DataFlowRC streamOfSetting(Element& root, const char* key, RcPtr<ByteStream>& stream) {
  SettingCategory category{};
  SettingType type{};
  VRN_TRY(dataFlowGetSettingType(root, key, &category, &type));
  if (type == SettingType::Ref) {
    RcPtr<void> reference;
    VRN_TRY(dataFlowGetRef(root, key, reference));
    if (!reference) return DataFlowRC::Ok;
    stream = rcCast<ByteStream>(reference.get());
  } else if (type == SettingType::Object && category == SettingCategory::Config) {
    RcPtr<CntrObj> object;
    VRN_TRY(dataFlowGetObject(root, key, object));
    if (object) stream = streamOverContents(*object);
  }
  if (stream) return DataFlowRC::Ok;
  return failWith(root, DataFlowRC::WrongSettingType, "Setting \"%s\" cannot be converted to a stream.", key);
}

}  // namespace

VrnRC vrnSetStream(VrnSession handle, const char* key, VrnStream stream) {
  const RcPtr<ByteStream> held = streamOrNull(stream);
  return sessionCall(handle, "SetStream", Needs::Root, key, [&](Session& session) -> VrnRC {
    const String name = sessionMapTaskSlot(session, key);
    VRN_CHECK(sessionCheckKey(session, name));
    if (const std::optional<TaskSlot> slot = sessionFindTaskSlot(session, name)) {
      return sessionLoadTaskSlot(session, *slot, held);
    }
    if (!session.hasModel()) return VRN_RC_NO_MODEL;
    return setStream(session, key, held);
  });
}

VrnRC vrnGetStream(VrnSession handle, const char* key, VrnStream* stream) {
  return sessionCall(handle, "GetStream", Needs::Model, key, [&](Session& session) -> VrnRC {
    if (!stream) return VRN_RC_INVALID_ARGUMENT;
    *stream = nullptr;
    const String name = sessionMapTaskSlot(session, key);
    VRN_CHECK(sessionCheckKey(session, name));

    RcPtr<ByteStream> found;
    if (Element* element = sessionFindElement(session, name); element && element->isBin()) {
      found = newModelQueue();
      VRN_CHECK(session.take(*element, dataFlowSave(*element, SaveForm::Model, found)));
    } else {
      VRN_CHECK(session.take(streamOfSetting(session.root(), name.c_str(), found)));
    }
    *stream = session.lendStream(std::move(found));
    return VRN_RC_OK;
  });
}
