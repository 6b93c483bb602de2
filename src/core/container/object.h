// The container object: a shared record together with its description. Settings that hold model data hold these, and
// a task-model file is a sequence of them.
#pragma once

#include "core/base/rc.h"
#include "core/container/record.h"
#include "core/container/type_table.h"

namespace vrn {

class CntrObj {
 public:
  static constexpr const char* kRcName = "container Object";
  static void* rcCopy(void* destination, const void* source, size_t size, const RcType* type);

  CntrObj() = default;
  explicit CntrObj(AnyRecordPtr record) { reset(std::move(record)); }
  // A static object, which neither frees nor changes its record. That may lie in read-only memory.
  CntrObj(const CntrType& type, const void* record) : data_(record), type_(&type) {}

  // Both are null in an empty object.
  const void* data() const { return data_; }
  const CntrType* type() const { return type_; }

  const char* typeName() const { return type_ ? type_->name : ""; }
  bool isStatic() const { return data_ && !owned_; }

  // The record if it is a `Record`, else null.
  template <typename Record>
  const Record* as() const {
    return type_ == &containerType<Record>() ? static_cast<const Record*>(data_) : nullptr;
  }

  // Also null if the object is static.
  template <typename Record>
  Record* asMutable() {
    return owned_ ? const_cast<Record*>(as<Record>()) : nullptr;
  }

  // Replaces the record, and frees the old one unless it was static.
  void reset(AnyRecordPtr record);

 private:
  AnyRecordPtr owned_;
  const void* data_ = nullptr;
  const CntrType* type_ = nullptr;
};

inline RcPtr<CntrObj> Cntr_ObjNew() { return makeRc<CntrObj>(); }

// A static object over a record that outlives it.
inline RcPtr<CntrObj> Cntr_ObjNew(const CntrType& type, const void* record) { return makeRc<CntrObj>(type, record); }

// Takes over a heap record, or makes one of zeros for null, and completes it as initRecord does. On failure the record
// is freed.
StatusOr<RcPtr<CntrObj>> createObject(const CntrType& type, void* record = nullptr);

// A deep copy, which is never static.
StatusOr<RcPtr<CntrObj>> cloneObject(const CntrObj& object);

// createObject for a record whose struct is known.
template <typename Record>
StatusOr<RcPtr<CntrObj>> createObject(RecordPtr<Record> record) {
  return createObject(containerType<Record>(), record.release());
}

// The same for a caller that needs no reason: null on failure, and null gives null.
template <typename Record>
RcPtr<CntrObj> makeObject(RecordPtr<Record> record) {
  return record ? createObject(std::move(record)).valueOr(nullptr) : nullptr;
}

// Whether the object holds a record; with a message if it does not.
Status requireRecord(const CntrObj& object);

// The forms that leave the message in a holder, and answer null on failure.
RcPtr<CntrObj> Cntr_ObjCreate(GS_Result* result, const CntrType& type, void* record = nullptr);
inline void Cntr_ObjDestroy(RcPtr<CntrObj>) {}
RcPtr<CntrObj> Cntr_ObjClone(GS_Result* result, const CntrObj& object);

}  // namespace vrn
