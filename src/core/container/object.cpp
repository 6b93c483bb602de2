#include "core/container/object.h"

#include "core/container/fields.h"

namespace vrn {
namespace {

StatusOr<AnyRecordPtr> cloneRecordOf(const CntrObj& object) {
  VRN_TRY(requireRecord(object));
  return deepCopy(*object.type(), object.data());
}

}  // namespace

void* CntrObj::rcCopy(void* destination, const void* source, size_t, const RcType*) {
  auto* copy = ::new (destination) CntrObj(cloneRecordOf(*static_cast<const CntrObj*>(source)).valueOr(nullptr));
  return copy->data() ? copy : nullptr;
}

void CntrObj::reset(AnyRecordPtr record) {
  data_ = record.get();
  type_ = record.get_deleter().type;
  owned_ = std::move(record);
}

StatusOr<RcPtr<CntrObj>> createObject(const CntrType& type, void* record) {
  AnyRecordPtr owned;
  if (record) {
    owned = AnyRecordPtr(record, {&type});
  } else {
    StatusOr<AnyRecordPtr> made = newRecord(type);
    if (!made.ok()) return made.takeStatus();
    owned = *std::move(made);
  }
  VRN_TRY(initRecord(type, owned.get(), Keep::Arrays));
  return makeRc<CntrObj>(std::move(owned));
}

StatusOr<RcPtr<CntrObj>> cloneObject(const CntrObj& object) {
  StatusOr<AnyRecordPtr> copy = cloneRecordOf(object);
  if (!copy.ok()) return copy.takeStatus();
  return makeRc<CntrObj>(*std::move(copy));
}

Status requireRecord(const CntrObj& object) {
  return object.data() ? Status() : recordFailure("container object holds no record");
}

RcPtr<CntrObj> Cntr_ObjCreate(GS_Result* result, const CntrType& type, void* record) {
  return leaveMessage(result, createObject(type, record));
}

RcPtr<CntrObj> Cntr_ObjClone(GS_Result* result, const CntrObj& object) {
  return leaveMessage(result, cloneObject(object));
}

}  // namespace vrn
