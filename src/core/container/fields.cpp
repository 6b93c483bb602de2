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

Status typeNotFound(std::string_view name) {
  return recordFailure(format("container \"%.*s\" not found", static_cast<int>(name.size()), name.data()));
}

Status requireElements(const CntrType& type, const CntrField& field, const void* record) {
  if (Cntr_FieldLength(type, field, record) == 0) return {};
  if (isNestedKind(field.kind)) VRN_TRY(requireDescribed(*field.elementType));
  if (Cntr_FieldAddress(field, record)) return {};
  return recordFailure(format("%s block %td has a length but no data", type.name, &field - type.fields));
}

}  // namespace vrn
