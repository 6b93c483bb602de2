#include "core/container/fields.h"

namespace vrn {

void forgetArrays(const CntrType& type, void* record) {
  for (const CntrField& field : fieldsOf(type)) {
    if (holdsPointer(field)) {
      setFieldPointer(field, record, nullptr);
    } else if (field.kind == CNTR_STRUCT) {
      uint8_t* element = fieldStorage(field, record);
      for (int32_t i = 0; i < field.count; ++i, element += field.elementSize) forgetArrays(*field.elementType, element);
    }
  }
}

void freeElements(const CntrType& type, void* records, size_t count) {
  if (!records || !type.isDescribed()) return;
  auto* record = static_cast<uint8_t*>(records);
  for (; count > 0; --count, record += type.objectSize) {
    for (const CntrField& field : fieldsOf(type)) {
      uint8_t* elements = Cntr_FieldAddress(field, record);
      if (isNestedKind(field.kind)) freeElements(*field.elementType, elements, Cntr_FieldLength(type, field, record));
      if (holdsPointer(field) && elements) {
        heapFree(elements);
        setFieldPointer(field, record, nullptr);
      }
    }
  }
}

void reportTypeNotFound(GS_Result* result, std::string_view name) {
  if (result) result->assign("container \"", {name, "\" not found"});
}

bool requireElements(GS_Result* result, const CntrType& type, const CntrField& field, const void* record) {
  if (Cntr_FieldLength(type, field, record) == 0) return true;
  if (isNestedKind(field.kind) && !requireDescribed(result, *field.elementType)) return false;
  if (Cntr_FieldAddress(field, record)) return true;
  GS_SpfResult(result, "%s block %td has a length but no data", type.name, &field - type.fields);
  return false;
}

}  // namespace vrn
