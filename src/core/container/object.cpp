#include "core/container/object.h"

namespace vrn {
namespace {

AnyRecordPtr cloneRecordOf(GS_Result* result, const CntrObj& object) {
  return requireRecord(result, object) ? Cntr_Clone(result, *object.type(), object.data()) : nullptr;
}

}  // namespace

void* CntrObj::rcCopy(void* destination, const void* source, size_t, const RcType*) {
  auto* copy = ::new (destination) CntrObj(cloneRecordOf(nullptr, *static_cast<const CntrObj*>(source)));
  return copy->data() ? copy : nullptr;
}

void CntrObj::reset(AnyRecordPtr record) {
  data_ = record.get();
  type_ = record.get_deleter().type;
  owned_ = std::move(record);
}

RcPtr<CntrObj> Cntr_ObjCreate(GS_Result* result, const CntrType& type, void* record) {
  AnyRecordPtr owned = record ? AnyRecordPtr(record, {&type}) : Cntr_New(result, type);
  if (!owned || Cntr_Init(result, type, owned.get(), Keep::Arrays) != kCntrOk) return nullptr;
  return makeRc<CntrObj>(std::move(owned));
}

RcPtr<CntrObj> Cntr_ObjClone(GS_Result* result, const CntrObj& object) {
  AnyRecordPtr copy = cloneRecordOf(result, object);
  return copy ? makeRc<CntrObj>(std::move(copy)) : nullptr;
}

bool requireRecord(GS_Result* result, const CntrObj& object) {
  if (!object.data()) GS_ResultSet(result, "container object holds no record");
  return object.data() != nullptr;
}

}  // namespace vrn
