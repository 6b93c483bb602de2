#include "core/container/record.h"

#include "core/container/fields.h"
#include "core/container/views.h"

namespace vrn {
namespace {

bool initRecord(GS_Result* result, const CntrType& type, void* record);

bool Cntr_FieldInit(GS_Result* result, const CntrType& type, const CntrField& field, void* record) {
  const size_t length = Cntr_FieldLength(type, field, record);
  const bool hasRecords = isNestedKind(field.kind) && length > 0;
  if (hasRecords && !requireDescribed(result, *field.elementType)) return false;

  uint8_t* elements = Cntr_FieldAddress(field, record);
  if (isArrayKind(field.kind) && (!elements || length == 0)) {
    elements = static_cast<uint8_t*>(detail::resizeElements(elements, 0, length, field.elementSize));
    setFieldPointer(field, record, elements);
  }
  for (size_t i = 0; hasRecords && i < length; ++i) {
    if (!initRecord(result, *field.elementType, elements + i * field.elementSize)) return false;
  }
  return true;
}

bool initRecord(GS_Result* result, const CntrType& type, void* record) {
  // In packed order a view comes after the fields that it is made from.
  for (const uint8_t index : packedOrderOf(type)) {
    const CntrField& field = type.fields[index];
    if (isViewKind(field.kind)) {
      allocateViewData(type, field, record);
      if (!buildView(result, type, field, record)) return false;
    } else if (!Cntr_FieldInit(result, type, field, record)) {
      return false;
    }
  }
  return true;
}

bool addArraySizes(GS_Result* result, const CntrType& type, const void* record, uint64_t& size);

// Adds what a field takes beyond its share of the least packed size.
bool Cntr_FieldSize(GS_Result* result, const CntrType& type, const CntrField& field, const void* record,
                    uint64_t& size) {
  const bool isNested = isNestedKind(field.kind);
  const uint64_t length = Cntr_FieldLength(type, field, record);
  if (isArrayKind(field.kind)) size += length * (isNested ? field.elementType->leastPackedSize : field.elementSize);
  if (size > kMaxPackedSize) return false;
  if (!isNested) return true;

  if (!requireElements(result, type, field, record)) return false;
  const uint8_t* elements = Cntr_FieldAddress(field, record);
  for (size_t i = 0; i < length; ++i) {
    if (!addArraySizes(result, *field.elementType, elements + i * field.elementSize, size)) return false;
  }
  return true;
}

bool addArraySizes(GS_Result* result, const CntrType& type, const void* record, uint64_t& size) {
  return std::ranges::all_of(fieldsOf(type),
                             [&](const CntrField& field) { return Cntr_FieldSize(result, type, field, record, size); });
}

bool copyRecord(GS_Result* result, const CntrType& type, void* copy, const void* record);

bool copyField(GS_Result* result, const CntrType& type, const CntrField& field, void* copy, const void* record) {
  if (isViewKind(field.kind)) return checkViewData(result, type, field, copy) && buildView(result, type, field, copy);
  if (!requireElements(result, type, field, record)) return false;

  const size_t length = Cntr_FieldLength(type, field, record);
  if (length == 0) return true;
  if (isArrayKind(field.kind)) {
    setFieldPointer(field, copy, detail::resizeElements(nullptr, 0, length, field.elementSize));
  }
  uint8_t* to = Cntr_FieldAddress(field, copy);
  const uint8_t* from = Cntr_FieldAddress(field, record);
  if (!isNestedKind(field.kind)) {
    std::memcpy(to, from, length * field.elementSize);
    return true;
  }
  for (size_t i = 0; i < length; ++i, to += field.elementSize, from += field.elementSize) {
    if (!copyRecord(result, *field.elementType, to, from)) return false;
  }
  return true;
}

// `copy` starts as zeros, and can be freed at any point.
bool copyRecord(GS_Result* result, const CntrType& type, void* copy, const void* record) {
  return std::ranges::all_of(packedOrderOf(type),
                             [&](uint8_t index) { return copyField(result, type, type.fields[index], copy, record); });
}

}  // namespace

void* detail::resizeElements(void* array, size_t oldCount, size_t newCount, size_t elementSize) {
  if (newCount == 0) {
    heapFree(array);
    return nullptr;
  }
  const size_t allocated = newCount + terminatorSize(elementSize);
  if (!array) return heapMallocZeroed(allocated, elementSize);

  auto* bytes = static_cast<uint8_t*>(heapRealloc(array, heapArraySize(allocated, elementSize)));
  const size_t kept = std::min(oldCount, newCount);
  std::memset(bytes + kept * elementSize, 0, (allocated - kept) * elementSize);
  return bytes;
}

void DestroyAnyRecord::operator()(void* record) const {
  Cntr_Free(*type, record);
  heapFree(record);
}

int Cntr_Init(GS_Result* result, const CntrType& type, void* record, Keep keep) {
  if (!requireDescribed(result, type)) return kCntrFailed;
  if (keep == Keep::Nothing) forgetArrays(type, record);
  return initRecord(result, type, record) ? kCntrOk : kCntrFailed;
}

void Cntr_Free(const CntrType& type, void* record) { freeElements(type, record, 1); }

int Cntr_PackedSize(GS_Result* result, const CntrType& type, const void* record, size_t& size) {
  uint64_t total = type.leastPackedSize;
  if (!requireDescribed(result, type) || !addArraySizes(result, type, record, total)) return kCntrFailed;
  size = total;
  return kCntrOk;
}

int Cntr_Copy(GS_Result* result, const CntrType& type, void* copy, const void* record) {
  if (!requireDescribed(result, type)) return kCntrFailed;
  std::memset(copy, 0, type.objectSize);
  if (copyRecord(result, type, copy, record)) return kCntrOk;
  Cntr_Free(type, copy);
  std::memset(copy, 0, type.objectSize);
  return kCntrFailed;
}

AnyRecordPtr Cntr_New(GS_Result* result, const CntrType& type) {
  if (!requireDescribed(result, type)) return nullptr;
  return {heapMallocZeroed(1, type.objectSize), {&type}};
}

AnyRecordPtr Cntr_Clone(GS_Result* result, const CntrType& type, const void* record) {
  size_t size = 0;
  if (Cntr_PackedSize(result, type, record, size) != kCntrOk) return nullptr;
  if (size == 0) {
    GS_ResultSet(result, "cannot clone an object with no visible fields");
    return nullptr;
  }
  AnyRecordPtr copy = Cntr_New(result, type);
  if (Cntr_Copy(result, type, copy.get(), record) != kCntrOk) return nullptr;
  return copy;
}

}  // namespace vrn
