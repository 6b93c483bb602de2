// Access to the fields of a record through its description, for the code that works on records of any type.
//
// A member's real type is not known here, so members are only ever copied as bytes.
#pragma once

#include <cstring>
#include <span>
#include <string_view>

#include "core/base/format.h"
#include "core/base/status.h"
#include "core/container/description.h"

namespace vrn {

inline std::span<const CntrField> fieldsOf(const CntrType& type) { return {type.fields, type.fieldCount}; }

inline std::span<const uint8_t> packedOrderOf(const CntrType& type) { return {type.packedOrder, type.fieldCount}; }

// The member itself.
inline uint8_t* fieldStorage(const CntrField& field, const void* record) {
  return static_cast<uint8_t*>(const_cast<void*>(record)) + field.offset;
}

template <typename T>
T loadAs(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void storeAs(void* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

// An unsigned integer of 1, 2 or 4 bytes.
inline uint32_t loadUnsigned(const uint8_t* bytes, size_t size) {
  return size == sizeof(uint32_t) ? loadAs<uint32_t>(bytes) : size == 1 ? *bytes : loadAs<uint16_t>(bytes);
}

inline bool holdsPointer(const CntrField& field) { return isArrayKind(field.kind) || isViewKind(field.kind); }

inline void setFieldPointer(const CntrField& field, void* record, void* pointer) {
  storeAs(fieldStorage(field, record), pointer);
}

// The first element: the member itself, or what it points to.
inline uint8_t* Cntr_FieldAddress(const CntrField& field, const void* record) {
  uint8_t* storage = fieldStorage(field, record);
  return holdsPointer(field) ? loadAs<uint8_t*>(storage) : storage;
}

// The number of elements of any field but a view.
inline uint32_t Cntr_FieldLength(const CntrType& type, const CntrField& field, const void* record) {
  if (!isArrayKind(field.kind)) return static_cast<uint32_t>(field.count);
  const CntrField& length = type.fields[field.count];
  return loadUnsigned(fieldStorage(length, record), length.elementSize);
}

// Makes a record own nothing, without freeing what it pointed to.
void forgetArrays(const CntrType& type, void* record);

// Frees the arrays of `count` records that lie one after the other.
void freeElements(const CntrType& type, void* records, size_t count);

// An array of bytes has a zero behind its end, so that a text from a file is terminated whatever it holds.
constexpr size_t terminatorSize(size_t elementSize) { return elementSize == 1 ? 1 : 0; }

// The container operations fail in one way, and say why.
inline Status recordFailure(std::string_view message) { return {DataFlowRC::Failed, message}; }

Status typeNotFound(std::string_view name);

// Nested records have no framing, so a type that is known by name only must never pass as an empty record.
inline Status requireDescribed(const CntrType& type) { return type.isDescribed() ? Status() : typeNotFound(type.name); }

// Whether all the elements that a field claims are there to be copied out.
Status requireElements(const CntrType& type, const CntrField& field, const void* record);

}  // namespace vrn
