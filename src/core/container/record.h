// Making, copying and freeing described records. A record owns its arrays, which come from the heap.
//
//   RecordPtr<WaveRecord> wave = newRecord<WaveRecord>();
//   setArray(wave->samples, wave->sampleCount, samples);
//   allocateArray(wave->header, wave->headerCount, 3)[0] = rate;
//
// The operations on a record of any type take its description, and answer a Status. Their Cntr_ forms leave the
// message in a result holder instead and answer kCntrOk or kCntrFailed.
#pragma once

#include <algorithm>
#include <limits>
#include <ranges>
#include <span>
#include <string_view>

#include "core/base/fatal.h"
#include "core/base/memory.h"
#include "core/base/result.h"
#include "core/base/status_or.h"
#include "core/container/description.h"

namespace vrn {

inline constexpr int kCntrOk = 0;
inline constexpr int kCntrFailed = 1;

// No record or object packs to more.
inline constexpr size_t kMaxPackedSize = INT32_MAX;

// Whether a record's pointers are its own arrays (or null), or are not to be trusted.
enum class Keep : bool { Nothing, Arrays };

// Gives every array that is missing zeros of the length that its length field holds, frees those of length 0, and
// builds the views. After a failure the record is still to be freed.
Status initRecord(const CntrType& type, void* record, Keep keep);

// Frees the arrays, nested ones included, and clears their pointers. The record itself and its lengths stay.
void Cntr_Free(const CntrType& type, void* record);

// Fails without a message above kMaxPackedSize.
StatusOr<size_t> packedSize(const CntrType& type, const void* record);

// Makes `copy`, whose old content is overwritten and not freed, a deep copy. After a failure it is all zeros.
Status copyInto(const CntrType& type, void* copy, const void* record);

// The only owner of a heap record whose type is known at run time.
struct DestroyAnyRecord {
  const CntrType* type = nullptr;
  void operator()(void* record) const;
};
using AnyRecordPtr = std::unique_ptr<void, DestroyAnyRecord>;

// All zeros. Fails for a type that is known by name only.
StatusOr<AnyRecordPtr> newRecord(const CntrType& type);

// A deep copy.
StatusOr<AnyRecordPtr> deepCopy(const CntrType& type, const void* record);

// The forms that leave the message in a holder.
int Cntr_Init(GS_Result* result, const CntrType& type, void* record, Keep keep);
int Cntr_PackedSize(GS_Result* result, const CntrType& type, const void* record, size_t& size);
AnyRecordPtr Cntr_Clone(GS_Result* result, const CntrType& type, const void* record);

// What a holder form answers for `status`, whose message it leaves in the holder.
inline int cntrCode(GS_Result* result, const Status& status) {
  return leaveMessage(result, status) ? kCntrOk : kCntrFailed;
}

// ---- The same for a record whose struct is known.

template <typename Record>
struct DestroyRecord {
  void operator()(Record* record) const { DestroyAnyRecord{&containerType<Record>()}(record); }
};

// The only owner of a heap record and its arrays.
template <typename Record>
using RecordPtr = std::unique_ptr<Record, DestroyRecord<Record>>;

// All zeros.
template <typename Record>
RecordPtr<Record> newRecord() {
  return RecordPtr<Record>(static_cast<Record*>(heapMallocZeroed(1, sizeof(Record))));
}

template <typename Record>
StatusOr<RecordPtr<Record>> deepCopy(const Record& record) {
  StatusOr<AnyRecordPtr> copy = deepCopy(containerType<Record>(), &record);
  if (!copy.ok()) return copy.takeStatus();
  return RecordPtr<Record>(static_cast<Record*>(copy->release()));
}

// A deep copy, or null for a caller that needs no reason.
template <typename Record>
RecordPtr<Record> cloneRecord(const Record& record) {
  return deepCopy(record).valueOr(nullptr);
}

// Moves a record into a nested one that owns nothing yet.
template <typename Record>
void moveRecord(Record& destination, RecordPtr<Record> record) {
  destination = std::exchange(*record, Record{});
}

// Allocates at once all the arrays whose lengths have been set.
template <typename Record>
Status allocateArrays(Record& record) {
  return initRecord(containerType<Record>(), &record, Keep::Arrays);
}

template <typename Record>
void freeArrays(Record& record) {
  Cntr_Free(containerType<Record>(), &record);
}

// ---- One array and its length field. A length is unsigned, whatever its member's type.

template <typename Element, std::integral Count>
std::span<const Element> arrayOf(const Element* array, Count count) {
  return {array, array ? static_cast<std::make_unsigned_t<Count>>(count) : size_t{0}};
}

// Where item `index` ends in a list that a record keeps as the first index of each of its `count` items in `firsts`:
// at the first of the next item, or at `total` after the last.
template <typename First, std::integral Count>
size_t itemEnd(const First* firsts, Count count, size_t index, size_t total) {
  return index + 1 < static_cast<std::make_unsigned_t<Count>>(count) ? size_t{firsts[index + 1]} : total;
}

// Whether the elements that a length field claims are there.
inline bool isWhole(const void* array, uint64_t count) { return array || count == 0; }
inline bool arrayHolds(const void* array, uint64_t count, uint64_t needed) {
  return count >= needed && isWhole(array, count);
}

// Up to the first terminator, or to the end if there is none.
template <typename Byte, std::integral Count>
requires(sizeof(Byte) == 1) std::string_view textOf(const Byte* array, Count count) {
  const std::string_view bytes(reinterpret_cast<const char*>(array), arrayOf(array, count).size());
  return bytes.substr(0, bytes.find('\0'));
}

namespace detail {
// Keeps the elements that fit and zeroes the new ones. No elements is null.
void* resizeElements(void* array, size_t oldCount, size_t newCount, size_t elementSize);
}  // namespace detail

// Keeps the elements that fit; new ones are zero. The caller has seen to it that the length field can hold `size`.
// Arrays that share a length field are given the same size one after the other, each starting from null.
template <typename Element, std::integral Count>
auto resizeArray(Element*& array, Count& count, size_t size) {
  using Mutable = std::remove_const_t<Element>;
  if (size > std::numeric_limits<std::make_unsigned_t<Count>>::max()) {
    GS_Fatal("%zu elements do not fit a %zu-byte length field.", size, sizeof(Count));
  }
  const std::span old(const_cast<Mutable*>(array), arrayOf(array, count).size());
  if constexpr (std::is_class_v<Element>) {
    for (size_t i = size; i < old.size(); ++i) freeArrays(old[i]);
  }
  auto* elements = static_cast<Mutable*>(detail::resizeElements(old.data(), old.size(), size, sizeof(Element)));
  array = elements;
  count = static_cast<Count>(size);
  return std::span(elements, size);
}

// Replaces the array with `size` zeros.
template <typename Element, std::integral Count>
auto allocateArray(Element*& array, Count& count, size_t size) {
  resizeArray(array, count, 0);
  return resizeArray(array, count, size);
}

// Replaces the array with a copy of `values`, which lie elsewhere. Numbers are converted, and records copied deeply.
template <typename Element, std::integral Count, std::ranges::sized_range Values>
auto setArray(Element*& array, Count& count, const Values& values) {
  const auto elements = allocateArray(array, count, std::ranges::size(values));
  if constexpr (std::is_class_v<Element>) {
    Element* copy = elements.data();
    // A value that cannot be copied leaves its element all zeros.
    for (const Element& value : values) static_cast<void>(copyInto(containerType<Element>(), copy++, &value));
  } else {
    std::ranges::transform(values, elements.begin(), [](auto value) { return static_cast<Element>(value); });
  }
  return elements;
}

// Replaces the array with a text, which lies elsewhere, and its terminator.
template <typename Byte, std::integral Count>
requires(sizeof(Byte) == 1) void setText(Byte*& array, Count& count, std::string_view text) {
  std::ranges::copy(text, allocateArray(array, count, text.size() + 1).begin());
}

}  // namespace vrn
