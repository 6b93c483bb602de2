// Reads a task model record by record, straight from its stream. Nothing in it is trusted.
#include "core/container/code_model.h"
#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "dataflow/bin/bin.h"
#include "dataflow/model/format.h"
#include "dataflow/model/model.h"
#include "dataflow/settings/access.h"
#include "speech/names.h"

namespace vrn {
namespace {

// The data of a KeyedStream, still in the model stream.
struct Block {
  // Counted by the stream itself, so whatever a record or an element reads from it lowers this
  // too: of 100 bytes with 40 read, 60 remain.
  uint64_t remaining() const { return size - stream->bytesRead; }

  RcPtr<ByteStream> stream;
  uint64_t size = 0;
};

struct HeaderString {
  String key;
  String text;
};

// What stands before the settings proper. The strings wait here until there is an element to take
// them, and the table stays null unless a module version record came first.
struct Header {
  const CodeObject* table = nullptr;
  String name;
  String type;
  Vector<HeaderString> strings;
  Block body;
};

// A text passes only if it is shorter than its field, which leaves room for the terminator: three
// characters pass in a field of four and fail in one of three. Null and a length of zero fail too.
// Callers hand such texts on as C strings, without their length.
bool isTerminated(const char* text, uint32_t length) { return text && textOf(text, length).size() < length; }

bool hasKey(const auto& record) { return isTerminated(record.key, record.keyLength); }

bool isSound(const KeyedString& record) { return hasKey(record) && isTerminated(record.values, record.count); }

// At least one value is required, because the callers take values[0] without looking further.
template <typename Number>
bool isSound(const Keyed<Number>& record) {
  return hasKey(record) && !valuesOf(record).empty();
}

// "a" and "b" give "a.b", while an empty path gives the key alone, with no leading dot.
String join(std::string_view path, std::string_view key) {
  String joined(path);
  if (!path.empty()) joined += '.';
  return joined += key;
}

// ---- The header. There may be no element yet to take a message, so that travels in the Status.

Status unexpected(const char* wanted, const CntrObj& found) {
  return {DataFlowRC::UnknownObjectType,
          format("Expecting a \"%s\" object, found \"%s\" instead.", wanted, found.typeName())};
}

// All bits of kKeyedModuleVersion must be set, not just some. The first value then selects the
// table that index records in the body refer to.
Status readModuleVersion(const KeyedS64& record, Header& header) {
  if ((record.flags & kKeyedModuleVersion) != kKeyedModuleVersion) {
    return {DataFlowRC::UnknownObjectType,
            format("Expecting a \"keyed/s64\" object with module version, not 0x%" PRIu32 ".", record.flags)};
  }
  header.table = isSound(record) ? codeObjectTable(static_cast<uint64_t>(record.values[0])) : nullptr;
  return header.table ? DataFlowRC::Ok : DataFlowRC::UnknownObjectType;
}

// Stops right after the type record, which leaves the body's stream at the first record for the
// Loader. The order matches ModelRecords, which saves the header strings of the outermost element
// before its type.
Status readHeaderStrings(Header& header) {
  for (;;) {
    RcPtr<ByteStream> data;
    StatusOr<RcPtr<CntrObj>> object = readObject(*header.body.stream, &data);
    if (!object.ok()) return object.takeStatus();
    const auto* record = (*object)->as<KeyedString>();
    if (!record) return unexpected("keyed/string", **object);
    if (!isSound(*record)) return DataFlowRC::UnknownObjectType;
    // This is the only way out with Ok. A body without a type record runs on until a read fails or
    // a record of another kind turns up.
    if (keyOf(*record) == kTypeRecordKey) {
      header.type = textOf(*record);
      return DataFlowRC::Ok;
    }
    header.strings.push_back({String(keyOf(*record)), String(textOf(*record))});
  }
}

// Accepts module version records until the first body record, and the last of them decides the
// table. Whatever follows that body in the stream is not looked at.
Status readHeader(ByteStream& model, Header& header) {
  if (streamOpen(model) != StreamCode::Ok) return {DataFlowRC::StreamFailed, streamErrorDetail(model)};
  for (;;) {
    RcPtr<ByteStream> data;
    StatusOr<RcPtr<CntrObj>> object = readObject(model, &data);
    if (!object.ok()) return object.takeStatus();
    if (const auto* version = (*object)->as<KeyedS64>()) {
      VRN_TRY(readModuleVersion(*version, header));
      continue;
    }
    const auto* record = (*object)->as<KeyedStream>();
    if (!record) return unexpected("keyed/stream", **object);
    if (!(record->flags & kBodyRecord)) {
      return {DataFlowRC::UnknownObjectType, format("Expecting module version, not 0x%" PRIu32 ".", record->flags)};
    }
    if (!hasKey(*record)) return DataFlowRC::UnknownObjectType;
    header.name = keyOf(*record);
    // Has to be set before the strings are read, since they are the first records inside the body
    // and are read through it.
    header.body = {std::move(data), record->byteCount};
    return readHeaderStrings(header);
  }
}

// A null reporter, as when a root is created, leaves the caller with the code alone.
DataFlowRC dataFlowReadHeader(Element* reporter, ByteStream* model, Header& header) {
  if (!model) return DataFlowRC::InvalidArgument;
  const Status status = readHeader(*model, header);
  if (failed(status) && reporter && !status.message().empty()) {
    dataFlowDescribeError(*reporter, "%.*s", VRN_TEXT_ARGS(status.message()));
  }
  return status.code();
}

// ---- The body. Paths are relative to the element that is being loaded.

class Loader {
 public:
  // The table may be null, and then records that refer to an object by index are refused.
  Loader(Element& element, const CodeObject* table) : element_(element), table_(table) {}

  DataFlowRC load(const Header& header) {
    Element& root = dataFlowGetRoot(element_);
    for (const auto& [key, text] : header.strings) {
      VRN_TRY(setHeaderString(element_, key, text.c_str()));
      // The element has taken the string as its own already. An element inside a tree passes its
      // minimum version on to the root as well.
      if (element_.parent && key == kMinSdkVersionSetting) dataFlowRaiseMinVersion(root, text.c_str());
    }
    // The mark is put back rather than cleared, because this load may run inside another one of
    // the same tree, which still needs it.
    const bool wasLoading = root.asBin() && binOf(root).loading;
    if (root.asBin()) dataFlowSetLoading(root, true);
    // The code is kept instead of returned at once, so that a failed load restores the mark too.
    const DataFlowRC rc = dataFlowLoadBody("", header.body);
    if (root.asBin()) dataFlowSetLoading(root, wasLoading);
    return rc;
  }

 private:
  // The mapping to nothing declares the key as HeaderInfo, and so has to come before the write.
  // Strings of inner bins arrive here as well, through loadValue.
  static DataFlowRC setHeaderString(Element& bin, std::string_view key, const char* text) {
    VRN_TRY(dataFlowMapSetting(bin, key, Key::HeaderInfo, nullptr));
    return dataFlowSetString(bin, key, text);
  }

  // Calls itself through loadBlock, once for each element nested in the model, with the path grown
  // by that element's key.
  DataFlowRC dataFlowLoadBody(const String& path, const Block& body) {
    // This limits the nesting too: loadBlock refuses empty keys, so each level makes the path
    // longer until it exceeds kMaxLength.
    if (join(element_.relativeName(), path).size() > StoreKey::kMaxLength) return DataFlowRC::InvalidArgument;
    while (body.remaining() != 0) {
      RcPtr<ByteStream> data;
      const StatusOr<RcPtr<CntrObj>> object = readObject(*body.stream, &data);
      if (!object.ok()) return containerFailure(element_, object.status());
      if (const auto* record = (*object)->as<KeyedStream>()) {
        VRN_TRY(loadBlock(path, *record, {data, record->byteCount}, body));
      } else {
        VRN_TRY(loadValue(path, **object));
      }
    }
    return DataFlowRC::Ok;
  }

  // A record that matches a type but is not sound falls through the later tests, which are for
  // other types, and ends as UnknownObjectType.
  DataFlowRC loadValue(const String& path, const CntrObj& object) {
    if (const auto* text = object.as<KeyedString>(); text && isSound(*text)) {
      Element* bin = nullptr;
      VRN_TRY(findElement(path, bin));
      return setHeaderString(*bin, keyOf(*text), text->values);
    }
    if (const auto* real = object.as<KeyedDouble>(); real && isSound(*real)) {
      VRN_TRY(declareIfMerged(path, *real, Key::MergeDouble));
      return dataFlowSetDouble(element_, join(path, keyOf(*real)), real->values[0]);
    }
    if (const auto* integer = object.as<KeyedS32>(); integer && isSound(*integer)) {
      VRN_TRY(declareIfMerged(path, *integer, Key::MergeInt32));
      return dataFlowSetInt(element_, join(path, keyOf(*integer)), integer->values[0]);
    }
    // A 64-bit integer is never a setting's value here but a handle, by which findObject gets the
    // object.
    if (const auto* handle = object.as<KeyedS64>(); handle && isSound(*handle)) {
      RcPtr<CntrObj> value;
      VRN_TRY(findObject(*handle, value));
      return setObject(join(path, keyOf(*handle)), std::move(value));
    }
    return DataFlowRC::UnknownObjectType;
  }

  // The flags tell what the data is: the records of an inner element, raw bytes for a stream
  // setting or, with neither flag, one packed object.
  DataFlowRC loadBlock(const String& path, const KeyedStream& record, const Block& data, const Block& body) {
    if (!hasKey(record) || keyOf(record).empty()) return DataFlowRC::UnknownObjectType;
    // loadStream subtracts this size from what remains, which would wrap if a record claimed 120
    // bytes with 100 left.
    if (data.size > body.remaining()) return endsEarly();
    const String name = join(path, keyOf(record));
    if (record.flags & kBodyRecord) return dataFlowLoadBody(name, data);
    if (record.flags & kStreamRecord) return loadStream(name, data, body);

    StatusOr<RcPtr<CntrObj>> value = readObject(*data.stream);
    if (!value.ok()) return containerFailure(element_, value.status());
    // Bytes left over here would be taken for the start of the next record.
    if (data.remaining() != 0) {
      return failWith(element_, DataFlowRC::Failed, "The object of \"%s\" does not fill its record.", name.c_str());
    }
    VRN_TRY(declareIfMerged(path, record, Key::MergeObject));
    return setObject(name, *std::move(value));
  }

  // The element reads what it wants during the write. The view is then closed, in case the element has kept it.
  DataFlowRC loadStream(const String& name, const Block& data, const Block& body) {
    // What the body must have left once this record is done with. With 500 bytes left and 120 of
    // data that is 380; if the element read 50 of them, the skip below covers the other 70.
    const uint64_t remainingAfter = body.remaining() - data.size;
    streamOpen(*data.stream);
    const DataFlowRC rc = dataFlowSetRef(element_, name, data.stream);
    streamClose(*data.stream);
    // Looked at only now, so that the view is closed after a failed write as well.
    VRN_TRY(rc);
    streamSkip(*body.stream, 1, body.remaining() - remainingAfter);
    return body.remaining() == remainingAfter ? DataFlowRC::Ok : endsEarly();
  }

  DataFlowRC endsEarly() { return failWith(element_, DataFlowRC::Failed, "%s", streamCodeMessage(StreamCode::End)); }

  DataFlowRC findElement(const String& path, Element*& found) {
    found = &element_;
    return path.empty() ? DataFlowRC::Ok : dataFlowFindElement(element_, path, found);
  }

  // A merge setting has to be known to its bin before its value is written. The saved "config" may
  // lack the map for it, as withoutMergeMaps takes those out.
  DataFlowRC declareIfMerged(const String& path, const auto& record, Key kind) {
    if (!(record.flags & kMergeRecord)) return DataFlowRC::Ok;
    Element* bin = nullptr;
    VRN_TRY(findElement(path, bin));
    return dataFlowMapSetting(*bin, keyOf(record), kind, nullptr);
  }

  // An address is looked up among the objects that are on loan, an index in the table of the
  // module version. With neither flag, or with nothing found, the object stays null and the record
  // is refused.
  DataFlowRC findObject(const KeyedS64& record, RcPtr<CntrObj>& object) {
    const int64_t value = record.values[0];
    if (record.flags & kAddressRecord) {
      object = borrowObject(static_cast<uint64_t>(value));
    } else if ((record.flags & kIndexRecord) && table_ && value >= 0) {
      const StatusOr<const CntrType*> type = findRecordType(table_[value].typeName);
      if (!type.ok()) {
        return failWith(element_, DataFlowRC::Failed, "code object: %.*s", VRN_TEXT_ARGS(type.status().message()));
      }
      object = Cntr_ObjNew(**type, table_[value].record);
    }
    return object ? DataFlowRC::Ok : DataFlowRC::UnknownObjectType;
  }

  // A reference means the object as it was loaded: a bin's map may have written another into that setting since.
  DataFlowRC dataFlowResolveReference(RcPtr<CntrObj>& object) {
    const auto* reference = object->as<KeyedString>();
    if (!reference || !(reference->flags & kReference)) return DataFlowRC::Ok;
    if (!isTerminated(reference->values, reference->count)) return DataFlowRC::UnknownObjectType;
    const String name(textOf(*reference));
    const auto known = loaded_.find(name);
    // The name was not loaded by this model, so the element's present setting answers.
    if (known == loaded_.end()) return dataFlowGetObject(element_, name, object);
    object = known->second;
    return DataFlowRC::Ok;
  }

  // A phoneme name set in one of its older layouts is read as the present one, which is all that the elements take.
  static RcPtr<CntrObj> withCurrentNames(RcPtr<CntrObj> object) {
    if (!object) return object;  // A reference to a setting that holds none.
    if (const auto* second = object->as<Names2>()) return makeObject(namesConvert2to3(second));
    if (const auto* first = object->as<Names1>()) return makeObject(namesConvert1to3(first));
    return object;
  }

  // The order matters: a reference is replaced by its object before the conversion looks at the
  // type, and the result is remembered under this name for later references.
  DataFlowRC setObject(const String& name, RcPtr<CntrObj> object) {
    VRN_TRY(dataFlowResolveReference(object));
    object = withCurrentNames(std::move(object));
    // Takes its own reference before the next line moves the object away.
    loaded_[name] = object;
    return dataFlowSetObject(element_, name, std::move(object));
  }

  Element& element_;
  const CodeObject* table_;
  // Keyed by path below the loaded element, as references name them. It lasts for one load.
  HashMap<String, RcPtr<CntrObj>> loaded_;
};

// The new element reaches the caller only on success. After a failure a parent is left without it,
// but with its error text.
DataFlowRC createFrom(Element* parent, ByteStream* model, const char* name, RcPtr<Element>& element) {
  if (name) VRN_TRY(checkElementName(parent, name));
  Header header;
  VRN_TRY(dataFlowReadHeader(parent, model, header));
  RcPtr<Element> created;
  VRN_TRY(dataFlowNew(parent, header.type, name ? name : header.name.c_str(), created));

  const DataFlowRC rc = guarded(*created, [&] { return Loader(*created, header.table).load(header); });
  if (!failed(rc)) {
    element = std::move(created);
  } else if (parent) {
    // The text is taken while the element still exists, and set last, so that neither clearing nor
    // removal can affect it.
    const DetailText text = captureFailure(*created, rc);
    dataFlowClearError(*parent);
    dataFlowRemoveElement(*parent, *created);
    dataFlowSetErrorText(*parent, text.view());
  }
  return rc;
}

}  // namespace

// The bin keeps its own name and type, as those in the header are not used here. The event is sent
// only if the whole body was loaded.
DataFlowRC dataFlowLoad(Element& bin, RcPtr<ByteStream> model) {
  const RcPtr<Element> held = &bin;  // A record may name the "config" of a bin further out, which drops this one.
  return guarded(bin, [&] {
    Header header;
    VRN_TRY(dataFlowReadHeader(&bin, model.get(), header));
    VRN_TRY(Loader(bin, header.table).load(header));
    return dataFlowSendEvent(bin, DataFlowEvent::LoadComplete);
  });
}

// A root has no parent to guard the call with, but createFrom still guards the new element while
// it loads.
DataFlowRC dataFlowNewFromStream(Element* parent, RcPtr<ByteStream> model, const char* name, RcPtr<Element>& element) {
  const auto create = [&] { return createFrom(parent, model.get(), name, element); };
  return parent ? guarded(*parent, create) : create();
}

}  // namespace vrn
