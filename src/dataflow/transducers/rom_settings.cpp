/*
 * Turns a transducer into a stored record in an object setting and raises the library version the
 * model asks for when that record is a class record. The transducer is converted to a record, the
 * record becomes an object, and only then is the setting written, so a failure on the way leaves
 * the setting alone. Reapplying goes the other way: it drops the record and writes the reference
 * setting again with the value it already had.
 */
#include "dataflow/transducers/rom_settings.h"

#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"
#include "zarn/classes/class_forms.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr const char* kSaveFilter = "save:filter";

// The text reads "setting: component kind", both parts taken from the one code.
DataFlowRC conversionFailed(Element& element, SettingName name, ZarnError code) {
  return failWith(element, DataFlowRC::InvalidArgument, "%.*s: %s %s", VRN_TEXT_ARGS(name.text()),
                  zarn_error_component_text(code), zarn_error_kind_text(code));
}

// The record as an object; the record is freed when that fails.
template <typename Record>
DataFlowRC objectOf(Element& element, RecordPtr<Record> record, RcPtr<CntrObj>& object) {
  // Cleared first, so that a failure never leaves an earlier object with the caller.
  object = nullptr;
  if (!record) return failWith(element, DataFlowRC::Failed, "%s: ", Cntr_Name(containerType<Record>()));
  StatusOr<RcPtr<CntrObj>> made = createObject(std::move(record));
  if (made.ok()) {
    object = *std::move(made);
    return DataFlowRC::Ok;
  }
  return failWith(element, DataFlowRC::Failed, "%s: %.*s", Cntr_Name(containerType<Record>()),
                  VRN_TEXT_ARGS(made.status().message()));
}

DataFlowRC classRecord(Element& element, SettingName name, zarn_trans& t, RcPtr<CntrObj>& object) {
  ZarnOr<RecordPtr<ZarnClassRom>> record = classtrans2ToRom(&t);
  if (!record.ok()) return conversionFailed(element, name, record.status().code());
  VRN_TRY(objectOf(element, std::move(*record), object));
  // The version is raised once the object exists, yet before the caller stores it. If raising
  // fails, the record is not stored.
  return dataFlowRequireVersion(element, kClassRomVersion);
}

DataFlowRC nanoRecord(Element& element, SettingName name, const zarn_trans& t, RcPtr<CntrObj>& object) {
  ZarnOr<RecordPtr<ZarnNanoRom>> record = nanoToRom(t);
  if (!record.ok()) return conversionFailed(element, name, record.status().code());
  return objectOf(element, std::move(*record), object);
}

}  // namespace

DataFlowRC dataFlowSetRomTransducer(Element& element, RomForm form, SettingName name, const CntrObj* current,
                                    zarn_trans* t) {
  // An existing record wins, and the costly conversion is not repeated.
  if (!t || current) return DataFlowRC::Ok;
  RcPtr<CntrObj> object;
  // Both conditions are needed: a transducer of another kind takes the plain record even when
  // Classes is asked for, and that path raises no version.
  if (form == RomForm::Classes && zarn_is_classtrans2(t)) {
    VRN_TRY(classRecord(element, name, *t, object));
  } else {
    VRN_TRY(nanoRecord(element, name, *t, object));
  }
  return dataFlowSetObject(element, name, std::move(object));
}

DataFlowRC dataFlowRequireVersion(Element& element, const char* version) {
  Element& root = dataFlowGetRoot(element);
  // The root is raised first and stays raised even if a later step fails.
  dataFlowRaiseMinVersion(root, version);
  const RcPtr<DataFlowSetting> filter = dataFlowFindSetting(root, kSaveFilter);
  // Without a filter, or with an empty one, there is no second element to raise, and that counts
  // as success.
  if (!filter || !filter->holdsSomething()) return DataFlowRC::Ok;
  String saved;
  VRN_TRY(dataFlowGetString(root, kSaveFilter, saved));
  if (saved.empty()) return DataFlowRC::Ok;
  Element* found = nullptr;
  VRN_TRY(dataFlowFindElement(root, saved, found));
  dataFlowRaiseMinVersion(*found, version);
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowReapplySetting(Element& element, SettingName object, SettingName reference, RcPtr<CntrObj>* cache,
                                  const zarn_trans* t) {
  if (!t || !cache) return DataFlowRC::Ok;
  *cache = nullptr;
  // The value is held here while the object setting is cleared, so it outlives whatever the
  // element lets go of then. If the clearing fails, the reference setting is not written again.
  RcPtr<void> value;
  VRN_TRY(dataFlowGetRef(element, reference, value));
  VRN_TRY(dataFlowSetObject(element, object, nullptr));
  return dataFlowSetRef(element, reference, std::move(value));
}

}  // namespace vrn
