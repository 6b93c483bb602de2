/*
 * Finds a name set under a key of the element itself or, if the key is empty, on the peer that
 * feeds a port; both ways end in readNames, which checks the object's type.
 */
#include "search/common/names_source.h"

#include "dataflow/dataflow.h"

namespace vrn {
namespace {

// Messages go to `reporter` even when `holder` is the peer, so the element that asked reports the
// error. `names` is assigned only on success.
DataFlowRC readNames(Element& reporter, Element& holder, const char* key, RecordRef<Names>& names) {
  RcPtr<CntrObj> object;
  VRN_TRY(dataFlowGetObject(holder, key, object));
  if (!object) return failWith(reporter, DataFlowRC::ConfigMissing, "Element %s is NULL.", key);
  if (!object->as<Names>()) {
    return failWith(reporter, DataFlowRC::InconsistentSettings,
                    "Expecting configuration type \"%s\" for \"%s\", found \"%s\" instead.",
                    containerType<Names>().name, key, object->typeName());
  }
  names = RecordRef<Names>(std::move(object));
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC findNames(Element& element, const String& namesKey, RecordRef<Names>& names) {
  return readNames(element, element, namesKey.c_str(), names);
}

DataFlowRC findNames(Element& element, const String& namesKey, std::string_view port, RecordRef<Names>& names) {
  if (!namesKey.empty()) return findNames(element, namesKey, names);
  Element* source = nullptr;
  VRN_TRY(dataFlowGetPeer(element, Direction::In, port, source));
  return readNames(element, *source, keyName(Key::Names), names);
}

}  // namespace vrn
