#include "core/container/record.h"

#include "core/container/fields.h"
#include "core/container/views.h"

namespace vrn {
namespace {

Status initFields(const CntrType& type, void* record);

Status Cntr_FieldInit(const CntrType& type, const CntrField& field, void* record) {
  const size_t length = Cntr_FieldLength(type, field, record);
  const bool hasRecords = isNestedKind(field.kind) && length > 0;
  if (hasRecords) VRN_TRY(requireDescribed(*field.elementType));

  uint8_t* elements = Cntr_FieldAddress(field, record);
  if (isArrayKind(field.kind) && (!elements || length == 0)) {
    elements = static_cast<uint8_t*>(detail::resizeElements(elements, 0, length, field.elementSize));
    setFieldPointer(field, record, elements);
  }
  for (size_t i = 0; hasRecords && i < length; ++i)
    VRN_TRY(initFields(*field.elementType, elements + i * field.elementSize));
  return {};
}

Status initFields(const CntrType& type, void* record) {
  // In packed order a view comes after the fields that it is made from.
  for (const uint8_t index : packedOrderOf(type)) {
    const CntrField& field = type.fields[index];
    if (isViewKind(field.kind)) {
      allocateViewData(type, field, record);
      VRN_TRY(buildView(type, field, record));
    } else {
      VRN_TRY(Cntr_FieldInit(type, field, record));
    }
  }
  return {};
}

// A total above kMaxPackedSize fails without a message.
Status addArraySizes(const CntrType& type, const void* record, uint64_t& size);

// Adds what a field takes beyond its share of the least packed size.
Status Cntr_FieldSize(const CntrType& type, const CntrField& field, const void* record, uint64_t& size) {
  const bool isNested = isNestedKind(field.kind);
  const uint64_t length = Cntr_FieldLength(type, field, record);
  if (isArrayKind(field.kind)) size += length * (isNested ? field.elementType->leastPackedSize : field.elementSize);
  if (size > kMaxPackedSize) return DataFlowRC::Failed;
  if (!isNested) return {};

  VRN_TRY(requireElements(type, field, record));
  const uint8_t* elements = Cntr_FieldAddress(field, record);
  for (size_t i = 0; i < length; ++i)
    VRN_TRY(addArraySizes(*field.elementType, elements + i * field.elementSize, size));
  return {};
}

Status addArraySizes(const CntrType& type, const void* record, uint64_t& size) {
  for (const CntrField& field : fieldsOf(type)) VRN_TRY(Cntr_FieldSize(type, field, record, size));
  return {};
}

Status copyFields(const CntrType& type, void* copy, const void* record);

Status copyField(const CntrType& type, const CntrField& field, void* copy, const void* record) {
  if (isViewKind(field.kind)) {
    VRN_TRY(checkViewData(type, field, copy));
    return buildView(type, field, copy);
  }
  VRN_TRY(requireElements(type, field, record));

  const size_t length = Cntr_FieldLength(type, field, record);
  if (length == 0) return {};
  if (isArrayKind(field.kind)) {
    setFieldPointer(field, copy, detail::resizeElements(nullptr, 0, length, field.elementSize));
  }
  uint8_t* to = Cntr_FieldAddress(field, copy);
  const uint8_t* from = Cntr_FieldAddress(field, record);
  if (!isNestedKind(field.kind)) {
    std::memcpy(to, from, length * field.elementSize);
    return {};
  }
  for (size_t i = 0; i < length; ++i, to += field.elementSize, from += field.elementSize) {
    VRN_TRY(copyFields(*field.elementType, to, from));
  }
  return {};
}

// `copy` starts as zeros, and can be freed at any point.
Status copyFields(const CntrType& type, void* copy, const void* record) {
  for (const uint8_t index : packedOrderOf(type)) VRN_TRY(copyField(type, type.fields[index], copy, record));
  return {};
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

Status initRecord(const CntrType& type, void* record, Keep keep) {
  VRN_TRY(requireDescribed(type));
  if (keep == Keep::Nothing) forgetArrays(type, record);
  return initFields(type, record);
}

void Cntr_Free(const CntrType& type, void* record) { freeElements(type, record, 1); }

StatusOr<size_t> packedSize(const CntrType& type, const void* record) {
  uint64_t total = type.leastPackedSize;
  VRN_TRY(requireDescribed(type));
  VRN_TRY(addArraySizes(type, record, total));
  return static_cast<size_t>(total);
}

Status copyInto(const CntrType& type, void* copy, const void* record) {
  VRN_TRY(requireDescribed(type));
  std::memset(copy, 0, type.objectSize);
  Status status = copyFields(type, copy, record);
  if (!status.ok()) {
    Cntr_Free(type, copy);
    std::memset(copy, 0, type.objectSize);
  }
  return status;
}

StatusOr<AnyRecordPtr> newRecord(const CntrType& type) {
  VRN_TRY(requireDescribed(type));
  return AnyRecordPtr(heapMallocZeroed(1, type.objectSize), {&type});
}

StatusOr<AnyRecordPtr> deepCopy(const CntrType& type, const void* record) {
  StatusOr<size_t> size = packedSize(type, record);
  if (!size.ok()) return size.takeStatus();
  if (*size == 0) return recordFailure("cannot clone an object with no visible fields");
  StatusOr<AnyRecordPtr> copy = newRecord(type);
  if (copy.ok()) VRN_TRY(copyInto(type, copy->get(), record));
  return copy;
}

int Cntr_Init(GS_Result* result, const CntrType& type, void* record, Keep keep) {
  return cntrCode(result, initRecord(type, record, keep));
}

int Cntr_PackedSize(GS_Result* result, const CntrType& type, const void* record, size_t& size) {
  StatusOr<size_t> answer = packedSize(type, record);
  if (answer.ok()) size = *answer;
  return cntrCode(result, answer.status());
}

AnyRecordPtr Cntr_Clone(GS_Result* result, const CntrType& type, const void* record) {
  return leaveMessage(result, deepCopy(type, record));
}

}  // namespace vrn
