/*
 * Fills a record of any described type by walking its field table. fillRecord works in passes,
 * because a count must be in the record before its array is allocated, and a view's sizes before
 * Cntr_Init can work out the length of its data. fillField and fillRecord call each other for
 * nested records, and both draw from the caller's one generator. packed and unpacked turn records
 * into bytes and back.
 */
#include "support/random_record.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/container/codec.h"
#include "core/container/fields.h"

namespace vrn::test {
namespace {

// Cuts the value to the element's width of 1, 2 or 4 bytes; an element of another width stays as
// it was.
void storeUnsigned(const CntrField& field, void* record, size_t index, uint32_t value) {
  uint8_t* bytes = Cntr_FieldAddress(field, record) + index * field.elementSize;
  if (field.elementSize == 1) storeAs<uint8_t>(bytes, value);
  if (field.elementSize == 2) storeAs<uint16_t>(bytes, value);
  if (field.elementSize == 4) storeAs<uint32_t>(bytes, value);
}

// Kinds other than floating point pass at once, so fillField draws their bytes a single time.
bool isFinite(const CntrField& field, const uint8_t* number) {
  if (field.kind == CNTR_F32 || field.kind == CNTR_F32_VAR) return std::isfinite(loadAs<float>(number));
  if (field.kind == CNTR_F64 || field.kind == CNTR_F64_VAR) return std::isfinite(loadAs<double>(number));
  return true;
}

void fillRecord(const CntrType& type, void* record, std::mt19937& random);

// The length comes from the count already stored in the record. An array gets a new block, grown
// from nullptr, so shapeView and fillRecord free an old one before they refill it.
void fillField(const CntrType& type, const CntrField& field, void* record, std::mt19937& random) {
  const size_t length = Cntr_FieldLength(type, field, record);
  if (isArrayKind(field.kind)) {
    setFieldPointer(field, record, detail::resizeElements(nullptr, 0, length, field.elementSize));
  }
  for (size_t i = 0; i < length; ++i) {
    uint8_t* element = Cntr_FieldAddress(field, record) + i * field.elementSize;
    if (field.elementType) {
      fillRecord(*field.elementType, element, random);
      continue;
    }
    do {
      // Each byte is the low 8 bits of one draw. Without std::ref the generator would be copied,
      // and each element would get the same bytes. A random float has all exponent bits set, so is
      // infinite or NaN, about once in 256 tries.
      std::generate_n(element, field.elementSize, std::ref(random));
    } while (!isFinite(field, element));
  }
}

// Leaves the data empty, for Cntr_Init to give it the length that the sizes ask for.
void shapeView(const CntrType& type, const CntrField& view, void* record, std::mt19937& random) {
  const CntrField& sizes = type.fields[view.count];
  if (isArrayKind(sizes.kind)) {
    heapFree(Cntr_FieldAddress(sizes, record));
    storeUnsigned(type.fields[sizes.count], record, 0, 2 + random() % 2);
    fillField(type, sizes, record, random);
  }
  // Sizes of 1 to 3 replace the random ones, which could ask for an enormous data array.
  for (size_t i = 0; i < Cntr_FieldLength(type, sizes, record); ++i) storeUnsigned(sizes, record, i, 1 + random() % 3);
  storeUnsigned(type.fields[type.fields[view.dataField].count], record, 0, 0);
}

void fillRecord(const CntrType& type, void* record, std::mt19937& random) {
  const std::span fields = fieldsOf(type);
  // This pass also puts random bytes into the counts; the next two overwrite those that belong to
  // arrays.
  for (const CntrField& field : fields) {
    if (!holdsPointer(field)) fillField(type, field, record, random);
  }
  for (const CntrField& field : fields) {
    if (isArrayKind(field.kind)) storeUnsigned(fields[field.count], record, 0, random() % 4);
  }
  // Elements without a description cannot be filled, so their array is emptied. This comes after
  // the random counts, so that zero wins.
  for (const CntrField& field : fields) {
    if (field.elementType && !field.elementType->isDescribed()) storeUnsigned(fields[field.count], record, 0, 0);
  }
  for (const CntrField& field : fields) {
    if (isArrayKind(field.kind)) fillField(type, field, record, random);
  }
  for (const CntrField& view : fields) {
    if (!isViewKind(view.kind)) continue;
    shapeView(type, view, record, random);
    EXPECT_EQ(Cntr_Init(nullptr, type, record, Keep::Arrays), kCntrOk) << type.name;
    const CntrField& data = fields[view.dataField];
    // The count now fits the view's sizes, so the array is replaced by one of that length with
    // random content.
    heapFree(Cntr_FieldAddress(data, record));
    fillField(type, data, record, random);
  }
}

}  // namespace

AnyRecordPtr randomRecord(const CntrType& type, std::mt19937& random) {
  AnyRecordPtr record = newRecord(type).valueOr(nullptr);
  fillRecord(type, record.get(), random);
  // View data has been replaced since fillRecord last called Cntr_Init, so the finished record
  // goes through it once more, arrays kept.
  EXPECT_EQ(Cntr_Init(nullptr, type, record.get(), Keep::Arrays), kCntrOk) << type.name;
  return record;
}

std::string packed(const CntrType& type, const void* record) {
  Vector<uint8_t> bytes;
  const Status status = packRecord(type, record, bytes);
  EXPECT_TRUE(status.ok()) << type.name << ": " << status.message();
  return {bytes.begin(), bytes.end()};
}

AnyRecordPtr unpacked(const CntrType& type, const std::string& bytes) {
  int index = 0;
  return Cntr_Unpack(nullptr, type, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, index);
}

}  // namespace vrn::test
