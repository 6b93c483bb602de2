/*
 * Turns an element and those below it into a list of pieces, each either ready bytes or an object
 * still to be packed, and then writes them in order. The list comes first because a frame states
 * the size of the data behind it, which is known only when that data has been collected. A running
 * total of packed bytes supplies those sizes, so whatever adds a piece must count it. The filter
 * decides which settings are kept and whether objects go in packed, by index or by address.
 */
#include "dataflow/model/records.h"

#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/stream/composite_streams.h"
#include "core/stream/stream_kind.h"
#include "dataflow/bin/bin.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

// Lets writeObject feed a digest as if it were a stream: the bytes are hashed, not stored, and all
// of them count as written.
class DigestSink {
 public:
  static constexpr const char* kName = "digest";

  explicit DigestSink(Sha1* digest) : digest_(*digest) {}

  size_t write(ByteStream&, std::span<const std::byte> bytes) {
    sha1Update(digest_, bytes.data(), bytes.size());
    return bytes.size();
  }

 private:
  Sha1& digest_;
};

// The path of a setting below the element that is being saved.
String relativePath(const Element& element, const Element& root, const char* name) {
  // Below, the extra one skips the dot: for root "a.b", element "a.b.c" and setting "x" the result
  // is "c.x".
  if (&element == &root) return name;
  return format("%s.%s", element.fullName.c_str() + root.fullName.size() + 1, name);
}

uint32_t mergeFlag(const SettingEntry& setting) {
  return setting.key->category == SettingCategory::Merge ? kMergeRecord : 0;
}

bool isHeaderString(const SettingEntry& setting) { return setting.key->index == Key::HeaderInfo; }

// Merge settings are declared by their own records, so a model without those must not declare them either.
RcPtr<CntrObj> withoutMergeMaps(RcPtr<CntrObj> object) {
  const auto isMerge = [](const BinSettingMap& map) { return textOf(map.kind, map.kindSize).starts_with("merge-"); };
  const auto* config = object->as<BinConfig>();
  // Without a merge map the object itself is returned. Otherwise a copy is changed, since the tree
  // still uses the original.
  if (!config || std::ranges::none_of(arrayOf(config->maps, config->mapCount), isMerge)) return object;

  RecordPtr<BinConfig> copy = cloneRecord(*config);
  // Moves the maps that stay to the front in their order. For A, merge-B, C the last step swaps C
  // with merge-B, which gives A, C, merge-B, and the array is cut to two.
  size_t kept = 0;
  for (BinSettingMap& map : std::span(copy->maps, copy->mapCount)) {
    if (!isMerge(map)) std::swap(copy->maps[kept++], map);
  }
  resizeArray(copy->maps, copy->mapCount, kept);
  return makeObject(std::move(copy));
}

// The flag sets this apart from an ordinary string object. On loading, dataFlowResolveReference
// puts the object of that path in its place.
RcPtr<CntrObj> makeReference(std::string_view path) {
  auto record = newRecord<KeyedString>();
  setText(record->values, record->count, path);
  record->flags = kReference;
  return makeObject(std::move(record));
}

// Having no value is no failure here.
DataFlowRC readIfPresent(Element& element, const SettingEntry& setting, SettingValue& value) {
  const DataFlowRC rc = dataFlowGetValue(element, setting.name, setting.key->type, value);
  if (rc != DataFlowRC::NoValue) return rc;
  // The failed read may have left an error in the tree, which must not outlive a save that goes
  // on.
  dataFlowClearError(dataFlowGetRoot(element));
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC ModelRecords::packedSize(const CntrObj& object, size_t& size) {
  const StatusOr<size_t> packed = objectPackedSize(object);
  if (packed.ok()) {
    size = *packed;
    return DataFlowRC::Ok;
  }
  return failWith(root_, DataFlowRC::Failed, "Could not determine packed Object length.");
}

// Only the size is worked out here, and the object is packed in write. If the size cannot be had,
// nothing is added.
DataFlowRC ModelRecords::add(const RcPtr<CntrObj>& record) {
  size_t size = 0;
  VRN_TRY(packedSize(*record, size));
  pieces_.push_back({{}, record});
  size_ += size;
  return DataFlowRC::Ok;
}

// Makes the piece the front of a KeyedStream whose data follows: an empty one, with its first and last word corrected.
DataFlowRC ModelRecords::frame(Piece& piece, std::string_view key, uint32_t flags, size_t dataSize) {
  constexpr size_t kWordSize = sizeof(uint32_t);
  // A record of a key and no data always packs, and the two words that are corrected lie within it.
  static_cast<void>(packObject(*makeKeyedStream(key, {}, flags), piece.bytes));
  const size_t total = piece.bytes.size() + dataSize;
  if (total > kMaxPackedSize) return failWith(root_, DataFlowRC::Failed, "Could not determine packed Object length.");
  // The first word counts what follows it, the last one the data alone. A front of 40 bytes before
  // 100 of data gets 136 and 100. Only the front is added to the total, as callers count the data
  // themselves.
  int index = 0;
  static_cast<void>(packIntAt(static_cast<uint32_t>(total - kWordSize), piece.bytes, index));
  index = static_cast<int>(piece.bytes.size() - kWordSize);
  static_cast<void>(packIntAt(static_cast<uint32_t>(dataSize), piece.bytes, index));
  size_ += piece.bytes.size();
  return DataFlowRC::Ok;
}

// Reserves a place for the frame, saves the contents and then fills it in. The place is kept as an
// index, because pieces added meanwhile may move the others. If the total has not grown, inner
// elements have removed their own places, so the last piece is this one and can go.
DataFlowRC ModelRecords::dataFlowSaveElement(Element& element) {
  const size_t front = pieces_.size();
  const size_t start = size_;
  pieces_.emplace_back();
  VRN_TRY(dataFlowSaveSettings(element));
  if (size_ != start) return frame(pieces_[front], element.shortName(), kBodyRecord, size_ - start);
  pieces_.pop_back();
  return DataFlowRC::Ok;
}

// The order is what the loader relies on: header strings, then the type that ends the header, then
// a bin's "config" before the elements inside it. All other settings come last.
DataFlowRC ModelRecords::dataFlowSaveSettings(Element& element) {
  const auto saveAll = [&](auto selects) {
    for (size_t i = 0; i < dataFlowGetSettingCount(element); ++i) {
      const SettingEntry setting = dataFlowGetSettingByIndex(element, i);
      if (setting.key && selects(setting) && filter_.keeps(element, setting)) {
        VRN_TRY(dataFlowSaveSetting(element, setting));
      }
    }
    return DataFlowRC::Ok;
  };
  const auto isConfig = [&](const SettingEntry& setting) { return isBinConfig(element, setting); };

  VRN_TRY(saveAll(isHeaderString));
  // The loader reads one type for a whole model, so inner elements get no such record.
  if (&element == &root_) VRN_TRY(add(makeKeyedString(kTypeRecordKey, element.type->name)));
  VRN_TRY(saveAll(isConfig));
  for (size_t slot = kFirstElementSlot; element.asBin() && slot < binOf(element).slotCount(); ++slot) {
    VRN_TRY(dataFlowSaveElement(binOf(element).element(slot)));
  }
  return saveAll([&](const SettingEntry& setting) { return !isHeaderString(setting) && !isConfig(setting); });
}

DataFlowRC ModelRecords::dataFlowSaveSetting(Element& element, const SettingEntry& setting) {
  const SettingType type = setting.key->type;
  // Streams of a bin are left out without an error, those of other elements are read and stored.
  if (type == SettingType::Ref) return element.isBin() ? DataFlowRC::Ok : saveStream(element, setting);

  // Reading any other category initialises the tree, which may be what gives it its value.
  if (SettingValue ignored; setting.key->category != SettingCategory::Config) {
    VRN_TRY(readIfPresent(element, setting, ignored));
  }

  // The stored record, since what a bin reads through a map is not its own to save.
  const RcPtr<DataFlowSetting> stored = dataFlowFindSetting(element, setting.name);
  // Nothing stored, or a record of another type, means there is nothing to save, which is no
  // failure.
  if (!stored || stored->key->type != type || !stored->holdsSomething()) return DataFlowRC::Ok;
  const SettingValue& value = stored->value;
  if (type == SettingType::Double) return add(makeKeyed(setting.name, std::array{value.real}, mergeFlag(setting)));
  if (type == SettingType::Int) return add(makeKeyed(setting.name, std::array{value.integer}, mergeFlag(setting)));
  return value.object() ? saveObject(element, setting, value.object()) : DataFlowRC::Ok;
}

// The element makes the stream for this read, and it is used up.
DataFlowRC ModelRecords::saveStream(Element& element, const SettingEntry& setting) {
  SettingValue value;
  VRN_TRY(readIfPresent(element, setting, value));
  ByteStream* stream = rcCast<ByteStream>(value.reference.get());
  if (!stream) return DataFlowRC::Ok;

  // An empty stream still gets its frame, with zero bytes of data. The piece after it then has
  // neither bytes nor an object, and write passes over it.
  Vector<uint8_t> bytes(streamGetMeta(*stream, StreamMeta::BytesWritten));
  if (!bytes.empty() && streamRead(*stream, bytes.data(), 1, bytes.size()) != bytes.size()) {
    return reportStreamFailure(element, *stream);
  }
  VRN_TRY(frame(pieces_.emplace_back(), setting.name, kStreamRecord, bytes.size()));
  size_ += bytes.size();
  pieces_.push_back({std::move(bytes), nullptr});
  return DataFlowRC::Ok;
}

DataFlowRC ModelRecords::saveObject(Element& element, const SettingEntry& setting, RcPtr<CntrObj> object) {
  if (isHeaderString(setting)) {
    const auto* text = object->as<KeyedString>();
    return text ? add(makeKeyedString(setting.name, textOf(*text))) : DataFlowRC::WrongSettingType;
  }
  // The merge maps go before the digest is taken, so two configs that differ only in those count
  // as identical.
  if (!filter_.keepMergeMaps) object = withoutMergeMaps(std::move(object));
  if (filter_.shareObjects) VRN_TRY(dataFlowDedupeObject(element, setting.name, object));

  if (filter_.objects == SaveFilter::Objects::Packed) {
    size_t size = 0;
    VRN_TRY(packedSize(*object, size));
    // Counts the front only, while add counts the object behind it.
    VRN_TRY(frame(pieces_.emplace_back(), setting.name, mergeFlag(setting), size));
    return add(object);
  }
  const bool byIndex = filter_.objects == SaveFilter::Objects::ByIndex;
  // The index is the place that the object takes in the next line, so the first one gets 0. That
  // list also keeps an object alive whose address is written.
  const int64_t handle = byIndex ? std::ssize(objects_) : addressOf(object.get());
  objects_.push_back(std::move(object));
  return add(makeKeyed(setting.name, std::array{handle}, byIndex ? kIndexRecord : kAddressRecord));
}

// Replaces an object by a reference if one with the same packed bytes came before. If "a.x" and
// "b.y" pack alike, "a.x" is stored whole and "b.y" becomes a string naming "a.x". The holder
// precedes its references in the model, so the loader has met it by then.
DataFlowRC ModelRecords::dataFlowDedupeObject(Element& element, const char* name, RcPtr<CntrObj>& object) {
  Sha1 digest = sha1New();
  if (!writeObject(*object, *makeStream<DigestSink>({.writable = true}, &digest)).ok()) {
    return failWith(element, DataFlowRC::Failed, "Could not pack %s for %s", object->typeName(), name);
  }
  // A digest that is already known keeps its first path, since emplace does not overwrite.
  const auto [holder, isNew] = firstHolders_.emplace(sha1FinalHex(digest), relativePath(element, root_, name));
  if (!isNew) object = makeReference(holder->second);
  return DataFlowRC::Ok;
}

// Leaves the pieces as they are. What was written before a failure stays in the stream.
DataFlowRC ModelRecords::write(ByteStream& stream) const {
  for (const auto& [bytes, object] : pieces_) {
    if (!bytes.empty() && streamWrite(stream, bytes.data(), 1, bytes.size()) != bytes.size()) {
      return failWith(root_, DataFlowRC::Failed, "%s", streamErrorDetail(stream));
    }
    // Through a view, because addresses are aligned from the start of their object.
    if (object) {
      const Status written = writeObject(*object, *streamFromOpenStream(&stream, kStreamNoLimit));
      if (!written.ok()) return containerFailure(root_, written);
    }
  }
  return DataFlowRC::Ok;
}

}  // namespace vrn
