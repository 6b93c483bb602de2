// Collects the settings of an element, and of all inside it, as the records of a model file.
#pragma once

#include "core/base/function_ref.h"
#include "core/base/maps.h"
#include "core/util/sha1.h"
#include "dataflow/model/format.h"
#include "dataflow/settings/store.h"

namespace vrn {

struct SaveFilter {
  enum class Objects : uint8_t { Packed, ByIndex, ByAddress };

  FunctionRef<bool(const Element& element, const SettingEntry& setting)> keeps;
  Objects objects = Objects::Packed;
  bool shareObjects = false;  // An object that packs to the same bytes as an earlier one becomes a reference.
  bool keepMergeMaps = false;
};

inline bool isBinConfig(const Element& element, const SettingEntry& setting) {
  return element.isBin() && std::string_view(setting.name) == keyName(Key::Config);
}

// Records are kept as a list of pieces with a known size, and objects are packed only as they are written. However
// deep a large object lies, no copy of it is made.
class ModelRecords {
 public:
  ModelRecords(Element& root, const SaveFilter& filter) : root_(root), filter_(filter) {}

  DataFlowRC collect() { return dataFlowSaveElement(root_); }

  // The one record that holds the root's name, the header and the body.
  size_t size() const { return size_; }
  DataFlowRC write(ByteStream& stream) const;

  // Those that the records refer to by index or by address.
  Vector<RcPtr<CntrObj>>& objects() { return objects_; }

 private:
  struct Piece {
    Vector<uint8_t> bytes;
    RcPtr<CntrObj> object;  // Follows the bytes.
  };

  DataFlowRC dataFlowSaveElement(Element& element);
  DataFlowRC dataFlowSaveSettings(Element& element);
  DataFlowRC dataFlowSaveSetting(Element& element, const SettingEntry& setting);
  DataFlowRC saveStream(Element& element, const SettingEntry& setting);
  DataFlowRC saveObject(Element& element, const SettingEntry& setting, RcPtr<CntrObj> object);
  DataFlowRC dataFlowDedupeObject(Element& element, const char* name, RcPtr<CntrObj>& object);

  DataFlowRC add(const RcPtr<CntrObj>& record);
  DataFlowRC frame(Piece& piece, std::string_view key, uint32_t flags, size_t dataSize);
  DataFlowRC packedSize(const CntrObj& object, size_t& size);

  Element& root_;
  const SaveFilter& filter_;
  Vector<Piece> pieces_;
  size_t size_ = 0;
  Vector<RcPtr<CntrObj>> objects_;
  Map<Sha1Hex, String> firstHolders_;
};

}  // namespace vrn
